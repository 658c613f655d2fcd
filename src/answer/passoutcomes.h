#pragma once

#include "attributelookup.h"
#include "pagetext/browserpane.h"
#include "pagetext/net/downloadtypes.h"

#include <QList>
#include <QString>

namespace Quillory {

// What an outcome of a pass is called, in one place for both who read about it: the clause of the log
// line (passreport.h), for the developer, and the user's words in the status (passstatus.h).
struct OutcomeWords
{
    const char *key; // names the outcome in the status's table of phrases
    QString log;
    QString status; // empty: the status says nothing of its own about this outcome
};

// The field write: the status's words go beside an answer that is not in the field (empty when it is).
const OutcomeWords &wordsOf(FieldWrite field);
// Where the answer came from: the status names the part of the product page a value came from; the two
// not-found outcomes it tells in sentences of its own.
const OutcomeWords &wordsOf(AnswerSource source);
// A download that ended without a page, for want of a proper link, time, room or the user's patience:
// in the log's words %1 is the time it took in ms and %2 the error's text, in the status's %1 is the time
// in seconds. (A page that came, and a network error, are told by their HTTP status and their cause.)
const OutcomeWords &wordsOf(DownloadResult::Status status);
// Every outcome of these tables that the status has words for.
QList<OutcomeWords> outcomesWithStatusWords();

} // namespace Quillory
