#pragma once

// What a download is asked for and what it gives back, shared by the window's downloads
// (DownloadManager), the handler that drives one (DownloadHandler) and the blocking wrapper
// (PageDownloader).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <utility>

namespace Quillory {

struct DownloadLimits
{
    // A server that sends nothing for this long has stopped answering.
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(60)};
    // A body that trickles in forever still ends here.
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(5)};
    qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
    int maxRedirects = 10;
};

struct DownloadResult
{
    enum class Status
    {
        Ok,
        UnsupportedScheme, // only http and https are fetched
        NetworkError,
        TimedOut,
        TooLarge,
        Cancelled,
    };

    Status status = Status::NetworkError;
    bool refused = false; // a rule of ours stopped it (a redirect it may not follow), not the network
    QString errorText;
    // What the network reported, for a NetworkError that the network made.
    enum class Cause
    {
        None, // not the network's: a rule of ours, or a reply cut short after it began
        ConnectionRefused,
        HostNotFound,
        RemoteClosed,
        SecureConnection, // the TLS handshake failed
        Proxy,            // the proxy could not be reached or closed the connection
        Other,
    };
    Cause networkCause = Cause::None;
    int httpStatus = 0;     // the final response's status; the body counts whatever it is
    QByteArray body;        // the whole body, only when status is Ok
    QString text;           // the body decoded in the page's own character set, only when status is Ok
    QByteArray contentType; // the final response's Content-Type header, as sent
    QUrl finalUrl;          // where the body came from, after redirects
    QStringList cookiesSet; // the names of the cookies that the replies set

    bool ok() const { return status == Status::Ok; }
};

class SharedCookieJar;

// Who the downloads say they are: the browser pane's user agent and cookies, so that a site sees one
// browser. Empty: Qt's own user agent and no cookies (the direct fetches, which have no browser).
struct BrowserSession
{
    QByteArray userAgent;
    SharedCookieJar *cookies = nullptr; // not owned; outlives every download made with it
};

// One download with the options the direct fetches need; `download(url)` is `fetch({url})`.
struct DownloadRequest
{
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers; // set on the request as given
    bool decodeText = true;                           // false: DownloadResult::text stays empty
    // false: a URL (or a redirect) to this machine or a private network is refused (weburl.h).
    bool privateNetworkAllowed = true;
    // The page the request is made for, and whether the user's own action (a key, a click) made it: the
    // session's cookies go with it as a browser would send them (SharedCookieJar::cookiesForRequest).
    // Empty: by the jar's own rules alone.
    QUrl initiator;
    bool userActivated = false;
};

} // namespace Quillory
