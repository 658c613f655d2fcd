// The answering pass on a fake pane, a fake product source and a fake clock: its order of calls, the
// passes put off behind it, the cancel, the field's write rule, a page that does not answer, and the
// read at the page's load that the first pass joins.

#include "answer/answeringpass.h"
#include "answer/attributelookup.h"
#include "answer/productpages.h"
#include "answer/trialsite.h"
#include "eventwait.h"
#include "fakepane.h"
#include "fakeproductsource.h"

#include <QSignalSpy>
#include <QTest>

using namespace Quillory;
using namespace Quillory::Testing;
using namespace Qt::StringLiterals;

namespace {

const QString itemUrl = u"http://try.taobao.com/item.htm?id=1"_s;
const QString productUrl = u"http://item.taobao.com/item.htm?id=2"_s;
const QString question =
    u"<BODY>属性描述：请问该商品的<EM>品牌</EM>是什么？<A href=\"x\">找答案</A></BODY>"_s;
const QString productPage =
    u"<ul class=\"attributes-list\"><li title=\"y\">品牌:&nbsp;&#38271;&#26149;</li></ul>描述加载中"_s;

// A trial item page with the brand question and its link, as the page would give it: each fresh read
// a new generation; "kept" when a read names the generation the pane has been asked to keep.
class TrialPage
{
public:
    explicit TrialPage(FakePane &pane) : m_pane(pane)
    {
        pane.url = itemUrl;
        pane.reader = [this](const PageReadRequest &request) {
            return read(request);
        };
    }

    bool answers = true; // false: the page never answers (it was stopped first)

private:
    PageSnapshot read(const PageReadRequest &request)
    {
        PageSnapshot page;
        if (!answers) {
            page.notResponding = true;
            return page;
        }
        const quint64 kept = keptGeneration();
        if (!request.part) { // the question ahead's probe: nothing quiet enough to read ahead
            page.hasDocument = true;
            page.documentToken = u"d"_s;
            page.reply = PageProbe{kept, 0};
            return page;
        }
        const QList<PageLink> links{PageLink{u"找答案"_s, productUrl}};
        if (request.kept && request.kept->generation == kept && kept != 0) {
            page.hasDocument = true;
            page.documentToken = u"d"_s;
            page.links = links;
            page.reply = ReadStillKept();
            return page;
        }
        return markupRead(question, ++m_generation, links);
    }

    // The generation of the last read the pane was asked to keep (the fake keeps every one).
    quint64 keptGeneration() const
    {
        for (auto call = m_pane.calls.crbegin(); call != m_pane.calls.crend(); ++call) {
            if (call->startsWith(u"keep "_s))
                return call->mid(5).toULongLong();
        }
        return 0;
    }

    FakePane &m_pane;
    quint64 m_generation = 0;
};

// Runs the event loop until `holds` does (the fakes answer on it).
template <typename Condition> bool waitFor(Condition holds)
{
    return QTest::qWaitFor(holds, eventCeilingMs);
}

QStringList withoutProbes(const QStringList &calls)
{
    QStringList kept = calls;
    kept.removeAll(u"probe"_s);
    return kept;
}

} // namespace

class AnsweringPassTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writeRuleFollowsWhoAsked_data();
    void writeRuleFollowsWhoAsked();
    void requestsDuringAPassMakeOneMore();
    void cancelWhileWaitingForTheProductPage();
    void pageThatNeverAnswersEndsThePass();
    void firstPassJoinsTheReadAtLoad();
    void readAtLoadNotAnsweredEndsTheJoinedPass();
    void freshReadIsKeptAfterTheWrite();

private:
    std::optional<PassReport> waitForReport(qsizetype count = 1);

    std::unique_ptr<FakePane> m_pane;
    std::unique_ptr<TrialPage> m_page;
    std::unique_ptr<FakeProductSource> m_source;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<ProductPages> m_productPages;
    std::unique_ptr<AnsweringPass> m_pass;
    std::unique_ptr<QSignalSpy> m_reported;
};

void AnsweringPassTest::init()
{
    m_pane = std::make_unique<FakePane>();
    m_page = std::make_unique<TrialPage>(*m_pane);
    m_source = std::make_unique<FakeProductSource>();
    m_clock = std::make_unique<FakeClock>();
    m_productPages = std::make_unique<ProductPages>(*m_source, *m_clock, std::chrono::seconds(60));
    m_pass = std::make_unique<AnsweringPass>(*m_pane, *m_productPages);
    m_reported = std::make_unique<QSignalSpy>(m_pass.get(), &AnsweringPass::reported);
}

void AnsweringPassTest::cleanup()
{
    m_reported.reset();
    m_pass.reset();
    m_productPages.reset();
    m_source.reset();
    m_page.reset();
    m_pane.reset();
}

std::optional<PassReport> AnsweringPassTest::waitForReport(qsizetype count)
{
    if (!waitFor([&] { return m_reported->size() >= count; }))
        return std::nullopt;
    return m_reported->at(count - 1).first().value<PassReport>();
}

void AnsweringPassTest::writeRuleFollowsWhoAsked_data()
{
    QTest::addColumn<PassTrigger>("trigger");
    QTest::addColumn<QString>("write");

    QTest::newRow("the user") << PassTrigger::User << u"write J_AnswerInput=长春 always"_s;
    QTest::newRow("the timer") << PassTrigger::Timer << u"write J_AnswerInput=长春 keep edit"_s;
}

// Read, download, write, then the fresh read handed over to be kept; the timer's pass leaves what the
// user typed into the field.
void AnsweringPassTest::writeRuleFollowsWhoAsked()
{
    QFETCH(PassTrigger, trigger);
    QFETCH(QString, write);

    m_pass->request(trigger);
    QVERIFY(waitFor([&] { return m_source->fetches().size() == 1; }));
    QCOMPARE(m_source->fetches().first()->request.userActivated, trigger == PassTrigger::User);
    m_source->answer(0, productPage);
    const std::optional<PassReport> report = waitForReport();
    QVERIFY(report);
    QCOMPARE(report->answer, u"长春"_s);
    QCOMPARE(report->field, FieldWrite::Written);
    QCOMPARE(withoutProbes(m_pane->calls), (QStringList{u"read"_s, write, u"keep 1"_s}));
}

// One pass at a time: the requests that come while one runs make exactly one more, the user's if the
// user asked among them; it finds the question kept and the product page downloaded.
void AnsweringPassTest::requestsDuringAPassMakeOneMore()
{
    m_pass->request(PassTrigger::Timer);
    QVERIFY(waitFor([&] { return m_pass->isWaiting(); }));
    m_pass->request(PassTrigger::Timer);
    m_pass->request(PassTrigger::User);
    m_pass->request(PassTrigger::Timer);
    m_source->answer(0, productPage);
    const std::optional<PassReport> second = waitForReport(2);
    QVERIFY(second);
    QCOMPARE(second->pageRead, PageRead::Kept);
    QVERIFY(second->download);
    QCOMPARE(second->download->origin, ProductPages::Origin::Kept);
    QCOMPARE(withoutProbes(m_pane->calls),
             (QStringList{u"read"_s, u"write J_AnswerInput=长春 keep edit"_s, u"keep 1"_s, u"read"_s,
                          u"write J_AnswerInput=长春 always"_s}));
    // Nothing else was put off: a later event finds no third pass.
    QVERIFY(waitFor([&] { return !m_pass->isRunning(); }));
    QCoreApplication::processEvents();
    QCOMPARE(m_reported->size(), 2);
    QCOMPARE(m_source->fetches().size(), 1);
}

// A pass waiting for its product page stops at once: nothing written, the pass put off behind it
// forgotten, and the page's late answer goes to nobody.
void AnsweringPassTest::cancelWhileWaitingForTheProductPage()
{
    m_pass->request();
    QVERIFY(waitFor([&] { return m_pass->isWaiting(); }));
    m_pass->request();
    m_pass->cancel();
    QCOMPARE(m_reported->size(), 1);
    QVERIFY(m_reported->first().first().value<PassReport>().cancelled);
    QVERIFY(!m_pass->isRunning());
    m_source->answer(0, productPage);
    QCoreApplication::processEvents();
    QCOMPARE(m_reported->size(), 1);
    QCOMPARE(withoutProbes(m_pane->calls), (QStringList{u"read"_s, u"keep 1"_s}));
}

// A page stopped (or left) before it answered the read gives no question: nothing is downloaded or
// written, and the pass says so.
void AnsweringPassTest::pageThatNeverAnswersEndsThePass()
{
    m_page->answers = false;
    m_pass->request();
    const std::optional<PassReport> report = waitForReport();
    QVERIFY(report);
    QVERIFY(report->pageNotResponding);
    QVERIFY(m_source->fetches().isEmpty());
    QCOMPARE(withoutProbes(m_pane->calls), QStringList{u"read"_s});
}

// At the load of a trial page the question and its link are read at once: the product page is
// downloaded early, and the read is kept. A pass that comes while that read is under way sends no read
// of its own until it is back, and then finds it kept.
void AnsweringPassTest::firstPassJoinsTheReadAtLoad()
{
    m_pane->holding = true;
    m_pass->pageLoaded();
    QCOMPARE(m_pane->calls, QStringList{u"read"_s});
    QVERIFY(m_pane->reads.first().withLinks);
    m_pass->request();
    QCOMPARE(m_pane->calls, QStringList{u"read"_s});
    m_pane->holding = false;
    m_pane->release();
    QVERIFY(waitFor([&] { return m_source->fetches().size() == 1; }));
    m_source->answer(0, productPage);
    const std::optional<PassReport> report = waitForReport();
    QVERIFY(report);
    QCOMPARE(report->pageRead, PageRead::Kept);
    QVERIFY(report->download);
    QCOMPARE(report->download->origin, ProductPages::Origin::Early);
    QCOMPARE(m_source->fetches().size(), 1);
    QVERIFY(!m_source->fetches().first()->request.userActivated);
    const QList<PageReadRequest> reads = m_pane->reads;
    QVERIFY(reads.last().kept.has_value());
    QCOMPARE(reads.last().kept->generation, quint64(1));
}

// The read at the load never answered (the page was stopped first): the pass that joined it ends as
// its own read would have, without a read of its own.
void AnsweringPassTest::readAtLoadNotAnsweredEndsTheJoinedPass()
{
    m_page->answers = false;
    m_pane->holding = true;
    m_pass->pageLoaded();
    m_pass->request();
    m_pane->release();
    const std::optional<PassReport> report = waitForReport();
    QVERIFY(report);
    QVERIFY(report->pageNotResponding);
    QCOMPARE(withoutProbes(m_pane->calls), QStringList{u"read"_s});
    QVERIFY(!m_pass->isRunning());
}

// The field write goes to the page before the fresh read is handed over to be kept: the page runs its
// calls in order, so the answer does not wait behind the keeping. A read that comes back to be kept
// after a newer one of the same document never replaces it.
void AnsweringPassTest::freshReadIsKeptAfterTheWrite()
{
    m_pane->url = u"http://try.taobao.com/item.htm?id=1"_s;
    m_pane->reader = [generation = quint64(0)](const PageReadRequest &request) mutable {
        if (!request.part)
            return PageSnapshot();
        return markupRead(u"<BODY>属性描述：请问<EM>品牌</EM>是什么？找答案</BODY>"_s, ++generation);
    };
    m_pass->request();
    QVERIFY(waitForReport());
    QCOMPARE(withoutProbes(m_pane->calls),
             (QStringList{u"read"_s, u"write J_AnswerInput="_s + LookupText::noTable + u" always"_s,
                          u"keep 1"_s}));
    QCOMPARE(m_pass->questionAhead().keptCut().answerText, u"品牌"_s);

    m_pass->request(); // not kept by this page's word: the page is asked for the read it keeps
    QVERIFY(waitForReport(2));
    QCOMPARE(withoutProbes(m_pane->calls).mid(3).first(), u"read"_s);
    QCOMPARE(withoutProbes(m_pane->calls).last(), u"keep 2"_s);

    QuestionCut older;
    older.answerText = u"颜色"_s;
    QuestionAhead::FreshRead stale{ReadToKeep{KeptRead{u"d"_s, 1}, {}, QString()}, older};
    const qsizetype calls = m_pane->calls.size();
    m_pass->questionAhead().keep(stale);
    QCOMPARE(m_pane->calls.size(), calls);
    QCOMPARE(m_pass->questionAhead().keptRead()->generation, quint64(2));
    QCOMPARE(m_pass->questionAhead().keptCut().answerText, u"品牌"_s);
}

QTEST_GUILESS_MAIN(AnsweringPassTest)
#include "tst_answeringpass.moc"
