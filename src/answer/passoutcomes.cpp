/*
 * Gives each outcome of a pass its words: the key for the status's phrase table, the clause for
 * the log line, and the user's status words. There are three tables, for field writes, answer
 * sources and downloads that ended without a page. Each is a function-local static built on first
 * use, so the references that wordsOf returns stay valid for the rest of the program. A lookup
 * scans its table and ends the program through qFatal when an outcome has no row, so a new enum
 * value needs a row here before any pass reports it.
 */
#include "passoutcomes.h"

#include "trialsite.h"

using namespace Qt::StringLiterals;

namespace Quillory {

namespace {

// One table row: an outcome and its words. `words` is built once and handed out by reference,
// never copied out of the table.
template <typename Outcome> struct Row
{
    Outcome outcome;
    OutcomeWords words;
};

// The Written row has empty status words, so the status adds nothing when the answer is in the
// field. The NoField log clause names the field through TrialSite::answerFieldName.
const QList<Row<FieldWrite>> &fieldWrites()
{
    static const QList<Row<FieldWrite>> rows{
        {FieldWrite::Written, {"written", u"written into the answer field"_s, QString()}},
        {FieldWrite::NoField,
         {"no answer field",
          u"no field written: no answer field (a text field, text area or list) named "_s +
              TrialSite::answerFieldName,
          u"本页没有答案框，答案只在窗口上方的文本框里。"_s}},
        {FieldWrite::PageLeft,
         {"the pane moved on", u"no field written: the pane has moved on to another page"_s,
          u"网页已经换了，没有填写；答案在窗口上方的文本框里。"_s}},
        {FieldWrite::NoDocument,
         {"no document", u"no field written: no document"_s,
          u"网页里没有可以填写的内容，答案在窗口上方的文本框里。"_s}},
        {FieldWrite::NoAnswer,
         {"the page did not answer the write", u"no field written: the page did not answer"_s,
          u"网页没有响应，没有填写；答案在窗口上方的文本框里。"_s}},
        {FieldWrite::KeptEdit,
         {"the user's own answer kept, after an answer",
          u"no field written: the user has typed into it since the last write"_s,
          u"答案框里是你自己改过的内容，自动答题没有覆盖它；按 Alt+Z 可换成找到的答案。"_s}},
    };
    return rows;
}

// ListNameOnly and TableNameOnly share their status names with List and Table, so the status names
// only the part of the page. The two not-found sources have empty status words.
const QList<Row<AnswerSource>> &answerSources()
{
    static const QList<Row<AnswerSource>> rows{
        {AnswerSource::List, {"the attribute list", u"value from the attribute list"_s, u"属性列表"_s}},
        {AnswerSource::ListNameOnly,
         {"the attribute list, the name only",
          u"name in the attribute list without a closing </li>: answered with the name"_s, u"属性列表"_s}},
        {AnswerSource::Table,
         {"the packaging-and-parameters table", u"value from the packaging-and-parameters table"_s,
          u"规格参数表"_s}},
        {AnswerSource::TableNameOnly,
         {"the packaging-and-parameters table, the name only",
          u"name in the packaging-and-parameters table without a closing </td>: answered with the name"_s,
          u"规格参数表"_s}},
        {AnswerSource::TableMiss,
         {"not in the list nor the table",
          u"not found: not in the attribute list nor in the packaging-and-parameters table"_s, QString()}},
        {AnswerSource::NoTable,
         {"not in the list, no table",
          u"not found: not in the attribute list, and no packaging-and-parameters table"_s, QString()}},
    };
    return rows;
}

// Only four statuses have rows. Ok and NetworkError have none, and wordsOf on either would reach
// qFatal; describeDownloadOutcome asks only for these four.
const QList<Row<DownloadResult::Status>> &downloadEnds()
{
    using Status = DownloadResult::Status;
    static const QList<Row<Status>> rows{
        {Status::UnsupportedScheme,
         {"link not http or https", u"download refused: not an http or https link"_s,
          u"“找答案”链接不是网页链接（http 或 https），没有下载。"_s}},
        {Status::TimedOut,
         {"no answer within the limit", u"download failed after %1 ms: no answer within the limit (%2)"_s,
          u"等了 %1 秒，商品页的服务器没有回应。"_s}},
        {Status::TooLarge,
         {"too large", u"download failed after %1 ms: too large (%2)"_s, u"商品页太大，没有下载。"_s}},
        {Status::Cancelled,
         {"download cancelled", u"download cancelled after %1 ms"_s, u"商品页的下载被取消了。"_s}},
    };
    return rows;
}

template <typename Outcome> const OutcomeWords &find(const QList<Row<Outcome>> &rows, Outcome outcome)
{
    for (const Row<Outcome> &row : rows) {
        if (row.outcome == outcome)
            return row.words;
    }
    // A scan that finds no row ends here rather than returning a reference to nothing.
    qFatal("an outcome of a pass has no words");
}

} // namespace

const OutcomeWords &wordsOf(FieldWrite field)
{
    return find(fieldWrites(), field);
}

const OutcomeWords &wordsOf(AnswerSource source)
{
    return find(answerSources(), source);
}

const OutcomeWords &wordsOf(DownloadResult::Status status)
{
    return find(downloadEnds(), status);
}

// The order is fixed: the four download ends, then the field writes whose status is not empty
// (Written is left out), then the two page parts.
QList<OutcomeWords> outcomesWithStatusWords()
{
    QList<OutcomeWords> words;
    for (const auto &row : downloadEnds())
        words.append(row.words);
    for (const auto &row : fieldWrites()) {
        if (!row.words.status.isEmpty())
            words.append(row.words);
    }
    // The list's and the table's names, once each.
    words.append(wordsOf(AnswerSource::List));
    words.append(wordsOf(AnswerSource::Table));
    return words;
}

} // namespace Quillory
