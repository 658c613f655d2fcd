/*
 * Builds the single log line that an answering pass writes, and the report pieces behind it.
 * pageReadOf names how a snapshot was read, and downloadReport copies a DownloadResult into the
 * report's download. describePass writes the clauses in a fixed order and stops early for pages it
 * does nothing on. Every text from outside (page URL, attribute, answer link, answer, error text)
 * goes through escaped, which keeps it to one line of bounded length.
 */
#include "passreport.h"

#include "passoutcomes.h"
#include "trialsite.h"

// With QtInfoMsg as the lowest enabled level, info and higher messages show by default and debug
// messages do not.
Q_LOGGING_CATEGORY(lcPass, "quillory.pass", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace Quillory {

namespace {

// Counted in UTF-16 units. A 300-unit text shows 120 units and then "… (300 characters)".
constexpr qsizetype kQuotedMax = 120;

// Characters that would break the line or change how the rest of it reads on a terminal.
bool isEscaped(char16_t c)
{
    // Covers C0 controls, DEL, C1 controls, the line and paragraph separators, the LRM/RLM marks,
    // bidi embeddings and overrides (U+202A–U+202E) and isolates (U+2066–U+2069). Newline is below
    // 0x20 too, but escaped() handles it first as "\n".
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x200e && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// An outside text on one line: control characters escaped, long texts cut with their length. `quote`
// also escapes the quote mark, for a text shown in quotes.
QString escaped(const QString &text, bool quote)
{
    qsizetype shown = qMin(text.size(), kQuotedMax);
    // Checked only when the text is cut. With a surrogate pair at units 119–120 of a 200-unit
    // text, 119 units are shown.
    if (shown < text.size() && shown > 0 && text[shown - 1].isHighSurrogate())
        --shown; // never half a character
    QString line;
    line.reserve(shown + 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const char16_t c = text[i].unicode();
        if ((quote && c == u'"') || c == u'\\') {
            line += u'\\';
            line += QChar(c);
        } else if (c == u'\n') {
            line += u"\\n"_s;
        } else if (isEscaped(c)) {
            line += u"\\u"_s + QString::number(uint(c), 16).rightJustified(4, u'0');
        } else {
            line += QChar(c);
        }
    }
    // The count is of the whole text, in UTF-16 units.
    if (shown < text.size())
        line += u"… (%1 characters)"_s.arg(text.size());
    return line;
}

// A page's text in quotes, on one line.
QString quoted(const QString &text)
{
    return u'"' + escaped(text, true) + u'"';
}

// Each clause starts with a space, so it follows the download description directly. A value
// outside the enum gives an empty string.
QString describeOrigin(ProductPages::Origin origin)
{
    switch (origin) {
    case ProductPages::Origin::New:
        return u" (new download)"_s;
    case ProductPages::Origin::Early:
        return u" (early download)"_s;
    case ProductPages::Origin::Kept:
        return u" (kept copy)"_s;
    }
    return {};
}

QString describeDownloadOutcome(const PassReport::Download &download)
{
    using Status = DownloadResult::Status;
    switch (download.status) {
    case Status::Ok:
        // For a rendered page, `bytes` holds the length of the text as characters.
        if (download.rendered) // the served page lacked the attribute
            return u"page as the browser shows it: %1 characters, %2 ms"_s.arg(download.bytes)
                .arg(download.elapsedMs);
        return u"download: HTTP %1, %2 bytes, %3 ms"_s.arg(download.httpStatus)
            .arg(download.bytes)
            .arg(download.elapsedMs);
    case Status::UnsupportedScheme:
    case Status::TimedOut:
    case Status::TooLarge:
    case Status::Cancelled:
        // The template is copied because wordsOf returns a const reference. replace is used
        // instead of arg because the Cancelled template has no %2. %1 is filled first, so a "%1"
        // inside the error text stays literal.
        return QString(wordsOf(download.status).log)
            .replace(u"%1"_s, QString::number(download.elapsedMs))
            .replace(u"%2"_s, escaped(download.errorText, false));
    // A network error has no fixed words. It goes on below as either a refusal or a failure with
    // its time.
    case Status::NetworkError:
        break;
    }
    if (download.refused)
        return u"download refused: "_s + escaped(download.errorText, false);
    return u"download failed after %1 ms: %2"_s.arg(download.elapsedMs)
        .arg(escaped(download.errorText, false));
}

QString describeDownload(const PassReport::Download &download)
{
    return describeDownloadOutcome(download) + describeOrigin(download.origin);
}

QString describePageRead(PageRead read)
{
    switch (read) {
    case PageRead::Kept:
        return u"question cut ahead, page unchanged since"_s;
    case PageRead::Scan:
        return u"page read from the engine's markup, names matched against the elements"_s;
    case PageRead::Section:
        return u"question read from the engine's markup, names matched in the element that holds it"_s;
    case PageRead::ScanCarried:
        return u"page read from the engine's markup of the last read with the changed elements written "
               u"anew, names matched against the elements"_s;
    case PageRead::SectionCarried:
        return u"question read from the engine's markup of the last read with the changed elements written "
               u"anew, names matched in the element that holds it"_s;
    case PageRead::Walk:
        return u"page read by the script's serializer, checked against the engine's"_s;
    case PageRead::Pieces:
        return u"page read piece by piece from the engine"_s;
    case PageRead::PiecesUnchecked:
        return u"page read piece by piece from the engine, which the engine's own markup did not match"_s;
    case PageRead::Parts:
        return u"page read element by element"_s;
    }
    return {};
}

} // namespace

// Order matters: a kept read is reported as Kept even if it has markup. Without markup the read is
// Parts. Any route other than Scan, Section or Walk is a pieces read, split by whether the
// engine's markup checked it.
PageRead pageReadOf(const PageSnapshot &page)
{
    if (page.kept())
        return PageRead::Kept;
    const DocumentMarkup *markup = page.markup();
    if (!markup)
        return PageRead::Parts;
    if (markup->route == MarkupRoute::Scan)
        return markup->carried ? PageRead::ScanCarried : PageRead::Scan;
    if (markup->route == MarkupRoute::Section)
        return markup->carried ? PageRead::SectionCarried : PageRead::Section;
    if (markup->route == MarkupRoute::Walk)
        return PageRead::Walk;
    return markup->checked ? PageRead::Pieces : PageRead::PiecesUnchecked;
}

// `origin` and `rendered` keep their defaults (New, not rendered); the caller sets them.
PassReport::Download downloadReport(const DownloadResult &result, qint64 bodyBytes, qint64 elapsedMs)
{
    PassReport::Download download;
    download.status = result.status;
    download.refused = result.refused;
    download.errorText = result.errorText;
    download.networkCause = result.networkCause;
    download.httpStatus = result.httpStatus;
    download.bytes = bodyBytes;
    download.elapsedMs = elapsedMs;
    return download;
}

QString quotedOutsideText(const QString &text)
{
    return quoted(text);
}

// The clauses run: URL, read, attribute, link, download, source, answer, field. A page that is not
// a trial page, or that did not answer the read, ends the line at once with no answer. A cancel
// ends it after the download clause. Without a question the answer and field clauses still follow
// the marker clause.
QString describePass(const PassReport &report)
{
    QString line = u"pass on "_s + quoted(report.pageUrl);
    if (!report.trialItemPage)
        return line + u": not a trial item page, nothing done"_s;
    if (report.pageNotResponding)
        return line + u": the page was stopped or left before it answered the read, nothing done"_s;
    if (report.pageRead)
        line += u" ("_s + describePageRead(*report.pageRead) + u')';
    if (!report.question) {
        line += u": no question on the page (no \""_s + TrialSite::questionMarker + u"\"), no download"_s;
    } else {
        line += u": attribute "_s + quoted(report.attribute);
        line += report.answerLink.isEmpty() ? u"; no answer link"_s
                                            : u"; answer link "_s + quoted(report.answerLink);
        if (report.download)
            line += u"; "_s + describeDownload(*report.download);
        if (report.cancelled)
            return line + u"; cancelled by the user while the product page downloaded, nothing written"_s;
        if (report.source)
            line += u"; "_s + wordsOf(*report.source).log;
    }
    line += u"; answer "_s + quoted(report.answer);
    if (report.field)
        line += u"; "_s + wordsOf(*report.field).log;
    return line;
}

} // namespace Quillory
