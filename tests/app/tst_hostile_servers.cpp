/*
 * Drives the real main window against a proxy that serves scripted product and trial pages, then
 * checks what an answering pass leaves behind. Before each test, served pages are cleared and a
 * new window is opened, and the window is dropped afterwards, so nothing carries between data
 * rows. A test registers replies with servePage, loads the trial item page, runs a pass and
 * compares the window's answer box with the expected text. Misbehaving product servers must end in
 * the no-table text, and readable bodies must end in the attribute value.
 */
#include "answer/attributelookup.h"
#include "app/browser/browserpage.h"
#include "hostiletest.h"
#include "trialsitefixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace Quillory;
using namespace Quillory::Testing;
using namespace Quillory::Testing::Hostile;
using namespace Quillory::Testing::TrialSiteFixture;

// Product servers that misbehave, by accident or on purpose, and trial pages that make the pass's work
// hard: the window shows a plain answer, stays responsive, and downloads only web pages.
class HostileServersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row; clearPages comes first so replies served
    // for the previous row cannot answer this one.
    void init();
    void cleanup();

    void productServer_data();
    void productServer();
    void silentServerLeavesWindowResponsive();
    void answerLinkTargets_data();
    void answerLinkTargets();
    void largeTrialPages_data();
    void largeTrialPages();

private:
    // Shorthand so each test runs the shared pass helper on its own window.
    void runPass() { Hostile::runPass(*m_window); }

    // Rebuilt by init for every row and reset in cleanup, so the old window is destroyed before
    // the next one opens.
    std::unique_ptr<Form1> m_window;
};

void HostileServersTest::init()
{
    clearPages();
    openWindow(m_window);
}

void HostileServersTest::cleanup()
{
    m_window.reset();
}

// Each row pairs a product-server reply with the text the pass must show: the no-table text when
// no usable page ever arrives, and the attribute value when a readable body arrives despite a bad
// status, charset or truncation.
void HostileServersTest::productServer_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<QString>("expected");

    const QByteArray page = productPage(brandValue).toUtf8();
    const QString noTable = LookupText::noTable;

    HttpReply silent;
    silent.behaviour = HttpReply::Behaviour::NeverAnswer;
    QTest::newRow("accepts and never answers") << silent << noTable;

    // The part sent before the stall holds the whole attribute list: a partial page would answer.
    HttpReply stalled = HttpReply::html(page + QByteArray(4096, ' '), "utf-8");
    stalled.behaviour = HttpReply::Behaviour::Stall;
    // partialBody is the byte count sent before the stall; with page.size() the stall falls inside
    // the 4096 spaces of padding.
    stalled.partialBody = page.size();
    QTest::newRow("stops in the middle of the body") << stalled << noTable;

    HttpReply endless = HttpReply::html(page, "utf-8");
    // Trickle keeps sending with no end, so the pass has to give up by itself; the complete page
    // already sent is still not enough to answer.
    endless.behaviour = HttpReply::Behaviour::Trickle;
    QTest::newRow("body that never ends") << endless << noTable;

    // The 2 MiB of padding after the page pushes the body over the cap; the no-table result shows
    // the pass drops such a body rather than reading the part under the cap.
    QTest::newRow("body over the size cap")
        << HttpReply::html(page + QByteArray(2 * 1024 * 1024, ' '), "utf-8") << noTable;
    // Redirects back to the product URL itself, so following it never ends.
    QTest::newRow("redirect loop") << HttpReply::redirect(productUrl.toUtf8()) << noTable;
    QTest::newRow("redirect to a local file") << HttpReply::redirect("file:///etc/hostname") << noTable;
    QTest::newRow("redirect to a script") << HttpReply::redirect("javascript:alert(1)") << noTable;
    HttpReply hangsUp;
    hangsUp.behaviour = HttpReply::Behaviour::Close;
    QTest::newRow("closes without answering") << hangsUp << noTable;

    // A 500 status still yields the answer because the body holds the attribute list, so status
    // alone does not decide.
    QTest::newRow("error status with a body") << HttpReply::html(page, "utf-8", 500) << u"长春"_s;
    QTest::newRow("unknown charset") << HttpReply::html(page, "x-no-such-charset") << u"长春"_s;
    // gbk() encodes the page and the meta tag inside it is the only charset hint; the &nbsp;
    // before the value is absent from the expected text, so the answer comes out trimmed.
    QTest::newRow("GBK, charset only in meta")
        << HttpReply::html(gbk(u"<meta charset=\"gbk\">"_s + productPage(u"&nbsp;长春"_s))) << u"长春"_s;
    // The trailing character is encoded, then chopped(1) drops its last byte, leaving an
    // incomplete sequence at the end; the value before it must still decode.
    QTest::newRow("GBK cut in the middle of a character")
        << HttpReply::html(gbk(productPage(u"&nbsp;长春"_s) + u"参"_s).chopped(1), "gbk") << u"长春"_s;
}

// Serves the row's reply as the product page and a trial page asking the brand question, runs a
// pass, then checks the answer in both the window's text box and the page's answer input.
void HostileServersTest::productServer()
{
    QFETCH(HttpReply, reply);
    QFETCH(QString, expected);

    servePage(productUrl, reply);
    servePage(trialItemUrl, trialPage(brandQuestion()));
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    runPass();
    QCOMPARE(m_window->Text1->text(), expected);
    // The page's input must hold the same text as the window, including the no-table text on rows
    // where nothing was found.
    QCOMPARE(evaluateInPage(*m_window->page(), u"document.getElementsByName('J_AnswerInput')[0].value"_s),
             QVariant(expected));
}

// While the download waits for a server that says nothing, Back and the check box keep working.
void HostileServersTest::silentServerLeavesWindowResponsive()
{
    // The product server accepts the connection but never answers, so the pass keeps running while
    // the window is exercised.
    HttpReply silent;
    silent.behaviour = HttpReply::Behaviour::NeverAnswer;
    servePage(productUrl, silent);
    const QString home = u"http://try.taobao.com/"_s;
    servePage(home, u"<html><body>home</body></html>"_s);
    servePage(trialItemUrl, trialPage(brandQuestion()));
    // The home page is loaded first so there is a history entry to go back to.
    QVERIFY(loadAndWait(*m_window->page(), QUrl(home)));
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));

    m_window->Command_dati->click();
    // The answer button starts the pass, which is now waiting on the silent server.
    QVERIFY(m_window->answeringPass()->isRunning());
    // One click sets the auto-answer timer interval and the second clears it to zero, showing the
    // window handles input while the pass waits.
    QTest::mouseClick(m_window->Check1, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(m_window->Timer1->interval(), shortLimits().autoAnswerIntervalMs);
    QTest::mouseClick(m_window->Check1, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(m_window->Timer1->interval(), 0);
    // This button takes the page back to home; the pass is still running afterwards, so going back
    // does not cancel it.
    m_window->Command2->click();
    QUILLORY_TRY_COMPARE(m_window->page()->url().toString(), home);
    QVERIFY(m_window->answeringPass()->isRunning());

    // Eventually the pass ends by itself and reports the no-table text.
    QUILLORY_TRY_VERIFY(!m_window->answeringPass()->isRunning());
    QCOMPARE(m_window->Text1->text(), LookupText::noTable);
}

// Each row is a link target on the trial page, the expected answer and the URL that may be
// downloaded; an empty URL means no request beyond the trial page is allowed.
void HostileServersTest::answerLinkTargets_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("downloaded");

    QTest::newRow("javascript") << u"javascript:window.pwned=1"_s << QString(LookupText::noTable)
                                << QString();
    QTest::newRow("file") << u"file:///etc/passwd"_s << QString(LookupText::noTable) << QString();
    QTest::newRow("data") << u"data:text/html,<ul class=attributes-list>"_s << QString(LookupText::noTable)
                          << QString();
    // The relative link resolves against the trial page's origin, and only that resolved URL is
    // served.
    QTest::newRow("relative, resolved against the trial page")
        << u"/detail.htm?id=5"_s << u"长春"_s << u"http://try.taobao.com/detail.htm?id=5"_s;
}

void HostileServersTest::answerLinkTargets()
{
    QFETCH(QString, href);
    QFETCH(QString, expected);
    QFETCH(QString, downloaded);

    // Only the relative row serves a product page; the other rows leave nothing to fetch.
    if (!downloaded.isEmpty())
        servePage(downloaded, productPage(brandValue));
    servePage(trialItemUrl, trialPage(brandQuestion(), {href}));
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    runPass();

    QCOMPARE(m_window->Text1->text(), expected);
    // window.pwned staying undefined shows the link's script never ran in the page, and the URL
    // check shows the page did not navigate away.
    QCOMPARE(evaluateInPage(*m_window->page(), u"typeof window.pwned"_s).toString(), u"undefined"_s);
    QCOMPARE(m_window->page()->url().toString(), trialItemUrl);
    if (!downloaded.isEmpty()) {
        // Exactly one request: the resolved page was fetched once and no more.
        QCOMPARE(requestsFor(downloaded), 1);
        return;
    }
    // Any request to another URL fails the test and names that URL.
    for (const HttpRequest &request : proxy().requests()) // the trial page (and its icon) alone
        QVERIFY2(request.url == QUrl(trialItemUrl) || request.url.path() == u"/favicon.ico"_s,
                 qPrintable(request.url.toString()));
}

// Rows grow the trial page three ways: filler bytes, nesting depth around the question, and the
// number of links.
void HostileServersTest::largeTrialPages_data()
{
    QTest::addColumn<int>("fillerBytes");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("links");

    QTest::newRow("5 MB") << 5 * 1024 * 1024 << 10 << 100;
    QTest::newRow("nested 200 deep") << 100 * 1024 << 200 << 100;
    QTest::newRow("20000 links") << 100 * 1024 << 10 << 20000;
}

void HostileServersTest::largeTrialPages()
{
    QFETCH(int, fillerBytes);
    QFETCH(int, depth);
    QFETCH(int, links);

    QString filler;
    const QString paragraph = u"<p>试用中心的商品描述，与问题无关的文字。</p>\n"_s;
    // QString::size counts UTF-16 units of two bytes each, so the loop stops once the filler
    // reaches fillerBytes; for 5 MB that is 2,621,440 units, rounded up to whole paragraphs.
    while (filler.size() * 2 < fillerBytes)
        filler += paragraph;
    QString linkList;
    for (int i = 0; i < links; ++i)
        linkList += u"<a href=\"/list.htm?page="_s + QString::number(i) + u"\">第"_s + QString::number(i) +
                    u"页</a>"_s;
    // The question sits inside depth opening divs whose closing tags come after the link list, so
    // the links are nested as deeply too.
    const QString question = QString(u"<div>"_s).repeated(depth) + brandQuestion();
    const QString page =
        trialPage(filler + question, {productUrl}, linkList + QString(u"</div>"_s).repeated(depth));

    servePage(productUrl, productPage(brandValue));
    servePage(trialItemUrl, page);
    // Allows 60000 ms for these large pages to load.
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl), 60000));
    runPass();
    QCOMPARE(m_window->Text1->text(), u"长春"_s);
}

QUILLORY_BROWSER_TEST_MAIN(HostileServersTest, TrialSiteFixture::startProxy)
#include "tst_hostile_servers.moc"
