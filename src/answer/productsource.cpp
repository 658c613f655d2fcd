/*
 * Serves product pages through the shared download manager, and reports the session's cookies for
 * a link as a sorted list of name=value pairs.
 */
#include "productsource.h"

#include "pagetext/net/cookiejar.h"
#include "pagetext/net/downloadhandler.h"
#include "pagetext/net/downloadmanager.h"

#include <QPointer>

namespace Quillory {

ProductSource::Cancel DownloadedProductSource::fetch(const DownloadRequest &request, QObject *context,
                                                     Done done)
{
    const QPointer<DownloadHandler> handler = m_downloads.start(request);
    // Connected with `context` as the receiver, so `done` runs in its thread and never after it is
    // destroyed.
    QObject::connect(handler, &DownloadHandler::finished, context, std::move(done));
    // The QPointer makes a cancel after the handler is gone do nothing.
    return [handler] {
        if (handler)
            handler->cancel();
    };
}

QStringList DownloadedProductSource::sessionCookies(const DownloadRequest &request) const
{
    QStringList pairs;
    if (const SharedCookieJar *jar = m_downloads.session().cookies) {
        for (const QNetworkCookie &cookie :
             jar->cookiesForRequest(request.url, request.initiator, request.userActivated))
            pairs.append(QString::fromLatin1(cookie.toRawForm(QNetworkCookie::NameAndValueOnly)));
    }
    // Sorting makes the list independent of the jar's order, so equal cookies give equal lists.
    pairs.sort();
    return pairs;
}

} // namespace Quillory
