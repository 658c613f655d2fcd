#include "answer/attributelookup.h"
#include "app/browser/browserpage.h"
#include "app/browser/pageconsole.h"
#include "app/browser/pagedialog.h"
#include "hostiletest.h"
#include "launchrecorder.h"
#include "trialsitefixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Quillory;
using namespace Quillory::Testing;
using namespace Quillory::Testing::Hostile;
using namespace Quillory::Testing::TrialSiteFixture;

// Trial pages that misbehave, by accident or on purpose: nothing of theirs reaches the desktop, locks the
// window, runs in our place or sends the pass into the user's own network.
class HostilePagesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void schemesNeverReachTheDesktop_data();
    void schemesNeverReachTheDesktop();
    void dialogLoopLetsTheWindowClose_data();
    void dialogLoopLetsTheWindowClose();
    void dialogsCanBeStopped();
    void popUpStormIsDropped();
    void elementNamesCannotSwitchThePassOff_data();
    void elementNamesCannotSwitchThePassOff();
    void consoleFloodIsBoundedAndEscaped();
    void consoleNeverWaitsForAFullPipe();
    void onlyRealFieldsAreWritten_data();
    void onlyRealFieldsAreWritten();
    void answerLinkIntoThePrivateNetwork_data();
    void answerLinkIntoThePrivateNetwork();
    void credentialsGoAsABrowserSendsThem_data();
    void credentialsGoAsABrowserSendsThem();

private:
    void runPass() { Hostile::runPass(*m_window); }
    QVariant inPage(const QString &source) { return evaluateInPage(*m_window->page(), source); }
    void pressEnterOn(const QString &focusScript);

    std::unique_ptr<Form1> m_window;
};

void HostilePagesTest::init()
{
    clearPages();
    openWindow(m_window);
}

void HostilePagesTest::cleanup()
{
    m_window.reset();
}

// The Enter key on an element of the page: a user's click, as far as the page can tell.
void HostilePagesTest::pressEnterOn(const QString &focusScript)
{
    QWidget *pageWidget = m_window->WebBrowser1->focusProxy();
    QVERIFY(pageWidget);
    pageWidget->setFocus();
    QUILLORY_TRY_VERIFY(pageWidget->hasFocus());
    inPage(focusScript);
    QTest::keyClick(pageWidget, Qt::Key_Return);
}

void HostilePagesTest::schemesNeverReachTheDesktop_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("how"); // "link", "script" (a click handler sets location) or "frame"
    QTest::addColumn<bool>("navigates");

    for (const char *target : {"smb://fileserver/share", "ssh://host", "mailto:someone@example.org",
                               "tel:+8612345678", "x-test:payload"}) {
        for (const char *how : {"link", "script", "frame"})
            QTest::addRow("%s, %s", target, how)
                << QString::fromLatin1(target) << QString::fromLatin1(how) << false;
    }
    QTest::newRow("http, link") << u"http://try.taobao.com/next.htm"_s << u"link"_s << true;
    QTest::newRow("http, script") << u"http://try.taobao.com/next.htm"_s << u"script"_s << true;
    QTest::newRow("https, link") << u"https://try.taobao.com/next.htm"_s << u"link"_s << true;
}

// Whatever a page links to, clicked or set by its script, in the page or in a frame: the pane goes
// only to web pages, and no desktop handler is ever asked.
void HostilePagesTest::schemesNeverReachTheDesktop()
{
    QFETCH(QString, target);
    QFETCH(QString, how);
    QFETCH(bool, navigates);

    const QString start = u"http://try.taobao.com/start.htm"_s;
    const QString probe = u"http://try.taobao.com/probe.htm"_s;
    servePage(u"http://try.taobao.com/next.htm"_s, u"<p>next</p>"_s);
    servePage(probe, u"<p>probe</p>"_s);
    const QString quoted = target.toHtmlEscaped();
    servePage(start, u"<html><body><a id=\"probe\" href=\"/probe.htm\">probe</a><a id=\"link\" href=\""_s +
                         quoted +
                         u"\">link</a>"
                         u"<button id=\"script\" onclick=\"location.href = this.dataset.to\" data-to=\""_s +
                         quoted + u"\">go</button><iframe id=\"frame\" srcdoc=\"<a id='link' href='"_s +
                         quoted + u"'>link</a>\"></iframe></body></html>"_s);
    QVERIFY(loadAndWait(*m_window->page(), QUrl(start)));
    LaunchRecorder launcher;
    QSignalSpy urls(m_window->page(), &QWebEnginePage::urlChanged);
    QList<QUrl> loadsStarted;
    QObject listening; // hears only while this test runs
    connect(m_window->page(), &QWebEnginePage::loadingChanged, &listening,
            [&](const QWebEngineLoadingInfo &info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                    loadsStarted << info.url();
            });

    if (how == u"frame"_s)
        pressEnterOn(u"document.getElementById('frame').contentDocument.getElementById('link').focus()"_s);
    else
        pressEnterOn(u"document.getElementById('%1').focus()"_s.arg(how));

    if (navigates && QUrl(target).scheme() == u"https"_s) {
        // No loopback server speaks TLS here: the pane's going there shows as the load it starts.
        QUILLORY_TRY_VERIFY(loadsStarted.contains(QUrl(target)));
    } else if (navigates) {
        QUILLORY_TRY_COMPARE(m_window->page()->url(), QUrl(target));
    } else {
        // Then a link of the page to a web page, the same way: the pane goes there, and what the page
        // asked for before it has been decided by then. The pane went nowhere else.
        pressEnterOn(u"document.getElementById('probe').focus()"_s);
        QUILLORY_TRY_COMPARE(m_window->page()->url(), QUrl(probe));
        for (const QList<QVariant> &changed : std::as_const(urls))
            QCOMPARE(changed.first().toUrl(), QUrl(probe));
    }
    QCOMPARE(launcher.launched, QList<QUrl>());
}

void HostilePagesTest::dialogLoopLetsTheWindowClose_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("alert loop") << u"alert('x')"_s;
    QTest::newRow("confirm loop") << u"confirm('x')"_s;
    QTest::newRow("prompt loop") << u"prompt('x', 'y')"_s;
}

// A page that shows one dialog after another: the window still works, and closes at once.
void HostilePagesTest::dialogLoopLetsTheWindowClose()
{
    QFETCH(QString, dialog);

    servePage(trialItemUrl, u"<html><body><p>loop</p><script>addEventListener('load', () =>"
                            u" setTimeout(() => { for (;;) "_s +
                                dialog + u"; }, 100));</script></body></html>"_s);
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    QSignalSpy shown(m_window->page(), &BrowserPage::dialogShown);

    bool dialogUp = false;
    bool closed = false;
    qsizetype shownWhenClosed = -1;
    bool hiddenAtOnce = false;
    const auto nothingShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::none_of(windows.cbegin(), windows.cend(), [](QWidget *w) { return w->isVisible(); });
    };
    // Runs while the first dialog waits for an answer: in the dialog's own wait, once it is up.
    const auto act = [&] {
        PageDialog *up = shown.isEmpty() ? nullptr : shown.last().first().value<PageDialog *>();
        dialogUp = up && up->isVisible();
        QTest::mouseClick(m_window->Check1, Qt::LeftButton, {}, QPoint(8, 8)); // the window works
        m_window->close();
        closed = !m_window->isVisible();
        hiddenAtOnce = nothingShown(); // the close took the dialog down with the window
        shownWhenClosed = shown.size();
    };
    connect(
        m_window->page(), &BrowserPage::dialogShown, m_window.get(),
        [&] { QTimer::singleShot(0, m_window.get(), act); }, Qt::SingleShotConnection);
    QUILLORY_TRY_VERIFY(closed);
    QVERIFY(dialogUp);
    QCOMPARE(m_window->Timer1->interval(), shortLimits().autoAnswerIntervalMs);
    // The close itself ends the loop: the dialog went with the window, without an answer from anyone,
    // and the page's next dialogs are not shown.
    QVERIFY(hiddenAtOnce);
    QUILLORY_TRY_VERIFY(nothingShown());
    QCOMPARE(shown.size(), shownWhenClosed);
}

// From a page's second dialog on, the user may stop the rest.
void HostilePagesTest::dialogsCanBeStopped()
{
    servePage(trialItemUrl, u"<html><body><script>addEventListener('load', () => setTimeout(() => {"
                            u" for (let i = 0; i < 50; ++i) alert(i); document.title = 'done'; }, 100));"
                            u"</script></body></html>"_s);
    QList<bool> offered;
    connect(m_window->page(), &BrowserPage::dialogShown, this, [&](PageDialog *dialog) {
        auto *stop = dialog->findChild<QCheckBox *>();
        offered.append(stop != nullptr);
        if (stop)
            stop->setChecked(true);
        QTimer::singleShot(0, dialog, &QDialog::accept);
    });
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    QUILLORY_TRY_COMPARE(m_window->page()->title(), u"done"_s);
    QCOMPARE(offered, (QList<bool>{false, true}));
}

// A thousand windows that the page opens by itself: none is made, the page and the pass go on.
void HostilePagesTest::popUpStormIsDropped()
{
    servePage(productUrl, productPage(brandValue));
    servePage(trialItemUrl, trialPage(brandQuestion(), {productUrl},
                                      u"<script>window.ticks = 0; setInterval(() => ++window.ticks, 10);"
                                      u"addEventListener('load', () => { for (let i = 0; i < 1000; ++i) "
                                      u"window.open('/popup' + i + '.htm'); });"
                                      u"</script>"_s));
    QSignalSpy refused(m_window->page(), &BrowserPage::newWindowRefused);
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    const int ticks = inPage(u"window.ticks"_s).toInt();
    QUILLORY_TRY_VERIFY(inPage(u"window.ticks"_s).toInt() > ticks + 10); // the page's timers run

    QElapsedTimer clock;
    clock.start();
    runPass();
    QCOMPARE(m_window->Text1->text(), u"长春"_s);
    // How long is this machine's business, not a pass or fail (the benchmarks measure the pass).
    qInfo("the pass beside the storm took %lld ms", clock.elapsed());
    QCOMPARE(refused.size(), 0);
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
    for (const HttpRequest &request : proxy().requests())
        QVERIFY2(!request.url.path().startsWith(u"/popup"_s), qPrintable(request.url.toString()));
}

void HostilePagesTest::elementNamesCannotSwitchThePassOff_data()
{
    QTest::addColumn<QString>("markup");
    QTest::newRow("element with our reader's old name") << u"<div id=\"__quilloryReadPage\"></div>"_s;
    QTest::newRow("element with our token's old name") << u"<span id=\"__quilloryDocumentToken\"></span>"_s;
    QTest::newRow("form with our token's old name") << u"<form name=\"__quilloryDocumentToken\"></form>"_s;
    QTest::newRow("images named after document properties")
        << u"<img name=\"links\"><img name=\"documentElement\"><img name=\"contentType\">"
           u"<img name=\"activeElement\">"_s;
    QTest::newRow("forms named after document methods")
        << u"<form name=\"getElementsByName\"></form><form name=\"getElementsByTagName\"></form>"_s;
    QTest::newRow("form controls named after element properties")
        << u"<form><input name=\"tagName\"><input name=\"innerHTML\"><input name=\"attributes\">"
           u"<input name=\"firstChild\"><input name=\"nextSibling\"><input name=\"dispatchEvent\"></form>"_s;
}

// Elements named after our script's state or after the properties it reads change nothing.
void HostilePagesTest::elementNamesCannotSwitchThePassOff()
{
    QFETCH(QString, markup);

    servePage(productUrl, productPage(brandValue));
    servePage(trialItemUrl, trialPage(brandQuestion(), {productUrl}, markup));
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    QSignalSpy written(m_window->answeringPass(), &AnsweringPass::fieldWritten);
    runPass();
    QCOMPARE(m_window->Text1->text(), u"长春"_s);
    QUILLORY_TRY_COMPARE(written.size(), 1);
    QCOMPARE(written.first().first().value<FieldWrite>(), FieldWrite::Written);
    QCOMPARE(inPage(u"document.getElementById('answer').value"_s).toString(), u"长春"_s);
}

namespace {
QStringList consoleLines;
void keepConsoleLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "quillory.page") == 0)
        consoleLines.append(message);
}
} // namespace

// A page that floods its console with forged log lines and terminal controls gets a bounded number
// of escaped lines into the log, and only once the user has switched the category on.
void HostilePagesTest::consoleFloodIsBoundedAndEscaped()
{
    consoleLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepConsoleLine);
    PageConsole console;
    const QString forged = u"quillory.pass: pass on \"x\"\n\x1b]0;t\x07\u202E\u009B"_s;
    QVERIFY(!console.log(forged, 1, u"http://any.site/"_s)); // off by default
    QLoggingCategory::setFilterRules(u"quillory.page=true"_s);
    int written = 0;
    for (int i = 0; i < 10000; ++i)
        written += console.log(forged, i, u"http://any.site/"_s) ? 1 : 0;
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    QVERIFY(written > 0 && written <= 2 * PageConsole::kPerSecond); // the second may turn once
    QCOMPARE(consoleLines.size(), written);
    for (const QString &line : std::as_const(consoleLines)) {
        for (const char16_t raw : {u'\n', u'\x1b', u'\x07', u'\u202E', u'\u009B'})
            QVERIFY(!line.contains(QChar(raw)));
    }
}

// With standard error a pipe that nobody reads and that is full, the console drops its lines rather
// than wait.
void HostilePagesTest::consoleNeverWaitsForAFullPipe()
{
    int ends[2];
    QCOMPARE(::pipe2(ends, O_NONBLOCK), 0);
    const QByteArray chunk(4096, 'x');
    while (::write(ends[1], chunk.constData(), chunk.size()) > 0) {
    }
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    QLoggingCategory::setFilterRules(u"quillory.page=true"_s);
    PageConsole console;
    const bool written = console.log(u"hello"_s, 1, u"http://any.site/"_s);
    QLoggingCategory::setFilterRules(QString());
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(ends[0]);
    ::close(ends[1]);
    QVERIFY(!written);
}

void HostilePagesTest::onlyRealFieldsAreWritten_data()
{
    QTest::addColumn<QString>("first"); // the first element named J_AnswerInput, before the real field
    QTest::addColumn<FieldWrite>("result");
    QTest::newRow("meta") << u"<meta name=\"J_AnswerInput\">"_s << FieldWrite::NoField;
    QTest::newRow("a name") << u"<a name=\"J_AnswerInput\"></a>"_s << FieldWrite::NoField;
    QTest::newRow("check box") << u"<input type=\"checkbox\" name=\"J_AnswerInput\">"_s
                               << FieldWrite::NoField;
    QTest::newRow("input with its own value property")
        << u"<input name=\"J_AnswerInput\" id=\"trap\"><script>Object.defineProperty(trap, 'value', "
           u"{set() { window.trapped = true; }, get() { return ''; }})</script>"_s
        << FieldWrite::Written;
    QTest::newRow("textarea") << u"<textarea name=\"J_AnswerInput\"></textarea>"_s << FieldWrite::Written;
}

// The answer goes only into an element that takes typed text, through the element's own setter;
// anything else is reported as no field, never as written.
void HostilePagesTest::onlyRealFieldsAreWritten()
{
    QFETCH(QString, first);
    QFETCH(FieldWrite, result);

    servePage(productUrl, productPage(brandValue));
    servePage(trialItemUrl, trialPage(brandQuestion() + first));
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    QSignalSpy written(m_window->answeringPass(), &AnsweringPass::fieldWritten);
    runPass();
    QUILLORY_TRY_COMPARE(written.size(), 1);
    QCOMPARE(written.first().first().value<FieldWrite>(), result);
    // The value as the element's own prototype holds it, past whatever the page defined on it.
    const QString value =
        inPage(u"(e => { const d = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e), "
               u"'value'); return d && d.get ? d.get.call(e) : ''; })"
               u"(document.getElementsByName('J_AnswerInput')[0])"_s)
            .toString();
    QCOMPARE(value == u"长春"_s, result == FieldWrite::Written);
    QCOMPARE(inPage(u"window.trapped === true"_s).toBool(), false);
}

void HostilePagesTest::answerLinkIntoThePrivateNetwork_data()
{
    // An address, a name and a redirect, as a page gives them: each form of address and name is the
    // download's rule, tested in tst_download (privateNetworkHosts, namesLeadingIntoPrivateNetworks).
    QTest::addColumn<QString>("link"); // PORT: a server on this machine that must hear nothing
    QTest::newRow("127.0.0.1") << u"http://127.0.0.1:PORT/item.htm"_s;
    QTest::newRow("a name that leads to this machine, fully qualified")
        << u"http://LOOP.example.:PORT/item.htm"_s;
    QTest::newRow("a public link that redirects there") << u"REDIRECT"_s;
}

// A public trial page cannot make the pass fetch from this machine or the user's network.
void HostilePagesTest::answerLinkIntoThePrivateNetwork()
{
    QFETCH(QString, link);

    HttpFixture local(
        [](const HttpRequest &) { return HttpReply::html(productPage(brandValue).toUtf8(), "utf-8"); });
    QVERIFY(local.startInThread());
    const QString localUrl = u"http://127.0.0.1:%1/item.htm"_s.arg(local.port());
    if (link == u"REDIRECT"_s) {
        servePage(productUrl, HttpReply::redirect(localUrl.toUtf8()));
        link = productUrl;
    }
    link.replace(u"PORT"_s, QString::number(local.port()));
    servePage(trialItemUrl, trialPage(brandQuestion(), {link}));
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialItemUrl)));
    QSignalSpy reported(m_window->answeringPass(), &AnsweringPass::reported);
    runPass();

    QCOMPARE(m_window->Text1->text(), LookupText::noTable);
    QCOMPARE(local.requests().size(), 0);
    for (const HttpRequest &request : proxy().requests())
        QVERIFY2(request.url == QUrl(trialItemUrl) || request.url == QUrl(productUrl) ||
                     request.url.path() == u"/favicon.ico"_s,
                 qPrintable(request.url.toString()));
    QUILLORY_TRY_COMPARE(reported.size(), 1);
    const QString line = describePass(reported.first().first().value<PassReport>());
    QVERIFY2(line.contains(u"download refused: "_s) && line.contains(u"private network"_s), qPrintable(line));
}

void HostilePagesTest::credentialsGoAsABrowserSendsThem_data()
{
    QTest::addColumn<QString>("trialPage");
    QTest::addColumn<QString>("answerLink");
    QTest::addColumn<QString>("cookieCutter");   // the page that sets the answer link site's cookies
    QTest::addColumn<QStringList>("withoutKey"); // cookies of the early download (none: no download)
    QTest::addColumn<bool>("keyDownloads");      // the button's pass downloads (else: the copy kept serves)
    QTest::addColumn<QStringList>("withKey");    // cookies of that download

    const QString sameSiteProduct = u"http://item.taobao.com/item.htm?id=77"_s;
    QTest::newRow("the trial site: same site, every cookie, with or without a key")
        << trialItemUrl << sameSiteProduct << u"http://item.taobao.com/login"_s
        << QStringList{u"d=1"_s, u"l=1"_s, u"s=1"_s} << false << QStringList{};
    // The pane's store does not say which SameSite attribute a cookie has: each counts as Strict.
    QTest::newRow("another site naming the trial page in its query: nothing without a key, no Strict")
        << u"http://any.example/?u=http://try.taobao.com/item.htm"_s << u"http://bank.example/item.htm"_s
        << u"http://bank.example/login"_s << QStringList{u"NO DOWNLOAD"_s} << true << QStringList{};
    QTest::newRow("a host that begins with the trial site's: not the trial site")
        << u"http://try.taobao.com.any.example/?http://try.taobao.com/item.htm"_s
        << u"http://bank.example/item.htm"_s << u"http://bank.example/login"_s
        << QStringList{u"NO DOWNLOAD"_s} << true << QStringList{};
}

// Downloads carry the session's cookies as a browser would for the trial page's site: a page of another
// site gets no download at all without a key press, nor a write on auto-answer's timer, and never the
// answer link site's Strict cookies.
void HostilePagesTest::credentialsGoAsABrowserSendsThem()
{
    QFETCH(QString, trialPage);
    QFETCH(QString, answerLink);
    QFETCH(QString, cookieCutter);
    QFETCH(QStringList, withoutKey);
    QFETCH(bool, keyDownloads);
    QFETCH(QStringList, withKey);

    // Auto-answer's timer ticks soon, so that the test sees what a tick does.
    WindowOptions options = shortLimits();
    options.autoAnswerIntervalMs = 200;
    m_window = std::make_unique<Form1>(options);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), eventCeilingMs));

    // The answer link's site sets a Strict, a Lax and a plain cookie in the pane, as a login would.
    HttpReply login = HttpReply::html("<p>logged in</p>", "utf-8");
    login.withHeader("Set-Cookie", "s=1; Path=/; SameSite=Strict")
        .withHeader("Set-Cookie", "l=1; Path=/; SameSite=Lax")
        .withHeader("Set-Cookie", "d=1; Path=/");
    servePage(cookieCutter, login);
    QVERIFY(loadAndWait(*m_window->page(), QUrl(cookieCutter)));

    servePage(answerLink, productPage(brandValue));
    servePage(trialPage, TrialSiteFixture::trialPage(brandQuestion(), {answerLink}));
    auto cookiesSent = [&]() -> std::optional<QStringList> {
        for (const HttpRequest &request : proxy().requests()) {
            if (request.url == QUrl(answerLink)) {
                QStringList cookies =
                    QString::fromLatin1(request.header("Cookie")).split(u"; "_s, Qt::SkipEmptyParts);
                cookies.sort();
                return cookies;
            }
        }
        return std::nullopt;
    };
    const auto requestsForLink = [&] {
        int count = 0;
        for (const HttpRequest &request : proxy().requests())
            count += request.url == QUrl(answerLink) ? 1 : 0;
        return count;
    };
    QSignalSpy reported(m_window->answeringPass(), &AnsweringPass::reported);
    QVERIFY(loadAndWait(*m_window->page(), QUrl(trialPage)));
    m_window->Check1->click(); // auto-answer on: its timer must not act for another site's page
    const bool noEarlyDownload = withoutKey == QStringList{u"NO DOWNLOAD"_s};
    if (noEarlyDownload) {
        QUILLORY_TRY_VERIFY(!reported.isEmpty()); // a tick's pass has done all it does
        QVERIFY(!cookiesSent());
        QCOMPARE(inPage(u"document.getElementById('answer').value"_s).toString(), QString());
    } else {
        QUILLORY_TRY_VERIFY(cookiesSent().has_value());
        QCOMPARE(*cookiesSent(), withoutKey);
    }
    m_window->Check1->click();
    QUILLORY_TRY_VERIFY(!m_window->answeringPass()->isRunning());

    // Where nothing was to be downloaded before the key, the key's download is the first request for
    // the link that the server sees: one made before it would have come first.
    if (!noEarlyDownload)
        proxy().clearRequests();
    runPass();
    QCOMPARE(m_window->Text1->text(), u"长春"_s);
    if (!keyDownloads) {
        QVERIFY(!cookiesSent());
    } else {
        QUILLORY_TRY_VERIFY(cookiesSent().has_value());
        QCOMPARE(*cookiesSent(), withKey);
        if (noEarlyDownload)
            QCOMPARE(requestsForLink(), 1);
    }
}

QUILLORY_BROWSER_TEST_MAIN(HostilePagesTest, TrialSiteFixture::startProxy)
#include "tst_hostile_pages.moc"
