// The lookup `chasuxing` against a product server on 127.0.0.1: the page is downloaded through
// `Inet1` (a PageDownloader), decoded, and the attribute cut out of it.

#include "answer/windowoperations.h"
#include "httpfixture.h"
#include "pagetext/net/pagedownloader.h"

#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace Quillory;
using namespace Quillory::Testing;
using namespace std::chrono_literals;

// Drives chasuxing end to end against HttpFixture servers on the loopback address. Each test
// builds a product page from the helpers below, serves it as GBK or UTF-8 bytes, and checks the
// returned text; it also checks the attribute argument, which the tests expect to hold the same
// answer afterwards. Data rows cover which region of the page answers, where the charset is
// declared, refused or broken transfers, non-HTTP URLs, the size cap, redirects and cancellation.
// A downloader built with shortLimits makes the stalled cases fail quickly. The metatype
// declaration lets HttpReply travel through a QTest data column in failedDownloads.
Q_DECLARE_METATYPE(Quillory::Testing::HttpReply)

namespace {

// The lookup's two failure texts. The rows below expect tableMiss when the table region is present
// but gives no answer. They expect noTable when the name is missing from the list and there is no
// table marker, and also for every failed download. The two differ in their comma, full-width here
// and ASCII in noTable.
const QString tableMiss = QStringLiteral("未找到答案，淘宝太会藏了！！");
const QString noTable = QStringLiteral("未找到答案,不被淘宝藏到哪里去了！！");
// The rows below show the lookup needs both markers and in this order: listEnd closes the
// attribute list region, and tableNote closes the table region.
const QString listEnd = QStringLiteral("描述加载中");
const QString tableNote = QStringLiteral("拍下价格的不同可能会由于促销和打折引起的");

// The value appears twice, once in the title attribute behind "&nbsp;" and once after
// "name:&nbsp;". A search for the name therefore lands on the visible text, unless the name also
// occurs earlier in the markup, as in the "first occurrence" rows.
QString listItem(const QString &name, const QString &value)
{
    return QStringLiteral("<li title=\"&nbsp;") + value + QStringLiteral("\">") + name +
           QStringLiteral(":&nbsp;") + value + QStringLiteral("</li>");
}

// The value runs from "&nbsp;" to "</td>"; the "no </td>" row removes that end to pin the
// fallback.
QString tableRow(const QString &name, const QString &value)
{
    return QStringLiteral("<tr><th>") + name + QStringLiteral("</th><td>&nbsp;") + value +
           QStringLiteral("</td></tr>");
}

// The class "attributes-list" is the list start marker; the "start marker missing" row swaps in
// "attrs" to remove it.
QString listRegion(const QString &items)
{
    return QStringLiteral("<ul class=\"attributes-list\">") + items + QStringLiteral("</ul>");
}

// The opening text of this region acts as the table marker in the rows below. The "no table
// marker" row leaves the whole region out, and the "note missing" row keeps it without tableNote.
QString tableRegion(const QString &rows)
{
    return QStringLiteral("<h4>包装和参数</h4><table>") + rows + QStringLiteral("</table>");
}

// A product page as the shop serves it: the attribute list, the description placeholder, the
// packaging-and-parameters table and the promotional note.
QString productPage(const QString &items, const QString &rows)
{
    // The regions come in the order the lookup needs: list start, listEnd, table marker, then the
    // note.
    return QStringLiteral("<div id=\"attributes\">") + listRegion(items) +
           QStringLiteral("</div><div id=\"description\">") + listEnd +
           QStringLiteral("</div><div id=\"J_Params\">") + tableRegion(rows) + QStringLiteral("<p>") +
           tableNote + QStringLiteral("</p></div>");
}

// "长春" written as the shop writes it: five-digit decimal references.
const QString changchunRefs = QStringLiteral("&#38271;&#26149;");
// The text that changchunRefs stands for, which the tests expect back.
const QString changchun = QStringLiteral("长春");

// The head argument goes before the title, so the charsets rows can place a <meta> declaration
// inside <head>.
QString html(const QString &body, const QString &head = {})
{
    return QStringLiteral("<!DOCTYPE html><html><head>") + head +
           QStringLiteral("<title>宝贝详情</title></head><body>") + body + QStringLiteral("</body></html>");
}

// A 300 ms transfer timeout makes the NeverAnswer and Stall replies fail fast. The 5 s total
// bounds each call.
DownloadLimits shortLimits()
{
    DownloadLimits limits;
    limits.transferTimeout = 300ms;
    limits.totalTimeout = 5s;
    return limits;
}

} // namespace

// Each *_data slot supplies rows to the slot of the same name without the suffix, and QTest runs
// that slot once per row.
class tst_Lookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_data();
    void lookup();
    void charsets_data();
    void charsets();
    void errorStatusWithBody();
    void failedDownloads_data();
    void failedDownloads();
    void fileUrlReadsNoFile();
    void oversizedBody();
    void followsRedirect();
    void downloadsEveryTime();
    void cancelledFromAnotherThread();
};

void tst_Lookup::lookup_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("expected");

    // Two values are written as references and one is plain, so both the decoding path and the
    // plain path of the list are exercised.
    const QString items = listItem(QStringLiteral("品牌"), changchunRefs) +
                          listItem(QStringLiteral("颜色分类"), QStringLiteral("&#32418;&#33394;")) +
                          listItem(QStringLiteral("货号"), QStringLiteral("A-1024"));
    // 品牌 is repeated here with a different value; every row that asks for 品牌 on this page expects
    // changchun, which proves the list answers first.
    const QString rows =
        tableRow(QStringLiteral("品牌"), QStringLiteral("&#21513;&#26519;")) // 吉林: never wins over the list
        + tableRow(QStringLiteral("产地"), QStringLiteral("&#20013;&#22269;")) +
        tableRow(QStringLiteral("保质期"), QStringLiteral("365天"));
    const QString page = productPage(items, rows);

    QTest::newRow("a value from the list") << page << QStringLiteral("品牌") << changchun;
    QTest::newRow("another value from the list")
        << page << QStringLiteral("颜色分类") << QStringLiteral("红色");
    QTest::newRow("a plain value from the list")
        << page << QStringLiteral("货号") << QStringLiteral("A-1024");
    QTest::newRow("a value from the table") << page << QStringLiteral("产地") << QStringLiteral("中国");
    QTest::newRow("a plain value from the table")
        << page << QStringLiteral("保质期") << QStringLiteral("365天");
    QTest::newRow("the list preferred over the table") << page << QStringLiteral("品牌") << changchun;

    // Every row of the lookup's failure table (the failed download is in failedDownloads).
    const QString tableOnly = tableRegion(tableRow(QStringLiteral("品牌"), changchunRefs)) + tableNote;
    // The list is marked with class "attrs" rather than "attributes-list". With no start marker
    // the lookup falls to the table, whose value is changchun rather than the list's "X".
    QTest::newRow("list start marker missing: the table")
        << QStringLiteral("<ul class=\"attrs\">") + listItem(QStringLiteral("品牌"), QStringLiteral("X")) +
               QStringLiteral("</ul>") + listEnd + tableOnly
        << QStringLiteral("品牌") << changchun;
    // listEnd is left out, so the list region is never closed and the table answers.
    QTest::newRow("list end marker missing: the table")
        << listRegion(listItem(QStringLiteral("品牌"), QStringLiteral("X"))) + tableOnly
        << QStringLiteral("品牌") << changchun;
    // listEnd comes before the list start marker, so the pair is out of order and the table
    // answers.
    QTest::newRow("list end marker before the start marker: the table")
        << listEnd + listRegion(listItem(QStringLiteral("品牌"), QStringLiteral("X"))) + tableOnly
        << QStringLiteral("品牌") << changchun;
    // The item lacks "</li>". The expected answer is the attribute string itself, so on this
    // failure the argument comes back unchanged.
    QTest::newRow("name in the list, no </li> after it: the name")
        << QStringLiteral("<ul class=\"attributes-list\"><li>品牌:&nbsp;") + changchunRefs +
               QStringLiteral("</ul>") + listEnd + tableOnly
        << QStringLiteral("品牌") << QStringLiteral("品牌");
    // There is no table region at all, so a name missing from the list gives noTable rather than
    // tableMiss.
    QTest::newRow("name not in the list, no table marker: no-table text")
        << listRegion(listItem(QStringLiteral("品牌"), changchunRefs)) + listEnd << QStringLiteral("产地")
        << noTable;
    // The table marker is present but no tableNote follows it, which gives tableMiss even though
    // 产地 is in the table.
    QTest::newRow("table marker, promotional note missing: table-miss text")
        << listRegion(QString()) + listEnd +
               tableRegion(tableRow(QStringLiteral("产地"), QStringLiteral("中国")))
        << QStringLiteral("产地") << tableMiss;
    // A second note follows the table, yet the answer is still tableMiss, so the position of the
    // first note decides.
    QTest::newRow("promotional note before the table marker: table-miss text")
        << tableNote + tableRegion(tableRow(QStringLiteral("产地"), QStringLiteral("中国"))) + tableNote
        << QStringLiteral("产地") << tableMiss;
    // The cell lacks "</td>", so, as in the list, the name itself comes back.
    QTest::newRow("name in the table, no </td> after it: the name")
        << tableRegion(QStringLiteral("<tr><th>产地</th><td>&nbsp;中国</tr>")) + tableNote
        << QStringLiteral("产地") << QStringLiteral("产地");
    // The whole page has every marker but no 净含量 anywhere, so the table branch gives up with
    // tableMiss.
    QTest::newRow("name not in the table: table-miss text") << page << QStringLiteral("净含量") << tableMiss;
    // 净含量 occurs only in a paragraph before both regions, and the result is the same as if it were
    // absent: text outside the regions is not searched.
    QTest::newRow("name only outside both regions: not found")
        << QStringLiteral("<p>净含量:500g</p>") + page << QStringLiteral("净含量") << tableMiss;

    // The first occurrence decides.
    QTest::newRow("first occurrence inside a longer name")
        << productPage(listItem(QStringLiteral("主品牌"), QStringLiteral("&#21513;&#26519;")) +
                           listItem(QStringLiteral("品牌"), changchunRefs),
                       QString())
        << QStringLiteral("品牌") << QStringLiteral("吉林");
    // 颜色 occurs first inside the title attribute, so the cut starts in the markup rather than
    // after the visible name; the row pins the answer that this gives.
    QTest::newRow("first occurrence inside markup")
        << productPage(QStringLiteral("<li title=\"颜色\">颜色:&nbsp;&#32418;</li>"), QString())
        << QStringLiteral("颜色") << QStringLiteral("红");
    // "list" first occurs in the list start marker's own class name, before any item, so the cut
    // starts there.
    QTest::newRow("first occurrence inside the region's own marker")
        << productPage(listItem(QStringLiteral("list"), QStringLiteral("v")), QString())
        << QStringLiteral("list")
        << QStringLiteral("v\">list:&nbsp"); // the decoder keeps the second ";"-field of "><li
                                             // title=\"&nbsp;v\">list:&nbsp;v"
    QTest::newRow("only the first list start marker counts")
        << listRegion(listItem(QStringLiteral("产地"), QStringLiteral("A"))) + listEnd +
               listRegion(listItem(QStringLiteral("品牌"), QStringLiteral("B"))) + tableOnly
        << QStringLiteral("品牌") << changchun;
    // An item with nothing between "品牌:" and "</li>" yields an empty answer, not a failure text.
    QTest::newRow("an empty value") << productPage(QStringLiteral("<li>品牌:</li>"), QString())
                                    << QStringLiteral("品牌") << QString();
}

void tst_Lookup::lookup()
{
    QFETCH(QString, body);
    QFETCH(QString, attribute);
    QFETCH(QString, expected);
    // The page bytes are GBK, and the reply labels them GBK, so this test leaves charset detection
    // aside; charsets covers it.
    const QByteArray page = gbk(html(body));
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(page, "GBK"); });
    QVERIFY(server.start());
    const PageDownloader Inet1(shortLimits());
    // The URL is passed as a named string and compared afterwards, so that the check can catch
    // chasuxing changing its URL argument.
    const QString chazhaowz = server.url(u"/item.htm?id=520").toString();
    const QString urlBefore = chazhaowz;
    // A mutable copy, because the checks below expect chasuxing to leave its answer in this
    // argument as well.
    QString chazhaosx = attribute;
    const QString answer = chasuxing(Inet1, chazhaowz, chazhaosx);
    QCOMPARE(answer, expected);
    QCOMPARE(chazhaosx, expected);
    QCOMPARE(chazhaowz, urlBefore);
    const QList<HttpRequest> requests = server.requests();
    // Exactly one request, to the path and query that were given: no extra fetches and no
    // rewritten target.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].target, QByteArray("/item.htm?id=520"));
}

void tst_Lookup::charsets_data()
{
    QTest::addColumn<QByteArray>("headerCharset"); // empty: none in Content-Type
    QTest::addColumn<QString>("head");             // a <meta> declaration, or nothing
    QTest::addColumn<bool>("utf8");

    const QString httpEquiv =
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">");
    // GB2312 names a smaller set than the page uses, yet the GBK-only values 喆 and 堃 must still
    // decode, so the label has to map to a wider decoder.
    QTest::newRow("GBK, charset in the header") << QByteArray("GBK") << QString() << false;
    QTest::newRow("GBK, GB2312 in the header") << QByteArray("GB2312") << QString() << false;
    QTest::newRow("GBK, <meta charset> only")
        << QByteArray() << QStringLiteral("<meta charset=\"gbk\">") << false;
    QTest::newRow("GBK, http-equiv only") << QByteArray() << httpEquiv << false;
    // GBK bytes with no declaration anywhere must still decode, so the lookup cannot default to
    // UTF-8 alone.
    QTest::newRow("GBK, no charset anywhere") << QByteArray() << QString() << false;
    QTest::newRow("UTF-8, no charset anywhere") << QByteArray() << QString() << true;
    QTest::newRow("UTF-8, charset in the header") << QByteArray("utf-8") << QString() << true;
}

void tst_Lookup::charsets()
{
    QFETCH(QByteArray, headerCharset);
    QFETCH(QString, head);
    QFETCH(bool, utf8);
    // Values with characters that GB2312 lacks (喆, 堃), written literally: only a right decoding finds them.
    const QString page = html(productPage(listItem(QStringLiteral("品牌"), changchunRefs) +
                                              listItem(QStringLiteral("型号"), QStringLiteral("喆堃-7")),
                                          tableRow(QStringLiteral("产地"), QStringLiteral("吉林省长春市"))),
                              head);
    // The same page text is encoded in one of two ways; with an empty headerCharset the
    // Content-Type carries no charset.
    const QByteArray bytes = utf8 ? page.toUtf8() : gbk(page);
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(bytes, headerCharset); });
    QVERIFY(server.start());
    const PageDownloader Inet1(shortLimits());
    const QString url = server.url(u"/item.htm").toString();
    struct Case
    {
        QString attribute;
        QString expected;
    };
    // The last case asks for a name the page lacks, which gives tableMiss after a correct decoding
    // as well.
    for (const Case &c :
         {Case{QStringLiteral("品牌"), changchun}, Case{QStringLiteral("型号"), QStringLiteral("喆堃-7")},
          Case{QStringLiteral("产地"), QStringLiteral("吉林省长春市")},
          Case{QStringLiteral("净含量"), tableMiss}}) {
        QString chazhaosx = c.attribute;
        QCOMPARE(chasuxing(Inet1, url, chazhaosx), c.expected);
    }
}

void tst_Lookup::errorStatusWithBody()
{
    const QByteArray page =
        gbk(html(productPage(listItem(QStringLiteral("品牌"), changchunRefs), QString())));
    // Both a 404 and a 500 with a full body are expected to give changchun, so an error status by
    // itself does not discard the page.
    for (int status : {404, 500}) {
        // A fresh server for each status, since the handler captures the loop's current status.
        HttpFixture server([&](const HttpRequest &) { return HttpReply::html(page, "gbk", status); });
        QVERIFY(server.start());
        QString chazhaosx = QStringLiteral("品牌");
        QCOMPARE(chasuxing(PageDownloader(shortLimits()), server.url(u"/item.htm").toString(), chazhaosx),
                 changchun);
    }
}

void tst_Lookup::failedDownloads_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("listening");

    const QByteArray page =
        gbk(html(productPage(listItem(QStringLiteral("品牌"), changchunRefs), QString())));
    // HttpReply() is never served: with listening false, the URL points at closedPort, so the
    // connection is refused.
    QTest::newRow("refused connection") << HttpReply() << false;
    HttpReply reply = HttpReply::html(page, "gbk");
    // NeverAnswer relies on shortLimits' 300 ms transfer timeout to end the call.
    reply.behaviour = HttpReply::Behaviour::NeverAnswer;
    QTest::newRow("server stops answering") << reply << true;
    reply.behaviour = HttpReply::Behaviour::Stall;
    reply.partialBody = page.size() / 2; // the list is in the half that arrives: still no answer from it
    QTest::newRow("server stalls mid-body") << reply << true;
    // The same reply object is reused, so partialBody from the Stall row is still set here.
    reply.behaviour = HttpReply::Behaviour::Close;
    QTest::newRow("server closes without answering") << reply << true;
    // Half the page is sent under a Content-Length for the whole page, with "Connection: close",
    // so the transfer ends short of its declared size.
    HttpReply cut = HttpReply::html(page.left(page.size() / 2), "gbk");
    cut.withHeader("Content-Length", QByteArray::number(page.size())).withHeader("Connection", "close");
    QTest::newRow("connection closed mid-body") << cut << true;
}

void tst_Lookup::failedDownloads()
{
    QFETCH(HttpReply, reply);
    QFETCH(bool, listening);
    HttpFixture server([&](const HttpRequest &) { return reply; });
    // Starts at closedPort for the refused row and is replaced by the server's URL for every
    // listening row.
    QString url = QStringLiteral("http://127.0.0.1:%1/item.htm").arg(closedPort());
    if (listening) {
        QVERIFY(server.start());
        url = server.url(u"/item.htm").toString();
    }
    QString chazhaosx = QStringLiteral("品牌");
    // Every failed transfer gives noTable, even when half of the page, list included, did arrive.
    QCOMPARE(chasuxing(PageDownloader(shortLimits()), url, chazhaosx), noTable);
    QCOMPARE(chazhaosx, noTable);
}

void tst_Lookup::fileUrlReadsNoFile()
{
    // A product page on disk, where a file: URL would find it: the lookup must not read it.
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(gbk(html(productPage(listItem(QStringLiteral("品牌"), changchunRefs), QString()))));
    // Flushed so that the page is on disk while the lookup runs.
    file.flush();
    const PageDownloader Inet1(shortLimits());
    // A file: URL, a bare path, an ftp URL, an empty string and a relative name. Each one must
    // give noTable, although the first two reach a readable page.
    for (const QString &url :
         {QUrl::fromLocalFile(file.fileName()).toString(), file.fileName(),
          QStringLiteral("ftp://127.0.0.1/item.htm"), QString(), QStringLiteral("item.htm")}) {
        QString chazhaosx = QStringLiteral("品牌");
        QCOMPARE(chasuxing(Inet1, url, chazhaosx), noTable);
    }
}

void tst_Lookup::oversizedBody()
{
    // The list comes first, then more than 32 MiB of filler: the whole page or nothing.
    QByteArray page = gbk(html(productPage(listItem(QStringLiteral("品牌"), changchunRefs), QString())));
    // 32 MiB of spaces after the HTML pushes the total just past 32 MiB.
    page += QByteArray(32 * 1024 * 1024, ' ');
    // The cap must hold both when Content-Length announces the size up front and when chunked
    // encoding hides it.
    for (bool chunked : {false, true}) {
        HttpFixture server([&](const HttpRequest &) {
            HttpReply reply = HttpReply::html(page, "gbk");
            reply.chunked = chunked;
            return reply;
        });
        QVERIFY(server.start());
        DownloadLimits limits; // the default cap
        // Longer than shortLimits' 300 ms, so that the large body has time to arrive in full.
        limits.transferTimeout = 5s;
        QString chazhaosx = QStringLiteral("品牌");
        QCOMPARE(chasuxing(PageDownloader(limits), server.url(u"/item.htm").toString(), chazhaosx), noTable);
    }
}

void tst_Lookup::followsRedirect()
{
    const QByteArray page =
        gbk(html(productPage(listItem(QStringLiteral("品牌"), changchunRefs), QString())));
    HttpFixture server([&](const HttpRequest &request) {
        if (request.target == "/item.htm?id=1")
            return HttpReply::html(page, "gbk");
        return HttpReply::redirect("/item.htm?id=1");
    });
    QVERIFY(server.start());
    QString chazhaosx = QStringLiteral("品牌");
    QCOMPARE(chasuxing(PageDownloader(shortLimits()), server.url(u"/i1.htm").toString(), chazhaosx),
             changchun);
}

void tst_Lookup::downloadsEveryTime()
{
    const QByteArray page =
        gbk(html(productPage(listItem(QStringLiteral("品牌"), changchunRefs), QString())));
    HttpFixture server([&](const HttpRequest &) { return HttpReply::html(page, "gbk"); });
    QVERIFY(server.start());
    const PageDownloader Inet1(shortLimits());
    const QString url = server.url(u"/item.htm").toString();
    for (int i = 0; i < 2; ++i) {
        QString chazhaosx = QStringLiteral("品牌");
        QCOMPARE(chasuxing(Inet1, url, chazhaosx), changchun);
    }
    // Two lookups of the same URL make two requests: nothing is reused between calls.
    QCOMPARE(server.requests().size(), 2);
}

void tst_Lookup::cancelledFromAnotherThread()
{
    // The server accepts the request and never replies, so only cancellation can end the lookup in
    // time.
    HttpFixture server([](const HttpRequest &) {
        HttpReply reply = HttpReply::html("<p>");
        reply.behaviour = HttpReply::Behaviour::NeverAnswer;
        return reply;
    });
    // The server runs in its own thread, because the main thread blocks in worker->wait below and
    // could not serve it.
    QVERIFY(server.startInThread());
    DownloadLimits limits;
    // 30 s is longer than the 10 s wait below, so the wait can only succeed through request_stop.
    limits.transferTimeout = 30s;
    const PageDownloader Inet1(limits);
    std::stop_source stop;
    QString answer;
    // Atomic because the worker thread writes it and the main thread reads it.
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QString chazhaosx = QStringLiteral("品牌");
        answer = chasuxing(Inet1, server.url(u"/item.htm").toString(), chazhaosx, stop.get_token());
        done = true;
    }));
    worker->start();
    // Waiting for the request makes the stop arrive mid-download rather than before the connection
    // opens.
    QTRY_VERIFY(!server.requests().isEmpty());
    stop.request_stop();
    QVERIFY(worker->wait(10000));
    QVERIFY(done);
    // A cancelled lookup ends like a failed download, with noTable.
    QCOMPARE(answer, noTable);
}

// Creates a QCoreApplication, without a GUI, and runs every private slot of tst_Lookup.
QTEST_GUILESS_MAIN(tst_Lookup)
#include "tst_lookup.moc"
