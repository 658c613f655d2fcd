#pragma once

#include "attributelookup.h"
#include "pagetext/browserpane.h"
#include "pagetext/net/pagedownloader.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <stop_token>

// The window's operations by the names and in the shapes the design gives them: texts passed by
// reference, downloads that block their caller. They are built and tested as described, and nothing on
// the answering pass calls them: the pass runs on the asynchronous engine (readDocumentText,
// findAttribute, DownloadManager), of which these are thin forms.
namespace Quillory {

// The shown document as one text, from each element's inner markup (getWebHtml) or inner text
// (getWebContent). No document gives the empty text. The result arrives through `done`.
void getWebHtml(BrowserPane &Browser, QObject *context, std::function<void(const QString &)> done);
void getWebContent(BrowserPane &Browser, QObject *context, std::function<void(const QString &)> done);

// findAttribute with the name passed by reference: on return `chazhaosx` holds the answer, which is
// also the result. `source`, when given, tells where it came from.
QString lookUpAttribute(const QString &pageText, QString &chazhaosx, AnswerSource *source = nullptr,
                        PageForm form = PageForm::Served);

// Downloads the product page at `chazhaowz` through `Inet1` and looks the attribute up in it, leaving the
// answer in `chazhaosx` too. A failed download is an empty page. Blocks until the download has ended
// (the calling thread's events run meanwhile); `stop` ends the download early.
QString chasuxing(const PageDownloader &Inet1, const QString &chazhaowz, QString &chazhaosx,
                  std::stop_token stop = {});

// Direct fetches over HTTP, without the browser pane and without the window's transfer control.

// The body of a synchronous GET of exactly `url`, whatever the status; nothing when the request fails.
// While it waits, the calling thread's pending events are processed.
std::optional<QString> GetText(const QString &url);

// The body of a GET with "If-Modified-Since: 0", decoded from `Coding`. A value that holds the text,
// or the raw bytes (QByteArray) when `Coding` names no known charset, or an invalid value when no
// response was obtained. Never fails. The user's input waits until the response is complete.
QVariant GetBody(const QString &url, const QString &Coding = QStringLiteral("GB2312"));

// Decodes the bytes held by `strBody` from the charset named by `CodeBase`; nothing when either value
// holds the wrong kind of data or the charset is unknown.
std::optional<QVariant> BytesToBstr(const QVariant &strBody, const QVariant &CodeBase);

} // namespace Quillory
