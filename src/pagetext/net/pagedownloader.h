#pragma once

#include "downloadtypes.h"

#include <QEventLoop>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace Quillory {

class HostResolver;

// Downloads as one blocking call that takes a URL and gives the page as text or fails: a download
// handler (downloadhandler.h) waited for in a local event loop on the calling thread, for the callers
// that want the answer in hand (the direct fetches, the literal lookup). The window's own downloads go
// through DownloadManager instead. The object holds only its limits and its session and may be shared
// between threads, save that a session's cookie jar is used on the jar's own thread only.
class PageDownloader final
{
public:
    // The resolver is the system's unless given (a test's own): the header stays free of Qt Network's
    // address types, which the lookup's fuzzer is built without.
    explicit PageDownloader(DownloadLimits limits = {}, BrowserSession session = {});
    PageDownloader(DownloadLimits limits, BrowserSession session, const HostResolver &resolver);

    const DownloadLimits &limits() const { return m_limits; }
    const BrowserSession &session() const { return m_session; }

    DownloadResult download(const QUrl &url, std::stop_token stop = {}) const;
    // One fetch on a network manager of its own, made for the call. `wait`: what the calling thread's wait
    // runs meanwhile; AllEvents lets a window's events run, ExcludeUserInputEvents holds the user's input
    // back until the download has ended.
    DownloadResult fetch(const DownloadRequest &request, std::stop_token stop = {},
                         QEventLoop::ProcessEventsFlags wait = QEventLoop::AllEvents) const;
    // One fetch on a manager that the caller owns and keeps for many fetches, so that they can share
    // its connections. The manager belongs to the calling thread. When the session has a cookie jar,
    // the manager is given it (once; the jar stays its owner's and must outlive the manager's use);
    // otherwise the manager's jar is left as it is. Every fetch, cancelled or timed out too, deletes
    // its replies, and leaves the manager fit for the next.
    DownloadResult fetch(const DownloadRequest &request, std::stop_token stop,
                         QNetworkAccessManager &manager) const;

    // The page at `url` as text, or nothing when the transfer fails in any way.
    std::optional<QString> OpenURL(const QString &url, std::stop_token stop = {}) const;

private:
    DownloadLimits m_limits;
    BrowserSession m_session;
    const HostResolver *m_resolver = nullptr;
};

} // namespace Quillory
