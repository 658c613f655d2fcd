#pragma once

#include "pagetext/browserpane.h"

#include <QString>
#include <QVariant>

#include <optional>

// The protocol between the program and its page scripts (pagescripts.h), both ways: every call sent
// to the pane's script (scripts/page.js) and to the hidden page's (scripts/renderedpage.js), and what
// the program makes of each reply. The browser page and the hidden page only run the calls and hand the
// replies back here. Values go into a call as escaped string literals, never spliced in as code.
namespace Quillory::PageProtocol {

// Whether a call found the document without the page script (one the engine made before the script was
// installed, or an error page): run the page script (PageScripts::pageScript) in it, then the call again.
bool isNotInstalled(const QVariant &reply);

// A JavaScript string literal that reads back as exactly `text`, every UTF-16 code unit included
// (lone surrogates too): everything outside printable ASCII, and quotes, backslash, '<', '>' and '&',
// is written as a \uXXXX escape.
QString stringLiteral(const QString &text);

// One read of the document as `request` asks, through the page script's call for that kind of read:
// `probe` without a part, `texts` for the inner texts, `markup` for the markup. `piecesOnly`: the
// markup with every piece but the names from the engine, never from the script's own serializer.
QString readCall(const PageReadRequest &request, bool piecesOnly = false);
// The reply to the call made for `request`. No reply (an invalid variant) reads as no document.
PageSnapshot readReply(const QVariant &reply, const PageReadRequest &request);

// Asks the page to keep a read (`keepRead` in the page script); the reply: whether it does.
QString keepReadCall(const ReadToKeep &keep);
bool keepReadReply(const QVariant &reply);

// Writes the answer field of the document that `documentToken` names, unless `keepUserEdit` and the user
// has typed into it since the last write. A reply the page script never gives, or none, is NoAnswer.
QString writeFieldCall(const QString &documentToken, const QString &fieldName, const QString &value,
                       bool keepUserEdit);
FieldWrite writeFieldReply(const QVariant &reply);

// The link target of the element that has the focus in the top-level document; "" when it has none.
QString focusedLinkCall();
QString focusedLinkReply(const QVariant &reply);

// The hidden page's script. How many times its document has changed since the watch began; -1 when
// the document lacks the script (an error page: nothing will change there).
QString renderedChangesCall();
double renderedChangesReply(const QVariant &reply);
// The document as the page shows it (`view` in the script), the script run first if the document lacks
// it. The text crosses as a string, or as its UTF-16 code units when it holds a lone surrogate, which a
// string would not carry across; an empty optional when the page sent neither.
QString renderedViewCall();
std::optional<QString> renderedViewReply(const QVariant &reply);

} // namespace Quillory::PageProtocol
