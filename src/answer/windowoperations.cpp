#include "windowoperations.h"

#include "pagetext/text/documenttext.h"
#include "pagetext/text/pagecharset.h"

#include <QUrl>

namespace Quillory {

namespace {

void readWholeDocument(BrowserPane &Browser, ElementPart part, QObject *context,
                       std::function<void(const QString &)> done)
{
    PageReadRequest request;
    request.part = part;
    request.scope = ElementScope::AllElements;
    readDocumentText(Browser, request, context,
                     [done = std::move(done)](const PageSnapshot &, const QString &text) { done(text); });
}

} // namespace

void getWebHtml(BrowserPane &Browser, QObject *context, std::function<void(const QString &)> done)
{
    readWholeDocument(Browser, ElementPart::InnerHtml, context, std::move(done));
}

void getWebContent(BrowserPane &Browser, QObject *context, std::function<void(const QString &)> done)
{
    readWholeDocument(Browser, ElementPart::InnerText, context, std::move(done));
}

QString lookUpAttribute(const QString &pageText, QString &chazhaosx, AnswerSource *source, PageForm form)
{
    AttributeAnswer found = findAttribute(pageText, chazhaosx, form);
    if (source)
        *source = found.source;
    chazhaosx = std::move(found.answer);
    return chazhaosx;
}

QString chasuxing(const PageDownloader &Inet1, const QString &chazhaowz, QString &chazhaosx,
                  std::stop_token stop)
{
    // A failed download is an empty page: no region, no table marker, so the no-table text.
    const QString pageText = Inet1.OpenURL(chazhaowz, std::move(stop)).value_or(QString());
    return lookUpAttribute(pageText, chazhaosx);
}

// The direct fetches share the page downloader's network plumbing (one manager per call, a local
// event loop, the time-outs, the size cap, http and https only, redirects to http and https only) and
// its decoders. They differ from it only in what they add to the request and how they fail.

std::optional<QString> GetText(const QString &url)
{
    // A synchronous request whose wait lets the window's events run: a local event loop that
    // processes everything. The body is the page's text whatever the status, decoded in the
    // response's own charset (Content-Type, BOM, <meta>, else UTF-8 or GB18030).
    DownloadRequest request;
    request.url = QUrl(url);
    DownloadResult result = PageDownloader().fetch(request, {}, QEventLoop::AllEvents);
    if (!result.ok())
        return std::nullopt;
    return std::move(result.text);
}

QVariant GetBody(const QString &url, const QString &Coding)
{
    // Never fails: no response leaves the result empty; a charset name it does not know leaves the bytes.
    // The window blocks until the response is complete: its input waits, as it would behind a
    // synchronous request, while the network events that make progress still run.
    DownloadRequest request;
    request.url = QUrl(url);
    request.headers.append({QByteArrayLiteral("If-Modified-Since"), QByteArrayLiteral("0")});
    request.decodeText = false;
    DownloadResult result = PageDownloader().fetch(request, {}, QEventLoop::ExcludeUserInputEvents);
    if (!result.ok())
        return {};
    QVariant body(std::move(result.body));
    if (std::optional<QVariant> text = BytesToBstr(body, QVariant(Coding)))
        return std::move(*text);
    return body;
}

std::optional<QVariant> BytesToBstr(const QVariant &strBody, const QVariant &CodeBase)
{
    if (strBody.typeId() != QMetaType::QByteArray || CodeBase.typeId() != QMetaType::QString)
        return std::nullopt;
    QStringDecoder decoder = decoderForCharset(CodeBase.toString().toLatin1());
    if (!decoder.isValid())
        return std::nullopt;
    // The whole body, from its first byte; a byte-order mark of the named charset at the start is no
    // part of the text.
    return QVariant(decoder.decode(strBody.toByteArray()));
}

} // namespace Quillory
