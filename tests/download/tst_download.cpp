// The page downloader and the direct fetches against a real HTTP server on 127.0.0.1.

#include "answer/windowoperations.h"
#include "eventwait.h"
#include "httpfixture.h"
#include "pagetext/net/cookiejar.h"
#include "pagetext/net/downloadhandler.h"
#include "pagetext/net/downloadmanager.h"
#include "pagetext/net/pagedownloader.h"
#include "pagetext/net/weburl.h"
#include "tableresolver.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace Quillory;
using namespace Quillory::Testing;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Status = DownloadResult::Status;

// Drives PageDownloader, DownloadManager, SharedCookieJar and the free functions GetText, GetBody
// and BytesToBstr against HttpFixture servers, which each test starts with a handler that maps
// every HttpRequest to an HttpReply. Each test then checks the DownloadResult together with the
// requests the server logged. Replies are shaped to stall, trickle, close early, redirect,
// compress or overflow, so that each kind of failure maps to one Status. Tests that need names
// resolved route through the application proxy and a TableResolver, and they reset the proxy to
// NoProxy right after fetching. The two Q_DECLARE_METATYPE lines let Status and HttpReply travel
// in data-driven columns.
Q_DECLARE_METATYPE(Quillory::DownloadResult::Status)
Q_DECLARE_METATYPE(Quillory::Testing::HttpReply)

namespace {

// Limits tight enough that a stalled transfer fails fast: 300 ms with no data ends a transfer, and
// 5 s ends the whole download however steadily data flows. All other fields keep their defaults,
// which tenRedirectsAreFollowedNotEleven relies on for a redirect limit of 10.
DownloadLimits shortLimits()
{
    DownloadLimits limits;
    limits.transferTimeout = 300ms;
    limits.totalTimeout = 5s;
    return limits;
}

} // namespace

// QTest runs each private slot in the order it is declared. A slot with a matching _data slot runs
// once for each row that slot adds.
class tst_Download : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The downloader.
    void downloadsPage();
    void decodesServedPages_data();
    void decodesServedPages();
    void compressedPages();
    void errorStatusBodyCounts_data();
    void errorStatusBodyCounts();
    void failedTransfers_data();
    void failedTransfers();
    void refusedConnection();
    void nonHttpUrlsAreNotFetched_data();
    void nonHttpUrlsAreNotFetched();
    void oversizedBodies_data();
    void oversizedBodies();
    void bodyAtTheCapIsKept();
    void redirects_data();
    void redirects();
    void tenRedirectsAreFollowedNotEleven();
    void stopBeforeStart();
    void stopDuringDownload();
    void stopFromAnotherThread();
    void worksOnAWorkerThread();
    void fetchesOnACallersManager();
    void usesTheApplicationProxy();
    void openUrl();
    void sessionCookiesAndUserAgent();
    void cookieFile();
    void cookiesForRequestFollowSameSite_data();
    void cookiesForRequestFollowSameSite();
    void cookiePolicy_data();
    void cookiePolicy();
    void cookieFlood();
    void jarKeepsWhatThePaneHolds();
    void damagedCookieFile();
    void privateNetworkHosts_data();
    void privateNetworkHosts();
    void privateNetworkRefused();
    void namesLeadingIntoPrivateNetworks_data();
    void namesLeadingIntoPrivateNetworks();

    // The window's downloads.
    void managerDownloadsInItsSession_data();
    void managerDownloadsInItsSession();
    void managerGoneCancelsWithoutAReport();

    // The direct fetches.
    void getTextRequestsExactlyTheUrl();
    void getTextReturnsErrorPages();
    void getTextFailures();
    void getTextLetsEventsRun();
    void getBodySendsIfModifiedSince();
    void getBodyDecodes_data();
    void getBodyDecodes();
    void getBodyUnknownCharsetReturnsBytes();
    void getBodyUnreachableReturnsEmptyValue();
    void getBodyErrorStatusReturnsBody();
    void bytesToBstr_data();
    void bytesToBstr();
};

// ---------------------------------------------------------------------------------------------------

void tst_Download::downloadsPage()
{
    // The handler answers every request alike. The checks below show the downloader sent exactly
    // one GET for the given path and query, without the If-Modified-Since header that GetBody
    // adds.
    HttpFixture server([](const HttpRequest &) { return HttpReply::html(QByteArray("<p>ok</p>"), "utf-8"); });
    QVERIFY(server.start());
    const DownloadResult result = PageDownloader(shortLimits()).download(server.url(u"/item.htm?id=7"));
    QCOMPARE(result.status, Status::Ok);
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.body, QByteArray("<p>ok</p>"));
    QCOMPARE(result.text, QStringLiteral("<p>ok</p>"));
    QCOMPARE(result.contentType, QByteArray("text/html; charset=utf-8"));
    // With no redirect, the final URL equals the URL asked for, query included.
    QCOMPARE(result.finalUrl, server.url(u"/item.htm?id=7"));
    const QList<HttpRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, QByteArray("/item.htm?id=7"));
    QCOMPARE(requests[0].url, server.url(u"/item.htm?id=7"));
    QVERIFY(!requests[0].hasHeader("If-Modified-Since"));
}

void tst_Download::decodesServedPages_data()
{
    QTest::addColumn<QByteArray>("charset"); // in Content-Type; empty: none
    QTest::addColumn<QByteArray>("meta");    // in the page; empty: none
    QTest::addColumn<bool>("utf8");          // the bytes are UTF-8 (else GBK)
    QTest::addColumn<bool>("chunked");

    // The rows cover each place a charset can be named (header, meta charset, http-equiv) and no
    // place at all, for GBK and UTF-8 bytes. They alternate plain and chunked replies, so both
    // framings meet the decoding paths.
    QTest::newRow("GBK, charset in the header") << QByteArray("GBK") << QByteArray() << false << false;
    QTest::newRow("GBK, GB2312 in the header") << QByteArray("GB2312") << QByteArray() << false << true;
    QTest::newRow("GBK, charset only in meta")
        << QByteArray() << QByteArray("<meta charset=\"gbk\">") << false << false;
    QTest::newRow("GBK, charset only in http-equiv")
        << QByteArray()
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">") << false
        << true;
    // Nothing names the charset, yet the exact text must come back, so the downloader has to tell
    // GBK bytes from UTF-8 by itself.
    QTest::newRow("GBK, no charset anywhere") << QByteArray() << QByteArray() << false << false;
    QTest::newRow("UTF-8, no charset anywhere") << QByteArray() << QByteArray() << true << true;
    QTest::newRow("UTF-8, charset in the header") << QByteArray("utf-8") << QByteArray() << true << false;
}

void tst_Download::decodesServedPages()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, meta);
    QFETCH(bool, utf8);
    QFETCH(bool, chunked);
    const QString content = QStringLiteral("<ul class=\"attributes-list\"><li>") + chinese +
                            QStringLiteral("</li></ul>描述加载中");
    const QByteArray bytes = utf8 ? content.toUtf8() : gbk(content);
    // The meta tag sits in the head, ahead of the body bytes it describes. body must come back as
    // these raw bytes, unchanged.
    const QByteArray page = "<html><head>" + meta + "</head><body>" + bytes + "</body></html>";
    HttpFixture server([&](const HttpRequest &) {
        HttpReply reply = HttpReply::html(page, charset);
        reply.chunked = chunked;
        return reply;
    });
    QVERIFY(server.start());
    const DownloadResult result = PageDownloader(shortLimits()).download(server.url());
    QCOMPARE(result.status, Status::Ok);
    QCOMPARE(result.body, page);
    // meta holds only ASCII, so fromLatin1 rebuilds exactly the characters the decoder must yield
    // for it.
    QCOMPARE(result.text, QStringLiteral("<html><head>") + QString::fromLatin1(meta) +
                              QStringLiteral("</head><body>") + content + QStringLiteral("</body></html>"));
}

void tst_Download::compressedPages()
{
    // Qt asks for compressed bodies and inflates them; the length check must count what was sent.
    const QString page = QStringLiteral("<p>") + chinese.repeated(500) + QStringLiteral("</p>");
    // qCompress puts a four-byte length in front of its zlib data; mid(4) drops it, leaving a bare
    // zlib stream as the body.
    const QByteArray deflated = qCompress(gbk(page)).mid(4); // a zlib stream, as "deflate" means
    HttpFixture server([&](const HttpRequest &request) {
        HttpReply reply = HttpReply::html(deflated, "gbk");
        reply.withHeader("Content-Encoding", "deflate");
        reply.chunked = request.target == "/chunked";
        return reply;
    });
    QVERIFY(server.start());
    // The handler picks the framing from the target, so the same page is checked once with
    // Content-Length and once chunked.
    for (const char16_t *path : {u"/plain", u"/chunked"}) {
        const DownloadResult result = PageDownloader(shortLimits()).download(server.url(path));
        QCOMPARE(result.status, Status::Ok);
        QCOMPARE(result.text, page);
    }
    DownloadLimits small = shortLimits();
    // The compressed body is half this cap, so TooLarge can only come from holding the inflated
    // bytes against the cap.
    small.maxBodyBytes = deflated.size() * 2; // the inflated page is far larger
    QCOMPARE(PageDownloader(small).download(server.url(u"/chunked")).status, Status::TooLarge);
}

void tst_Download::errorStatusBodyCounts_data()
{
    QTest::addColumn<int>("status");
    // Success codes other than 200, and client and server errors alike. Every row expects
    // Status::Ok with the code kept in httpStatus, so an HTTP status never turns into a download
    // failure and an error page is decoded like any other page.
    for (int status : {201, 203, 400, 401, 403, 404, 405, 409, 410, 418, 500, 501, 502, 503})
        QTest::addRow("%d", status) << status;
}

void tst_Download::errorStatusBodyCounts()
{
    QFETCH(int, status);
    const QString page = QStringLiteral("<h1>") + chinese + QStringLiteral("</h1>");
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(gbk(page), "gbk", status); });
    QVERIFY(server.start());
    const DownloadResult result = PageDownloader(shortLimits()).download(server.url(u"/missing"));
    QCOMPARE(result.status, Status::Ok);
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.text, page);
}

void tst_Download::failedTransfers_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<Status>("expected");

    // 10,000 bytes, so the partial rows below can stop at 4,000 with the body clearly short of
    // what was promised.
    const QByteArray page(10000, 'a');
    {
        HttpReply reply = HttpReply::html(page);
        reply.behaviour = HttpReply::Behaviour::NeverAnswer;
        // Nothing comes back after the request, so the 300 ms transfer time-out from shortLimits
        // ends it.
        QTest::newRow("never answers") << reply << Status::TimedOut;
    }
    {
        HttpReply reply = HttpReply::html(page);
        reply.behaviour = HttpReply::Behaviour::Stall;
        QTest::newRow("stalls after the headers") << reply << Status::TimedOut;
        // The same stall, but only after 4,000 bytes of the body have been sent.
        reply.partialBody = 4000;
        QTest::newRow("stalls in the body") << reply << Status::TimedOut;
    }
    {
        HttpReply reply = HttpReply::html(page);
        reply.behaviour =
            HttpReply::Behaviour::Trickle; // never quiet for 300 ms, so the overall limit ends it
        // The overall limit here is the 1,500 ms that failedTransfers sets. A chunk arrives every
        // 10 ms, so the 300 ms quiet limit never fires.
        reply.trickleInterval = 10ms;
        QTest::newRow("trickles forever") << reply << Status::TimedOut;
    }
    {
        HttpReply reply = HttpReply::html(page);
        reply.behaviour = HttpReply::Behaviour::Close;
        QTest::newRow("closes without answering") << reply << Status::NetworkError;
    }
    {
        HttpReply reply = HttpReply::html(page.left(4000));
        // The header promises 10,000 bytes, 4,000 arrive and the connection closes. A short body
        // counts as a network error, not as a page.
        reply.withHeader("Content-Length", "10000").withHeader("Connection", "close");
        QTest::newRow("closes in the middle of the body") << reply << Status::NetworkError;
    }
    {
        // The same cut with a 404 status. The length check also applies to error pages, which
        // otherwise count as Ok.
        HttpReply reply = HttpReply::html(page.left(4000), {}, 404);
        reply.withHeader("Content-Length", "10000").withHeader("Connection", "close");
        QTest::newRow("error page cut short") << reply << Status::NetworkError;
    }
    // Not here: a chunked body cut short. Qt 6.4 now and then reports it as complete (NoError), and
    // it gives no view of the chunk framing that would let the downloader count for itself.
    {
        HttpReply reply = HttpReply::html(page);
        // 200 ms of silence before the answer stays under the 300 ms quiet limit.
        reply.delay = 200ms;
        QTest::newRow("a slow answer within the time-out is no failure") << reply << Status::Ok;
    }
}

void tst_Download::failedTransfers()
{
    QFETCH(HttpReply, reply);
    QFETCH(Status, expected);
    // Every request gets this row's reply, with its behaviour, framing and delay.
    HttpFixture server([&](const HttpRequest &) { return reply; });
    QVERIFY(server.start());
    DownloadLimits limits = shortLimits();
    // 1,500 ms in total instead of 5 s keeps the trickling row short, while still lying well above
    // the 300 ms quiet limit.
    limits.totalTimeout = 1500ms;
    if (expected == Status::Ok) {
        // Well within the time-outs, however long a busy machine takes to read what came.
        limits.transferTimeout = 60s;
        limits.totalTimeout = 60s;
    }
    const PageDownloader downloader(limits);
    const DownloadResult result = downloader.download(server.url(u"/page"));
    QCOMPARE(result.status, expected);
    if (expected != Status::Ok) {
        // A failure leaves body and text empty and explains itself in errorText. OpenURL on the
        // same URL must give no value, so a partial or timed-out page never reaches callers of
        // either entry point.
        QVERIFY(result.body.isEmpty());
        QVERIFY(result.text.isEmpty());
        QVERIFY(!result.errorText.isEmpty());
        QVERIFY(!downloader.OpenURL(server.url(u"/page").toString()).has_value());
    }
}

void tst_Download::refusedConnection()
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/item.htm").arg(closedPort()));
    const DownloadResult result = PageDownloader(shortLimits()).download(url);
    QCOMPARE(result.status, Status::NetworkError);
    QVERIFY(result.body.isEmpty());
    QVERIFY(!PageDownloader(shortLimits()).OpenURL(url.toString()).has_value());
}

void tst_Download::nonHttpUrlsAreNotFetched_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<Status>("expected");
    // Schemes match regardless of case (see the FILE row), and a bare path parses to a QUrl with
    // no scheme. All of these stop before any connection, with UnsupportedScheme.
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << Status::UnsupportedScheme;
    QTest::newRow("FILE upper case") << QStringLiteral("FILE:///etc/hostname") << Status::UnsupportedScheme;
    QTest::newRow("local path") << QStringLiteral("/etc/passwd") << Status::UnsupportedScheme;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x") << Status::UnsupportedScheme;
    QTest::newRow("data") << QStringLiteral("data:text/html,<p>hi</p>") << Status::UnsupportedScheme;
    QTest::newRow("qrc") << QStringLiteral("qrc:/x") << Status::UnsupportedScheme;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << Status::UnsupportedScheme;
    // An empty string also counts as an unsupported scheme, not as a network failure.
    QTest::newRow("empty") << QString() << Status::UnsupportedScheme;
    // An http URL without a host, or one QUrl cannot parse, passes the scheme check and fails
    // later as NetworkError.
    QTest::newRow("no host") << QStringLiteral("http:///item.htm") << Status::NetworkError;
    QTest::newRow("malformed") << QStringLiteral("http://[::1/x") << Status::NetworkError;
}

void tst_Download::nonHttpUrlsAreNotFetched()
{
    QFETCH(QString, url);
    QFETCH(Status, expected);
    const PageDownloader downloader(shortLimits());
    const DownloadResult result = downloader.download(QUrl(url));
    QCOMPARE(result.status, expected);
    QVERIFY(result.body.isEmpty());
    // All four entry points must refuse the same inputs. GetBody shows its refusal as an invalid
    // QVariant rather than an empty optional.
    QVERIFY(!downloader.OpenURL(url).has_value());
    QVERIFY(!GetText(url).has_value());
    QVERIFY(!GetBody(url).isValid());
}

void tst_Download::oversizedBodies_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<qint64>("cap");

    // 32 × 1024 × 1024 = 33,554,432 bytes. The body below is one byte longer, so it is over the
    // cap by exactly 1.
    constexpr qint64 defaultCap = qint64(32) * 1024 * 1024;
    const QByteArray big(int(defaultCap + 1), 'a');
    {
        HttpReply reply = HttpReply::html(big);
        QTest::newRow("32 MiB + 1 with Content-Length") << reply << defaultCap;
        // Chunked framing drops the length header, so the downloader must count bytes as they
        // arrive and stop once the count passes 33,554,432.
        reply.chunked = true; // no length: the cap is met while the body arrives
        QTest::newRow("32 MiB + 1 chunked") << reply << defaultCap;
    }
    {
        // The declared length alone decides: the body never comes, so only the early check can end it.
        HttpReply reply = HttpReply::html("<p>");
        // 4,000,000,000 is declared against a 33,554,432 cap. Only the 3 bytes of the body are
        // sent before the stall, matching partialBody.
        reply.withHeader("Content-Length", "4000000000");
        reply.behaviour = HttpReply::Behaviour::Stall;
        reply.partialBody = 3;
        QTest::newRow("declared length over the cap") << reply << defaultCap;
    }
    {
        HttpReply reply = HttpReply::html(QByteArray(5000, 'b'));
        reply.chunked = true;
        // 5,000 bytes against a 4,096 cap: once counted as chunks arrive, and once declared in
        // Content-Length.
        QTest::newRow("small cap, chunked") << reply << qint64(4096);
        reply.chunked = false;
        reply.withHeader("Connection", "close").withHeader("Content-Length", "5000");
        QTest::newRow("small cap, declared") << reply << qint64(4096);
    }
}

void tst_Download::oversizedBodies()
{
    QFETCH(HttpReply, reply);
    QFETCH(qint64, cap);
    HttpFixture server([&](const HttpRequest &) { return reply; });
    QVERIFY(server.start());
    // The cap decides, never a time-out: a busy machine may take long over 32 MiB.
    DownloadLimits limits = shortLimits();
    limits.transferTimeout = 60s;
    limits.totalTimeout = 120s;
    limits.maxBodyBytes = cap;
    const DownloadResult result = PageDownloader(limits).download(server.url(u"/huge"));
    // A body over the cap is discarded entirely, never cut down to the cap.
    QCOMPARE(result.status, Status::TooLarge);
    QVERIFY(result.body.isEmpty());
    QVERIFY(result.text.isEmpty());
}

void tst_Download::bodyAtTheCapIsKept()
{
    // Exactly 4,096 bytes against a 4,096 cap. The cap is inclusive, so a body of the cap's size
    // is kept whole. The reply is chunked, so the count is made on arrival and not read from a
    // header.
    const QByteArray page(4096, 'c');
    HttpFixture server([&](const HttpRequest &) {
        HttpReply reply = HttpReply::html(page);
        reply.chunked = true;
        return reply;
    });
    QVERIFY(server.start());
    DownloadLimits limits = shortLimits();
    limits.maxBodyBytes = 4096;
    const DownloadResult result = PageDownloader(limits).download(server.url());
    QCOMPARE(result.status, Status::Ok);
    QCOMPARE(result.body, page);
}

void tst_Download::redirects_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<Status>("expected");
    QTest::newRow("relative") << QByteArray("/final") << Status::Ok;
    // PORT is replaced with the fixture's port, which makes this an absolute URL back to the same
    // server.
    QTest::newRow("absolute") << QByteArray("http://127.0.0.1:PORT/final") << Status::Ok;
    // Redirects to file, ftp or data end the download as NetworkError without fetching the target.
    // The ftp row refuses its target even though it points at the same server.
    QTest::newRow("to file:") << QByteArray("file:///etc/passwd") << Status::NetworkError;
    QTest::newRow("to ftp:") << QByteArray("ftp://127.0.0.1:PORT/final") << Status::NetworkError;
    QTest::newRow("to data:") << QByteArray("data:text/html,gotcha") << Status::NetworkError;
}

void tst_Download::redirects()
{
    QFETCH(QByteArray, location);
    QFETCH(Status, expected);
    HttpFixture server;
    // Every path but /final answers with a redirect built from the row's location.
    server.setHandler([&](const HttpRequest &request) {
        if (request.target == "/final")
            return HttpReply::html(QByteArray("<p>final</p>"));
        HttpReply reply =
            HttpReply::redirect(QByteArray(location).replace("PORT", QByteArray::number(server.port())));
        // The redirect carries a body of its own, so a downloader that kept it instead of
        // following the redirect would fail the text check.
        reply.body = "<p>moved</p>";
        return reply;
    });
    QVERIFY(server.start());
    const DownloadResult result = PageDownloader(shortLimits()).download(server.url(u"/start"));
    QCOMPARE(result.status, expected);
    if (expected == Status::Ok) {
        QCOMPARE(result.text, QStringLiteral("<p>final</p>"));
        QCOMPARE(result.finalUrl, server.url(u"/final"));
    } else {
        QVERIFY(result.body.isEmpty());
        // Only /start was requested, so a refused target is never fetched.
        QCOMPARE(server.requests().size(), 1);
    }
}

void tst_Download::tenRedirectsAreFollowedNotEleven()
{
    // The handler reads hops on each request, so hops can change between the two downloads below
    // without restarting the server.
    int hops = 0;
    HttpFixture server([&](const HttpRequest &request) {
        // The target is /n: mid(1) drops the slash and toInt reads n.
        const int n = request.target.mid(1).toInt();
        if (n >= hops)
            return HttpReply::html(QByteArray("<p>arrived</p>"));
        // Each /n below hops redirects to /n+1, with 301 for odd n and 307 for even n, so both
        // kinds count toward the limit.
        return HttpReply::redirect("/" + QByteArray::number(n + 1), n % 2 ? 301 : 307);
    });
    QVERIFY(server.start());
    const PageDownloader downloader(shortLimits());
    // This is the default redirect limit, which shortLimits leaves unchanged.
    QCOMPARE(downloader.limits().maxRedirects, 10);

    hops = 10;
    DownloadResult result = downloader.download(server.url(u"/0"));
    QCOMPARE(result.status, Status::Ok);
    QCOMPARE(result.text, QStringLiteral("<p>arrived</p>"));
    // With hops at 10, /0 to /9 redirect and /10 answers: 10 redirects are followed, making 11
    // requests.
    QCOMPARE(server.requests().size(), 11);

    server.clearRequests();
    hops = 11;
    // With hops at 11, /10 redirects once more, to /11. That 11th redirect is not followed, so
    // there are still 11 requests, and the result is NetworkError with no body.
    result = downloader.download(server.url(u"/0"));
    QCOMPARE(result.status, Status::NetworkError);
    QVERIFY(result.body.isEmpty());
    QCOMPARE(server.requests().size(), 11);
}

void tst_Download::stopBeforeStart()
{
    HttpFixture server([](const HttpRequest &) { return HttpReply::html("x"); });
    QVERIFY(server.start());
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before download is called, so download returns Cancelled without
    // sending anything.
    const DownloadResult result = PageDownloader(shortLimits()).download(server.url(), stop.get_token());
    QCOMPARE(result.status, Status::Cancelled);
    QVERIFY(server.requests().isEmpty());
}

void tst_Download::stopDuringDownload()
{
    std::stop_source stop;
    HttpFixture server([&](const HttpRequest &) {
        stop.request_stop(); // the request is under way: the server has it
        HttpReply reply = HttpReply::html("x");
        reply.behaviour = HttpReply::Behaviour::NeverAnswer;
        return reply;
    });
    QVERIFY(server.start());
    // DownloadLimits is default-constructed with the quiet limit raised to 30 s. The server never
    // answers, so Cancelled shows the stop token ended the wait, not a time-out.
    DownloadLimits limits;
    limits.transferTimeout = 30s; // only the stop can end it in time
    const DownloadResult result = PageDownloader(limits).download(server.url(), stop.get_token());
    QCOMPARE(result.status, Status::Cancelled);
}

void tst_Download::stopFromAnotherThread()
{
    HttpFixture server([](const HttpRequest &) {
        HttpReply reply = HttpReply::html("x");
        reply.behaviour = HttpReply::Behaviour::Trickle;
        return reply;
    });
    // This thread blocks in worker->wait below, so the server must not depend on this thread's
    // events to answer.
    QVERIFY(server.startInThread());
    DownloadLimits limits;
    limits.transferTimeout = 30s;
    const PageDownloader downloader(limits);
    std::stop_source stop;
    DownloadResult result;
    // done is atomic because the worker writes it while this thread reads it. result is only read
    // after wait returns.
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = downloader.download(server.url(), stop.get_token());
        done = true;
    }));
    worker->start();
    // The stop is requested only once the server has logged the request, so it lands during the
    // transfer and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), eventCeilingMs);
    stop.request_stop();
    QVERIFY(worker->wait(eventCeilingMs));
    QVERIFY(done);
    QCOMPARE(result.status, Status::Cancelled);
}

void tst_Download::worksOnAWorkerThread()
{
    const QString page = QStringLiteral("<p>") + chinese + QStringLiteral("</p>");
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(gbk(page)); });
    QVERIFY(server.start()); // served by this thread's events while the worker blocks
    const PageDownloader downloader(shortLimits());
    std::optional<QString> text;
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        text = downloader.OpenURL(server.url().toString());
        done = true;
    }));
    worker->start();
    // QTRY_VERIFY_WITH_TIMEOUT runs this thread's events between checks. That is what lets the
    // fixture started on this thread answer the worker.
    QTRY_VERIFY_WITH_TIMEOUT(done, eventCeilingMs);
    QVERIFY(worker->wait(eventCeilingMs));
    QCOMPARE(text, std::optional<QString>(page));

    // A thread that Qt did not start works too: the download makes its own event dispatcher there.
    text.reset();
    done = false;
    std::thread plain([&] {
        text = downloader.OpenURL(server.url().toString());
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, eventCeilingMs);
    plain.join();
    QCOMPARE(text, std::optional<QString>(page));
}

// Fetches in a row on one manager that the caller keeps, on the thread that owns it: each works, after
// one that the transfer time-out ended and one that a stop ended too. The session's jar serves every
// fetch and stays its owner's: the manager, made on the jar's thread, would otherwise delete it.
void tst_Download::fetchesOnACallersManager()
{
    std::stop_source trickleStop; // stops the trickling download once the server has its request
    HttpFixture server([&](const HttpRequest &request) {
        // The page echoes the target and the Cookie header, so each step's text proves which
        // request it answered and that the jar's cookie went with it.
        HttpReply reply = HttpReply::html(request.target + " " + request.header("Cookie"));
        if (request.target == "/silent") {
            reply.behaviour = HttpReply::Behaviour::NeverAnswer;
        } else if (request.target == "/trickle") {
            reply.behaviour = HttpReply::Behaviour::Trickle;
            // The stop is requested from the handler, so the /trickle fetch is stopped only after
            // its request has arrived, never before it is sent.
            trickleStop.request_stop();
        }
        return reply;
    });
    // The worker is waited for with a blocking wait below, so the server runs apart from this
    // thread's events.
    QVERIFY(server.startInThread());
    struct Step
    {
        const char16_t *path;
        Status status;
        QString text;
    };
    // Order matters. Each Ok step after the second follows a time-out or a stop, which shows the
    // same manager recovers from both.
    const QList<Step> steps{{u"/1", Status::Ok, QStringLiteral("/1 login=alice")},
                            {u"/silent", Status::TimedOut, {}},
                            {u"/2", Status::Ok, QStringLiteral("/2 login=alice")},
                            {u"/trickle", Status::Cancelled, {}},
                            {u"/3", Status::Ok, QStringLiteral("/3 login=alice")},
                            {u"/4", Status::Ok, QStringLiteral("/4 login=alice")}};
    QList<DownloadResult> results;
    bool jarKept = false;
    // The jar, the manager and the downloader are all created on the worker thread, which also
    // runs every fetch.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        SharedCookieJar jar;
        QNetworkCookie login("login", "alice");
        login.setDomain(QStringLiteral("127.0.0.1"));
        login.setPath(QStringLiteral("/"));
        jar.insertCookie(login);
        QNetworkAccessManager manager;
        const PageDownloader downloader(shortLimits(), BrowserSession{"QuilloryTest/1.0", &jar});
        for (const Step &step : steps) {
            DownloadRequest request;
            request.url = server.url(step.path);
            // Each step gets a fresh stop source that nobody requests; only the Cancelled step
            // uses trickleStop instead.
            const std::stop_source stop;
            results.append(downloader.fetch(
                request, step.status == Status::Cancelled ? trickleStop.get_token() : stop.get_token(),
                manager));
        }
        // This is checked on the worker, before the manager and the jar go out of scope. The
        // manager still uses this jar, and the jar has no parent, so the manager has not taken it
        // over.
        jarKept = manager.cookieJar() == &jar && jar.parent() == nullptr;
    }));
    worker->start();
    QVERIFY(worker->wait(eventCeilingMs));
    QVERIFY(jarKept);
    QCOMPARE(results.size(), steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QCOMPARE(results[i].status, steps[i].status);
        QCOMPARE(results[i].text, steps[i].text);
    }
    const QList<HttpRequest> requests = server.requests();
    // Six requests: the silent and trickling steps reached the server before they ended.
    QCOMPARE(requests.size(), steps.size());
    for (const HttpRequest &request : requests)
        QCOMPARE(request.header("User-Agent"), QByteArray("QuilloryTest/1.0"));
}

// A download in a browser session sends the session's cookies and user agent, and the cookies a server
// sets come back to the jar and are announced.
void tst_Download::sessionCookiesAndUserAgent()
{
    // Every reply echoes the request's Cookie header and sets fresh=1 with no Domain attribute.
    HttpFixture server([](const HttpRequest &request) {
        return HttpReply::html(QByteArray("<p>") + request.header("Cookie") + "</p>")
            .withHeader("Set-Cookie", "fresh=1; Path=/");
    });
    QVERIFY(server.startInThread());
    SharedCookieJar jar;
    QNetworkCookie login("login", "alice");
    login.setDomain(QStringLiteral("127.0.0.1"));
    login.setPath(QStringLiteral("/"));
    jar.insertCookie(login);
    // The spy is created before any download, so it catches the cookies set by the first reply.
    QSignalSpy received(&jar, &SharedCookieJar::cookiesReceived);
    const PageDownloader downloader(shortLimits(), BrowserSession{"QuilloryTest/1.0", &jar});

    // The first request sends only the inserted login cookie; fresh arrives with this reply.
    QCOMPARE(downloader.OpenURL(server.url(u"/item.htm").toString()),
             std::optional<QString>(QStringLiteral("<p>login=alice</p>")));
    // By the second request, the cookie set by the first reply is in the jar and goes too, after
    // login.
    QCOMPARE(downloader.OpenURL(server.url(u"/item.htm").toString()),
             std::optional<QString>(QStringLiteral("<p>login=alice; fresh=1</p>")));
    QCOMPARE(server.requests().first().header("Cookie"), QByteArray("login=alice"));
    QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("QuilloryTest/1.0"));
    QVERIFY(!received.isEmpty());
    const auto fresh = received.first().first().value<QList<QNetworkCookie>>();
    QCOMPARE(fresh.size(), 1);
    QCOMPARE(fresh.first().name(), QByteArray("fresh"));
    // Set-Cookie had no Domain, so the jar records the request's host. The lookup for other.test
    // below finds nothing, so the cookie stays with that host.
    QCOMPARE(fresh.first().domain(), QStringLiteral("127.0.0.1")); // host-only
    QCOMPARE(jar.cookiesForUrl(QUrl(QStringLiteral("http://other.test/"))).size(), 0);
}

void tst_Download::cookiePolicy_data()
{
    QTest::addColumn<QByteArray>("setCookie");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("taken");

    const QString http = QStringLiteral("http://item.taobao.com/");
    const QString https = QStringLiteral("https://item.taobao.com/");
    // Each row is a Set-Cookie line and the URL it comes from. The lookup is always made against
    // the https URL, so a Secure cookie, once taken, would be returned.
    QTest::newRow("plain cookie") << QByteArray("a=1; Path=/") << http << true;
    QTest::newRow("Secure over https") << QByteArray("a=1; Path=/; Secure") << https << true;
    // A Secure cookie set over plain http is refused.
    QTest::newRow("Secure over http") << QByteArray("a=1; Path=/; Secure") << http << false;
    QTest::newRow("control character in the value") << QByteArray("a=1\x1b[2J; Path=/") << http << false;
    QTest::newRow("NUL in the value") << QByteArray("a=1\0x; Path=/", 14) << http << false;
    // A value of 4,096 bytes is already refused.
    QTest::newRow("value of 4 KB and more") << "a=" + QByteArray(4096, 'x') + "; Path=/" << http << false;
}

// What a server sets in a download's reply is taken only as the pane's store would take it.
void tst_Download::cookiePolicy()
{
    QFETCH(QByteArray, setCookie);
    QFETCH(QString, url);
    QFETCH(bool, taken);

    SharedCookieJar jar;
    QNetworkCookie cookie("a", "1");
    // The Qt parser rejects some rows. For those, the fallback builds a cookie by hand from the
    // raw value between "a=" and the first ';', so the jar's own check is what refuses it. For
    // example, "a=1x;" gives indexOf(';') = 4 and mid(2, 2) = "1x".
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(setCookie);
    if (!parsed.isEmpty())
        cookie = parsed.first();
    else
        cookie.setValue(setCookie.mid(2, setCookie.indexOf(';') - 2)); // what the parser would not take
    jar.setCookiesFromUrl({cookie}, QUrl(url));
    // taken is read from how many cookies come back for the site, which is 0 or 1.
    QCOMPARE(jar.cookiesForUrl(QUrl(QStringLiteral("https://item.taobao.com/"))).size(), taken ? 1 : 0);
}

// A server that sets new cookies without end keeps the jar within the store's limits (180 a domain,
// 3,300 in all), the oldest going first.
void tst_Download::cookieFlood()
{
    SharedCookieJar jar;
    const QUrl site(QStringLiteral("http://item.taobao.com/"));
    // 200 cookies, c0 to c199, on one host, each set in its own call, so their order is their age.
    for (int i = 0; i < 200; ++i)
        jar.setCookiesFromUrl({QNetworkCookie("c" + QByteArray::number(i), "1")}, site);
    QList<QNetworkCookie> kept = jar.cookiesForUrl(site);
    // With 180 kept, the 20 oldest (c0 to c19) are gone: c19 is absent, and c20, the oldest
    // survivor, remains.
    QCOMPARE(kept.size(), 180);
    QVERIFY(
        std::none_of(kept.cbegin(), kept.cend(), [](const QNetworkCookie &c) { return c.name() == "c19"; }));
    QVERIFY(
        std::any_of(kept.cbegin(), kept.cend(), [](const QNetworkCookie &c) { return c.name() == "c20"; }));

    // 40 more hosts with 100 cookies each add 4,000 cookies. With the first host's 180 that makes
    // 4,180, which is 880 over the 3,300 total.
    for (int host = 0; host < 40; ++host) {
        const QUrl other(QStringLiteral("http://h%1.example.org/").arg(host));
        for (int i = 0; i < 100; ++i)
            jar.setCookiesFromUrl({QNetworkCookie("c" + QByteArray::number(i), "1")}, other);
    }
    qsizetype total = 0;
    for (int host = 0; host < 40; ++host)
        total += jar.cookiesForUrl(QUrl(QStringLiteral("http://h%1.example.org/").arg(host))).size();
    QCOMPARE(total, 3300);
    // The 880 dropped are the oldest: all 180 of the first host, then 700 from the earliest flood
    // hosts, which leaves exactly 3,300 among the 40.
    QCOMPARE(jar.cookiesForUrl(site).size(), 0); // the oldest domain went first
}

// A profile whose pane holds as many cookies as the pane's store keeps (3,291 here, the login the oldest
// of them), and a server that floods the downloads with cookies of their own: the jar drops none the
// pane holds, only of its own, and stays within its bound. The login travels with the download until
// the pane drops it itself.
void tst_Download::jarKeepsWhatThePaneHolds()
{
    // The page is the request's Cookie header and nothing else, so an empty header gives an empty
    // page.
    HttpFixture server([](const HttpRequest &request) { return HttpReply::html(request.header("Cookie")); });
    QVERIFY(server.startInThread());
    SharedCookieJar jar;
    QNetworkCookie login("login", "alice");
    login.setDomain(QStringLiteral("127.0.0.1"));
    login.setPath(QStringLiteral("/"));
    jar.insertCookie(login);
    QNetworkCookie kept("kept", "1"); // the jar's own, from its file: the store may not hold it
    kept.setDomain(QStringLiteral("127.0.0.1"));
    kept.setPath(QStringLiteral("/"));
    // insertCookie adds what the pane holds, while restoreCookie adds a cookie of the jar's own.
    // The two kinds are dropped by different rules below.
    jar.restoreCookie(kept);
    const auto siteCookie = [](int site, int i) {
        QNetworkCookie cookie("c" + QByteArray::number(i), "1");
        cookie.setDomain(QStringLiteral(".site%1.example").arg(site));
        cookie.setPath(QStringLiteral("/"));
        return cookie;
    };
    for (int site = 0; site < 20; ++site) {
        // 3,290 cookies spread over 20 sites: 3290 / 20 = 164 each, and the first 3290 % 20 = 10
        // sites get one more, so 10 × 165 + 10 × 164 = 3,290.
        for (int i = 0; i < 3290 / 20 + (site < 3290 % 20 ? 1 : 0); ++i)
            jar.insertCookie(siteCookie(site, i));
    }
    const auto total = [&jar] {
        qsizetype count = 0;
        for (int site = 0; site < 20; ++site)
            count += jar.cookiesForUrl(QUrl(QStringLiteral("http://site%1.example/").arg(site))).size();
        return count + jar.cookiesForUrl(QUrl(QStringLiteral("http://127.0.0.1/"))).size();
    };
    QCOMPARE(total(), 3292);

    // The jar's own cookie is the first to go once the flood reaches the bound.
    for (int host = 0; host < 40; ++host) {
        const QUrl flooding(QStringLiteral("http://h%1.flood.example/").arg(host));
        // 8,000 cookies, 200 for each of 40 hosts, set through setCookiesFromUrl as a reply would
        // set them, so they count as the jar's own.
        for (int i = 0; i < 200; ++i)
            jar.setCookiesFromUrl({QNetworkCookie("f" + QByteArray::number(i), "1")}, flooding);
    }
    const PageDownloader downloader(shortLimits(), BrowserSession{"QuilloryTest/1.0", &jar});
    QCOMPARE(downloader.OpenURL(server.url(u"/item.htm").toString()),
             std::optional<QString>(QStringLiteral("login=alice")));
    QCOMPARE(server.requests().last().header("Cookie"), QByteArray("login=alice"));
    // The 3,290 site cookies plus login remain; only kept, the jar's own cookie, has gone.
    QCOMPARE(total(), 3291); // the pane's, all of them
    // More than the bound when the pane holds that many for a moment: its own removals follow.
    for (int site = 20; site < 22; ++site) {
        for (int i = 0; i < 100; ++i)
            jar.insertCookie(siteCookie(site, i));
    }
    QCOMPARE(jar.cookiesForUrl(QUrl(QStringLiteral("http://127.0.0.1/"))).size(), 1);
    QCOMPARE(jar.cookiesForUrl(QUrl(QStringLiteral("http://site21.example/"))).size(), 100);

    jar.deleteCookie(login); // the pane dropped it
    // With login deleted, the echoed Cookie header is empty, yet OpenURL still yields a value: the
    // empty page.
    QCOMPARE(downloader.OpenURL(server.url(u"/item.htm").toString()), std::optional<QString>(QString()));
}

// A saved file that is damaged, huge or planted gives what the policy accepts, within bounds.
void tst_Download::damagedCookieFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cookies"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The expiry lies one day ahead in RFC 2822 form, so every well-formed line is a persistent
    // cookie that is still valid when loaded.
    const QByteArray later = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::RFC2822Date).toLatin1();
    const QByteArray tail = "; expires=" + later + "; domain=.taobao.com; path=/\n";
    file.write("first=1" + tail);
    // The literal is split so that the hex escape ends before "bell"; otherwise the following hex
    // letters would be read as part of the escape.
    file.write("bad=\x07"
               "bell" +
               tail);
    file.write("long=" + QByteArray(10 * 1024 * 1024, 'x') + tail); // one line of 10 MB
    // 11 bytes that form no cookie line at all; the explicit length keeps the embedded NUL.
    file.write(QByteArray("\xff\xfe\0garbage\n", 11));
    file.write("after=1" + tail);
    // 200,000 more valid lines, far past the 3,300 cookies the loader may return.
    for (int i = 0; i < 200000; ++i)
        file.write("n" + QByteArray::number(i) + "=1" + tail);
    file.close();

    const QList<QNetworkCookie> loaded = loadCookies(path);
    QVERIFY(loaded.size() <= 3300);
    // first and after, the only well-formed lines before the flood, come back first and in file
    // order. The three lines between them are skipped without ending the load.
    QCOMPARE(loaded.value(0).name(), QByteArray("first"));
    QCOMPARE(loaded.value(1).name(), QByteArray("after"));
    for (const QNetworkCookie &cookie : loaded)
        QVERIFY(acceptableCookie(cookie, true));
}

// The file that keeps the jar's persistent cookies across a restart.
void tst_Download::cookieFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cookies"));
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(1);
    QNetworkCookie domain("login", "alice");
    domain.setDomain(QStringLiteral(".taobao.com"));
    domain.setPath(QStringLiteral("/"));
    domain.setExpirationDate(later);
    domain.setHttpOnly(true);
    QNetworkCookie hostOnly("seen", "1");
    hostOnly.setDomain(QStringLiteral("item.taobao.com"));
    hostOnly.setPath(QStringLiteral("/a"));
    hostOnly.setExpirationDate(later);
    hostOnly.setSecure(true);
    QNetworkCookie session("visit", "1");
    session.setDomain(QStringLiteral(".taobao.com"));
    QNetworkCookie expired("old", "1");
    expired.setDomain(QStringLiteral(".taobao.com"));
    expired.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-10));

    // Four cookies: two persistent, one without an expiry and one already expired. Only the two
    // persistent cookies come back, as the size check shows.
    QVERIFY(saveCookies({domain, hostOnly, session, expired}, path));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The saved file may have no group or other permission bits set.
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    const QList<QNetworkCookie> loaded = loadCookies(path);
    QCOMPARE(loaded.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QNetworkCookie &want = i == 0 ? domain : hostOnly;
        QCOMPARE(loaded[i].name(), want.name());
        QCOMPARE(loaded[i].value(), want.value());
        QCOMPARE(loaded[i].domain(), want.domain());
        QCOMPARE(loaded[i].path(), want.path());
        QCOMPARE(loaded[i].isSecure(), want.isSecure());
        QCOMPARE(loaded[i].isHttpOnly(), want.isHttpOnly());
        // The expiry is compared in whole seconds; later carries milliseconds that this comparison
        // leaves out.
        QCOMPARE(loaded[i].expirationDate().toSecsSinceEpoch(), later.toSecsSinceEpoch());
    }
    // A missing file loads as an empty list.
    QVERIFY(loadCookies(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

void tst_Download::privateNetworkHosts_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isPrivate");
    // Loopback in several spellings, names under localhost, the unspecified addresses, private,
    // link-local and unique-local ranges, IPv4-mapped IPv6, and IPv4 written in hex, in octal or
    // as one integer. A trailing dot changes nothing.
    for (const char *url : {"http://127.0.0.1/",
                            "http://127.8.9.10:8080/",
                            "http://localhost/",
                            "http://LOCALHOST./",
                            "http://app.localhost/",
                            "http://[::1]/",
                            "http://[::]/",
                            "http://0.0.0.0/",
                            "http://10.0.0.1/",
                            "http://172.16.0.1/",
                            "http://172.31.255.255/",
                            "http://192.168.1.1/",
                            "http://169.254.169.254/",
                            "http://100.64.0.1/",
                            "http://[fe80::1]/",
                            "http://[fd00::1]/",
                            "http://[::ffff:192.168.0.1]/",
                            "http://[::ffff:127.0.0.1]/",
                            "http://0x7f.1/",
                            "http://2130706433/",
                            "http://0177.0.0.1/",
                            "http://127.0.0.1./"})
        QTest::newRow(url) << QString::fromLatin1(url) << true;
    for (const char *url :
         {"http://item.taobao.com/", "http://8.8.8.8/", "http://172.32.0.1/", "http://192.169.0.1/",
          "http://[2001:db8::1]/", "http://localhost.example.com/", "http://11.0.0.1/"})
        QTest::newRow(url) << QString::fromLatin1(url) << false;
}

void tst_Download::privateNetworkHosts()
{
    QFETCH(QString, url);
    QFETCH(bool, isPrivate);
    QCOMPARE(isPrivateNetworkHost(QUrl(url)), isPrivate);
}

void tst_Download::privateNetworkRefused()
{
    HttpFixture server([](const HttpRequest &) { return HttpReply::html("<p>private</p>"); });
    QVERIFY(server.start());
    DownloadRequest request;
    request.url = server.url(u"/item.htm");
    request.privateNetworkAllowed = false;
    const DownloadResult result = PageDownloader(shortLimits()).fetch(request);
    QCOMPARE(result.status, Status::NetworkError);
    QVERIFY(result.refused);
    QVERIFY(result.errorText.contains(QStringLiteral("private network")));
    QCOMPARE(server.requests().size(), 0);

    // The same request with private networks allowed reaches the server.
    request.privateNetworkAllowed = true;
    QCOMPARE(PageDownloader(shortLimits()).fetch(request).text, QStringLiteral("<p>private</p>"));
}

void tst_Download::namesLeadingIntoPrivateNetworks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("trialPage");
    QTest::addColumn<QByteArrayList>("received"); // what the proxy was asked for
    QTest::addColumn<bool>("refused");

    const QString trial = QStringLiteral("http://try.test/item.htm");
    const QString trialAtHome = QStringLiteral("http://try.home.test/item.htm");
    // Public names pass and reach the proxy. An unknown name is not refused; it is left for the
    // proxy to resolve.
    QTest::newRow("a public name") << "http://public.test/" << trial << QByteArrayList{"http://public.test/"}
                                   << false;
    QTest::newRow("an unknown name, left to the network")
        << "http://unknown.test/" << trial << QByteArrayList{"http://unknown.test/"} << false;
    // Names that resolve into loopback, the private range or IPv6 link-local, or to any private
    // address among public ones, are refused with nothing sent.
    QTest::newRow("a name for loopback") << "http://loop.test/" << trial << QByteArrayList{} << true;
    QTest::newRow("the same with a trailing dot")
        << "http://LOOP.test./" << trial << QByteArrayList{} << true;
    QTest::newRow("a name for the private network")
        << "http://intranet.test/" << trial << QByteArrayList{} << true;
    QTest::newRow("a name for IPv6 link-local") << "http://v6.test/" << trial << QByteArrayList{} << true;
    QTest::newRow("a public and a private address")
        << "http://mixed.test/" << trial << QByteArrayList{} << true;
    // The first hop passes. The redirect to loop.test is refused after the proxy has answered it,
    // so exactly one request is logged.
    QTest::newRow("a redirect to a name for loopback")
        << "http://public.test/to-loop" << trial << QByteArrayList{"http://public.test/to-loop"} << true;
    // The initiator's host also resolves to a private address, so a private target is allowed
    // here.
    QTest::newRow("a trial page that is on the private network too")
        << "http://intranet.test/" << trialAtHome << QByteArrayList{"http://intranet.test/"} << false;
}

// A name is looked up before the download connects to it, and each redirect's too: one that leads into
// this machine or a private network is refused unless the trial page's own host leads there as well.
void tst_Download::namesLeadingIntoPrivateNetworks()
{
    QFETCH(QString, link);
    QFETCH(QString, trialPage);
    QFETCH(QByteArrayList, received);
    QFETCH(bool, refused);

    // Names resolve only through this table; unknown.test has no entry.
    const TableResolver resolver(
        {{QStringLiteral("public.test"), {QStringLiteral("93.184.216.34")}},
         {QStringLiteral("try.test"), {QStringLiteral("93.184.216.35")}},
         {QStringLiteral("loop.test"), {QStringLiteral("127.0.0.1")}},
         {QStringLiteral("intranet.test"), {QStringLiteral("10.1.2.3")}},
         {QStringLiteral("v6.test"), {QStringLiteral("fe80::1")}},
         {QStringLiteral("mixed.test"), {QStringLiteral("93.184.216.36"), QStringLiteral("192.168.0.7")}},
         {QStringLiteral("try.home.test"), {QStringLiteral("192.168.0.2")}}});
    // Through the proxy every request carries an absolute URL, so url.path() picks out the
    // redirect case whatever host was asked for.
    HttpFixture proxy([](const HttpRequest &request) {
        if (request.url.path() == QStringLiteral("/to-loop"))
            return HttpReply::redirect("http://loop.test/");
        return HttpReply::html("<p>fetched</p>");
    });
    QVERIFY(proxy.start());
    // All traffic goes to the fixture acting as an HTTP proxy. The application proxy is reset
    // right after the fetch, so a failing check below cannot leave it set for later tests.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    DownloadRequest request;
    request.url = QUrl(link);
    request.initiator = QUrl(trialPage);
    request.privateNetworkAllowed = false;
    // An empty BrowserSession, with the table in place of the system resolver.
    const DownloadResult result = PageDownloader(shortLimits(), {}, resolver).fetch(request);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    QByteArrayList targets;
    for (const HttpRequest &seen : proxy.requests())
        targets.append(seen.target);
    QCOMPARE(targets, received);
    QCOMPARE(result.refused, refused);
    QCOMPARE(result.ok(), !refused);
    if (refused)
        QVERIFY2(result.errorText.contains(QStringLiteral("private network")), qPrintable(result.errorText));
    // In no row is the resolver asked for a name with its trailing dot kept.
    QVERIFY(!resolver.asked().contains(QStringLiteral("loop.test.")));
}

void tst_Download::managerDownloadsInItsSession_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("privateNetworkAllowed");
    QTest::addColumn<bool>("refused");

    // Loopback allowed, a public name, and a private name that is refused. host also becomes the
    // domain of the login cookie.
    QTest::newRow("this machine, for a page of this machine") << u"loop.test"_s << true << false;
    QTest::newRow("a public name") << u"public.test"_s << false << false;
    QTest::newRow("a name into the private network") << u"intranet.test"_s << false << true;
}

// One manager for the window's downloads, reached through the application's proxy: each download
// carries the session's user agent and cookies, names are looked up by the manager's resolver before a
// download that keeps out of private networks connects, and each handler reports once.
void tst_Download::managerDownloadsInItsSession()
{
    QFETCH(QString, host);
    QFETCH(bool, privateNetworkAllowed);
    QFETCH(bool, refused);

    const TableResolver resolver({{u"public.test"_s, {u"93.184.216.34"_s}},
                                  {u"loop.test"_s, {u"127.0.0.1"_s}},
                                  {u"intranet.test"_s, {u"10.1.2.3"_s}}});
    HttpFixture proxy([](const HttpRequest &request) {
        return HttpReply::html(QByteArray("<p>") + request.header("Cookie") + "</p>");
    });
    QVERIFY(proxy.start());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port()));
    SharedCookieJar jar;
    QNetworkCookie login("login", "alice");
    login.setDomain(host);
    login.setPath(u"/"_s);
    jar.insertCookie(login);
    // Each start call on the manager returns a handler that reports through its finished signal.
    DownloadManager manager(shortLimits(), BrowserSession{"QuilloryTest/1.0", &jar}, resolver);

    QList<DownloadResult> results;
    for (int i = 0; i < 2; ++i) { // the second on the same manager
        DownloadRequest request;
        request.url = QUrl(u"http://%1/item.htm?id=%2"_s.arg(host).arg(i));
        request.privateNetworkAllowed = privateNetworkAllowed;
        DownloadHandler *handler = manager.start(request);
        QSignalSpy finished(handler, &DownloadHandler::finished);
        // Each download waits for its own finished signal before the next one starts, so the
        // second download shows the manager can be reused.
        QVERIFY(finished.wait(eventCeilingMs));
        // The first argument of the first emission carries the DownloadResult.
        results.append(finished.first().first().value<DownloadResult>());
    }
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    for (const DownloadResult &result : results) {
        QCOMPARE(result.refused, refused);
        QCOMPARE(result.ok(), !refused);
        if (!refused)
            QCOMPARE(result.text, u"<p>login=alice</p>"_s);
    }
    // When the download is refused nothing reaches the proxy; otherwise both downloads do.
    QCOMPARE(proxy.requests().size(), refused ? 0 : 2);
    for (const HttpRequest &request : proxy.requests())
        QCOMPARE(request.header("User-Agent"), QByteArray("QuilloryTest/1.0"));
    // The manager asks its resolver only when private networks are forbidden. With them allowed,
    // the name goes straight to the proxy.
    QCOMPARE(resolver.asked().contains(host), !privateNetworkAllowed);
}

// A manager that goes while a download of its own waits for its reply ends it, and nobody hears of it.
void tst_Download::managerGoneCancelsWithoutAReport()
{
    // The gate holds the reply inside the fixture until it is opened, and held() counts the
    // replies being held.
    const auto gate = std::make_shared<ReplyGate>();
    HttpFixture server([gate](const HttpRequest &) {
        HttpReply reply = HttpReply::html("<p>late</p>");
        reply.gate = gate;
        return reply;
    });
    QVERIFY(server.start());
    auto manager = std::make_unique<DownloadManager>(shortLimits(), BrowserSession(), HostResolver::system());
    DownloadRequest request;
    request.url = server.url(u"/item.htm"_s);
    // QPointer turns null when the handler is deleted, which is how the test sees that the manager
    // took the handler with it.
    QPointer<DownloadHandler> handler = manager->start(request);
    QSignalSpy finished(handler.data(), &DownloadHandler::finished);
    // The test waits until the server holds the reply, so the download is really waiting on the
    // network when the manager goes.
    QTRY_VERIFY_WITH_TIMEOUT(gate->held() == 1, eventCeilingMs);
    manager.reset();
    QVERIFY(handler.isNull());
    // Opening the gate releases the late reply after the handler is gone; no finished signal may
    // follow.
    gate->open();
    QCOMPARE(finished.size(), 0);
}

void tst_Download::usesTheApplicationProxy()
{
    HttpFixture proxy([](const HttpRequest &request) {
        // The proxy echoes the absolute URL it was asked for, so the text proves the request went
        // through it.
        return HttpReply::html(QByteArray("<p>via proxy: ") + request.url.toEncoded() + "</p>");
    });
    QVERIFY(proxy.start());
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    const DownloadResult result =
        PageDownloader(shortLimits()).download(QUrl(QStringLiteral("http://item.taobao.com/item.htm?id=42")));
    // The proxy is reset before the checks, so a failing check cannot leave it set.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QCOMPARE(result.status, Status::Ok);
    QCOMPARE(result.text, QStringLiteral("<p>via proxy: http://item.taobao.com/item.htm?id=42</p>"));
    const QList<HttpRequest> requests = proxy.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].target, QByteArray("http://item.taobao.com/item.htm?id=42"));
    QCOMPARE(requests[0].url, QUrl(QStringLiteral("http://item.taobao.com/item.htm?id=42")));
}

void tst_Download::openUrl()
{
    HttpFixture server([](const HttpRequest &request) {
        // /empty serves a zero-length body; every other path serves a GBK page.
        if (request.target == "/empty")
            return HttpReply::html({});
        return HttpReply::html(gbk(chinese), "gbk");
    });
    QVERIFY(server.start());
    const PageDownloader downloader(shortLimits());
    // OpenURL decodes the served page by its declared gbk charset.
    QCOMPARE(downloader.OpenURL(server.url(u"/page").toString()), std::optional<QString>(chinese));
    const std::optional<QString> empty = downloader.OpenURL(server.url(u"/empty").toString());
    QVERIFY(empty.has_value()); // an empty page is a page
    QVERIFY(empty->isEmpty());
}

// ---------------------------------------------------------------------------------------------------

void tst_Download::getTextRequestsExactlyTheUrl()
{
    HttpFixture server([](const HttpRequest &) { return HttpReply::html(QByteArray("<p>text</p>")); });
    QVERIFY(server.start());
    // A percent-encoded path and query, an empty parameter and a fragment. The request target must
    // keep the encoding exactly as written and drop only the fragment.
    const QString url = server.proxyUrl() + QStringLiteral("/path/a%20b.htm?q=%E4%B8%AD&empty=&x=1#frag");
    QCOMPARE(GetText(url), std::optional<QString>(QStringLiteral("<p>text</p>")));
    const QList<HttpRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, QByteArray("/path/a%20b.htm?q=%E4%B8%AD&empty=&x=1"));
    QVERIFY(!requests[0].hasHeader("If-Modified-Since"));
}

void tst_Download::getTextReturnsErrorPages()
{
    const QString page = QStringLiteral("<h1>") + chinese + QStringLiteral("</h1>");
    // A 500 with a body: GetText returns the decoded page, not an empty value.
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(gbk(page), "gbk", 500); });
    QVERIFY(server.start());
    QCOMPARE(GetText(server.url(u"/broken").toString()), std::optional<QString>(page));
}

void tst_Download::getTextFailures()
{
    // No listener, an empty string and a file URL all give no value.
    QVERIFY(!GetText(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort())).has_value());
    QVERIFY(!GetText(QString()).has_value());
    QVERIFY(!GetText(QStringLiteral("file:///etc/passwd")).has_value());
}

void tst_Download::getTextLetsEventsRun()
{
    HttpFixture server([](const HttpRequest &) {
        HttpReply reply = HttpReply::html("late");
        // The 300 ms before the answer leave time for the events GetText runs while it waits.
        reply.delay = 300ms;
        return reply;
    });
    QVERIFY(server.start());
    bool ranDuringWait = false;
    QTimer::singleShot(0, [&] { ranDuringWait = true; }); // due at once: it runs in the first round of events
    const std::optional<QString> text = GetText(server.url().toString());
    QVERIFY(ranDuringWait);
    QCOMPARE(text, std::optional<QString>(QStringLiteral("late")));
}

void tst_Download::getBodySendsIfModifiedSince()
{
    HttpFixture server([](const HttpRequest &) { return HttpReply::html("body"); });
    QVERIFY(server.start());
    const QString url = server.proxyUrl() + QStringLiteral("/body.htm?a=1&b=%E4%B8%AD");
    // The first call uses the default decoding. The second call names utf-8; its result is not
    // checked, only the request it sends.
    QCOMPARE(GetBody(url), QVariant(QStringLiteral("body")));
    GetBody(url, QStringLiteral("utf-8"));
    const QList<HttpRequest> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    for (const HttpRequest &request : requests) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/body.htm?a=1&b=%E4%B8%AD"));
        // Both calls send If-Modified-Since with the value 0, and the target keeps its
        // percent-encoding.
        QCOMPARE(request.header("If-Modified-Since"), QByteArray("0"));
    }
}

void tst_Download::getBodyDecodes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("served"); // the charset the server names: GetBody ignores it
    QTest::addColumn<QString>("coding");    // null: the default
    QTest::addColumn<QString>("expected");
    // GBK bytes decode under the default coding, which the row names as GB2312. The Content-Type
    // charset is ignored even when it says utf-8.
    QTest::newRow("default GB2312 reads GBK") << gbk(chinese) << QByteArray() << QString() << chinese;
    QTest::newRow("default ignores the served charset")
        << gbk(chinese) << QByteArray("utf-8") << QString() << chinese;
    QTest::newRow("utf-8") << chinese.toUtf8() << QByteArray("gbk") << QStringLiteral("UTF-8") << chinese;
    // The three-byte UTF-8 byte order mark is dropped, not decoded as a character.
    QTest::newRow("utf-8 BOM skipped") << QByteArray("\xEF\xBB\xBF") + chinese.toUtf8() << QByteArray()
                                       << QStringLiteral("utf-8") << chinese;
    QTest::newRow("big5") << QByteArray("\xAA\xF8\xAC\x4B") << QByteArray() << QStringLiteral("big5")
                          << QStringLiteral("長春");
    // An empty body still comes back as an empty QString, not as bytes or an invalid value.
    QTest::newRow("empty body") << QByteArray() << QByteArray() << QString() << QString();
}

void tst_Download::getBodyDecodes()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, served);
    QFETCH(QString, coding);
    QFETCH(QString, expected);
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(body, served); });
    QVERIFY(server.start());
    const QVariant result =
        coding.isNull() ? GetBody(server.url().toString()) : GetBody(server.url().toString(), coding);
    // Every row must yield a string, so a decoded body is a QString even when it is empty.
    QCOMPARE(result.typeId(), QMetaType::QString);
    QCOMPARE(result.toString(), expected);
}

void tst_Download::getBodyUnknownCharsetReturnsBytes()
{
    const QByteArray body = gbk(chinese);
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(body, "gbk"); });
    QVERIFY(server.start());
    // An unknown name and an empty name both leave the body undecoded, and GetBody returns the raw
    // bytes as QByteArray. The empty name is passed explicitly here, unlike the one-argument call,
    // which applies the default coding.
    for (const QString &coding : {QStringLiteral("no-such-charset"), QString()}) {
        const QVariant result = GetBody(server.url().toString(), coding);
        QCOMPARE(result.typeId(), QMetaType::QByteArray);
        QCOMPARE(result.toByteArray(), body);
    }
}

void tst_Download::getBodyUnreachableReturnsEmptyValue()
{
    // An unreachable server gives an invalid QVariant, which is distinct from an empty string.
    const QVariant result = GetBody(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()));
    QVERIFY(!result.isValid());
}

void tst_Download::getBodyErrorStatusReturnsBody()
{
    // A 404 with no charset named in the reply: the default decoding still yields the text.
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(gbk(chinese), {}, 404); });
    QVERIFY(server.start());
    QCOMPARE(GetBody(server.url().toString()), QVariant(chinese));
}

void tst_Download::bytesToBstr_data()
{
    QTest::addColumn<QVariant>("strBody");
    QTest::addColumn<QVariant>("CodeBase");
    QTest::addColumn<QVariant>("expected"); // invalid: nothing
    const QVariant nothing;
    // GBK and GB2312 as the name both read the same bytes.
    QTest::newRow("gbk") << QVariant(gbk(chinese)) << QVariant(QStringLiteral("gbk")) << QVariant(chinese);
    QTest::newRow("GB2312") << QVariant(gbk(chinese)) << QVariant(QStringLiteral("GB2312"))
                            << QVariant(chinese);
    QTest::newRow("utf-8, whole body")
        << QVariant(chinese.toUtf8()) << QVariant(QStringLiteral("utf-8")) << QVariant(chinese);
    // Empty bytes with a known charset give an empty string, which still counts as a value.
    QTest::newRow("empty bytes") << QVariant(QByteArray()) << QVariant(QStringLiteral("gbk"))
                                 << QVariant(QString());
    QTest::newRow("windows-1252") << QVariant(QByteArray("caf\xE9 \x80"))
                                  << QVariant(QStringLiteral("windows-1252"))
                                  << QVariant(QStringLiteral("café €"));
    // No value comes back for an unknown or empty charset name, a body given as text instead of
    // bytes, a charset given as a number, or either argument missing.
    QTest::newRow("unknown charset") << QVariant(QByteArray("x")) << QVariant(QStringLiteral("no-such"))
                                     << nothing;
    QTest::newRow("empty charset") << QVariant(QByteArray("x")) << QVariant(QString()) << nothing;
    QTest::newRow("text instead of bytes")
        << QVariant(QStringLiteral("x")) << QVariant(QStringLiteral("gbk")) << nothing;
    QTest::newRow("number instead of a name") << QVariant(QByteArray("x")) << QVariant(936) << nothing;
    QTest::newRow("no body") << QVariant() << QVariant(QStringLiteral("gbk")) << nothing;
    QTest::newRow("no name") << QVariant(QByteArray("x")) << QVariant() << nothing;
}

void tst_Download::bytesToBstr()
{
    QFETCH(QVariant, strBody);
    QFETCH(QVariant, CodeBase);
    QFETCH(QVariant, expected);
    const std::optional<QVariant> result = BytesToBstr(strBody, CodeBase);
    // has_value must match whether expected is valid, and any value returned must be a QString.
    QCOMPARE(result.has_value(), expected.isValid());
    if (result) {
        QCOMPARE(result->typeId(), QMetaType::QString);
        QCOMPARE(*result, expected);
    }
}

QTEST_GUILESS_MAIN(tst_Download)
using namespace Qt::StringLiterals;

void tst_Download::cookiesForRequestFollowSameSite_data()
{
    QTest::addColumn<QString>("initiator");
    QTest::addColumn<bool>("userActivated");
    QTest::addColumn<QStringList>("sent");

    // The names are sorted, like the list built in the test, so the comparison does not depend on
    // the order the jar returns.
    const QStringList all{u"d"_s, u"l"_s, u"n"_s, u"s"_s};
    // Without an initiator all four cookies go, the Strict one included.
    QTest::newRow("no initiator: the jar's own rules") << QString() << false << all;
    // Another host on the same site, or the site's name with a trailing dot, counts as same-site,
    // so all four go.
    QTest::newRow("same site, another host") << u"http://try.shop.example/item.htm"_s << false << all;
    QTest::newRow("same site, a trailing dot") << u"http://shop.example./"_s << false << all;
    // Cross-site with user activation: Lax and None go, while Strict and d, which counts as
    // Strict, stay back.
    QTest::newRow("another site, the user's key")
        << u"http://other.example/"_s << true << QStringList{u"l"_s, u"n"_s};
    // Cross-site without user activation: only the None cookie goes.
    QTest::newRow("another site, nobody asked") << u"http://other.example/"_s << false << QStringList{u"n"_s};
    // A single-label initiator host counts as another site.
    QTest::newRow("another site under an unknown top-level domain")
        << u"http://example/"_s << true << QStringList{u"l"_s, u"n"_s};
}

// Which of the session's cookies go with a request made for a page: SameSite as a browser applies it,
// a cookie without a known SameSite attribute counting as Strict.
void tst_Download::cookiesForRequestFollowSameSite()
{
    QFETCH(QString, initiator);
    QFETCH(bool, userActivated);
    QFETCH(QStringList, sent);

    SharedCookieJar jar;
    const QUrl url(u"http://item.shop.example/item.htm"_s);
    for (const QByteArray &line : {QByteArray("s=1; SameSite=Strict"), QByteArray("l=1; SameSite=Lax"),
                                   QByteArray("n=1; SameSite=None"), QByteArray("d=1")})
        QVERIFY(jar.setCookiesFromUrl(QNetworkCookie::parseCookies(line), url));
    QStringList names;
    for (const QNetworkCookie &cookie : jar.cookiesForRequest(url, QUrl(initiator), userActivated))
        names.append(QString::fromLatin1(cookie.name()));
    names.sort();
    QCOMPARE(names, sent);
    // Sites by the public-suffix rules.
    QVERIFY(jar.isSameSite(QUrl(u"http://a.shop.co.uk/"_s), QUrl(u"http://b.shop.co.uk/"_s)));
    QVERIFY(!jar.isSameSite(QUrl(u"http://a.co.uk/"_s), QUrl(u"http://b.co.uk/"_s)));
}

#include "tst_download.moc"
