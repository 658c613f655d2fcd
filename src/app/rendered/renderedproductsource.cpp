/*
 * Serves rendered product pages through the same interface as downloads: a request becomes a load
 * of the rendered-page loader, and the page it yields becomes a DownloadResult. fetch passes no
 * holds. fetchHolding copies the request into a RenderRequest, numbers the fetch, and returns a
 * cancel that ends the loader's load only while no newer fetch has started.
 */
#include "renderedproductsource.h"

#include <QPointer>

#include <memory>

namespace Quillory {

namespace {

// Refused and Failed both map to NetworkError, with Refused kept apart by `refused`; text carries
// over only for Ok.
DownloadResult resultOf(const RenderedPage &page)
{
    using Status = DownloadResult::Status;
    DownloadResult result;
    result.finalUrl = page.finalUrl;
    result.errorText = page.errorText;
    switch (page.status) {
    case RenderedPage::Status::Ok:
        result.status = Status::Ok;
        result.text = page.text;
        break;
    case RenderedPage::Status::TimedOut:
        result.status = Status::TimedOut;
        break;
    case RenderedPage::Status::Refused:
        result.status = Status::NetworkError;
        result.refused = true;
        break;
    case RenderedPage::Status::Failed:
        result.status = Status::NetworkError;
        break;
    case RenderedPage::Status::Cancelled:
        result.status = Status::Cancelled;
        break;
    }
    return result;
}

} // namespace

ProductSource::Cancel RenderedProductSource::fetch(const DownloadRequest &request, QObject *context,
                                                   Done done)
{
    // No holds: the loader reads once the document holds an attribute list or packaging table at
    // all.
    return fetchHolding(request, {}, context, std::move(done));
}

ProductSource::Cancel RenderedProductSource::fetchHolding(const DownloadRequest &request, Holds holds,
                                                          QObject *context, Done done)
{
    const quint64 fetch = ++m_fetches;
    RenderRequest render;
    render.url = request.url;
    render.initiator = request.initiator;
    render.userActivated = request.userActivated;
    render.privateNetworkAllowed = request.privateNetworkAllowed;
    render.holds = std::move(holds);
    m_loader.load(std::move(render), context,
                  [done = std::move(done)](const RenderedPage &page) { done(resultOf(page)); });
    return [this, fetch, loader = QPointer<RenderedPageLoader>(&m_loader)] {
        // Fetch 1, then fetch 2: cancelling 1 sees m_fetches == 2 and leaves the newer load
        // running.
        if (loader && m_fetches == fetch)
            loader->cancel();
    };
}

} // namespace Quillory
