#include "answer/answeringpass.h"
#include "answer/passrules.h"
#include "app/browser/browserpage.h"
#include "app/window/form1.h"
#include "browsertest.h"
#include "pagetext/text/documenttext.h"
#include "trialsitefixture.h"

#include <QSignalSpy>

#include <optional>

using namespace Qt::StringLiterals;
using namespace Quillory;
using namespace Quillory::Testing;
using namespace Quillory::Testing::TrialSiteFixture;

// The question cut while the trial page sits idle, and what the page keeps of it as it changes.
class QuestionAheadTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keptQuestionAnswersAsAFreshRead_data();
    void keptQuestionAnswersAsAFreshRead();
    void pageTickingAllAlongKeepsItsQuestion();
    void sectionCutsAsTheWholeText_data();
    void sectionCutsAsTheWholeText();

private:
    QVariant inPage(const QString &source) { return evaluateInPage(*m_window->page(), source); }
    void openTrialPage(const QString &url, const QString &html)
    {
        servePage(url, html);
        QVERIFY(loadAndWait(*m_window->page(), QUrl(url)));
    }

    std::unique_ptr<Form1> m_window;
};

void QuestionAheadTest::init()
{
    clearPages();
    m_window = std::make_unique<Form1>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void QuestionAheadTest::cleanup()
{
    m_window.reset();
}

void QuestionAheadTest::keptQuestionAnswersAsAFreshRead_data()
{
    QTest::addColumn<QString>("change"); // made in the page just before the key
    // How the pass may read: "kept" (the question cut ahead), "carried" (the engine's markup of the read
    // ahead with the changed elements written anew) or "fresh".
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("attribute");

    QTest::newRow("nothing changed") << QString() << u"kept"_s << u"品牌"_s;
    QTest::newRow("a countdown rewrites its text node")
        << u"document.getElementById('countdown').firstChild.data = '00:09:58'"_s << u"kept"_s << u"品牌"_s;
    QTest::newRow("a countdown replaces its text")
        << u"document.getElementById('countdown').textContent = '00:09:57'"_s << u"kept"_s << u"品牌"_s;
    QTest::newRow("a banner changes its class")
        << u"document.getElementById('banner').className = 'banner on'"_s << u"kept"_s << u"品牌"_s;
    QTest::newRow("text forms the question marker across two text nodes")
        << u"document.getElementById('split').appendChild(document.createTextNode('描述'))"_s << u"carried"_s
        << u"品牌"_s;
    QTest::newRow("text forms the question marker across two text nodes, with an attribute after it")
        << u"const s = document.getElementById('split'); s.appendChild(document.createTextNode('描述')); "
           u"s.appendChild(document.createElement('em')).textContent = '颜色'"_s
        << u"carried"_s << u"颜色"_s;
    QTest::newRow("the link text written into a far-away node, before the question")
        << u"document.getElementById('countdown').firstChild.data = '找答案'"_s << u"carried"_s << QString();
    QTest::newRow("an attribute holding markers")
        << u"document.getElementById('banner').title = '<EM>尺寸</EM>'"_s << u"carried"_s << u"品牌"_s;
    QTest::newRow("an attribute before the question holding all markers")
        << u"document.getElementById('banner').title = '属性描述<EM>尺寸</EM>'"_s << u"carried"_s
        << u"尺寸"_s;
    QTest::newRow("the question's own text changed")
        << u"document.querySelector('.question em.c').lastChild.firstChild.firstChild.data = '颜色'"_s
        << u"carried"_s << u"颜色"_s;
    QTest::newRow("the head taken out") << u"document.head.remove()"_s << u"fresh"_s << u"品牌"_s;
    QTest::newRow("the body replaced by a text node")
        << u"document.body.replaceWith('属性描述：请问颜色找答案')"_s << u"fresh"_s
        << u"属性描述：请问颜色"_s;
    QTest::newRow("a class changed on an em element around the attribute")
        << u"document.querySelector('.question em.c').className = 'd'"_s << u"kept"_s << u"品牌"_s;
    QTest::newRow("the last attribute taken from an em element around the attribute")
        << u"document.querySelector('.question em.c').removeAttribute('class')"_s << u"carried"_s
        << u"该商品的<EM class=\"s\"><EM>品牌"_s;
    QTest::newRow("the last attribute taken from an SVG element named EM around the attribute")
        << u"document.querySelector('.question [class=s]').removeAttribute('class')"_s << u"carried"_s
        << u"<EM>品牌"_s;
    // Changes the observer may not hear of as they are made: in a tree the document no longer holds, once
    // its removal was reported; through the element's style; through an SVG element's animated value.
    QTest::newRow("the question taken out, changed while out, put back")
        << u"window.q = document.querySelector('.question'); window.at = q.nextSibling; q.remove()||"
           u"q.querySelector('em.c').lastChild.firstChild.firstChild.data = '颜色'; at.parentNode.insertBefore(q, at)"_s
        << u"carried"_s << u"颜色"_s;
    QTest::newRow("markers in a style set through the element's style")
        << u"document.getElementById('banner').style.setProperty('--x', '\"属性描述<EM>尺寸</EM>\"')"_s
        << u"carried"_s << u"尺寸"_s;
    QTest::newRow("markers in an SVG link's target set through its animated value")
        << u"window.l = document.getElementById('banner').appendChild(document.createElementNS("
           u"'http://www.w3.org/2000/svg', 'svg')).appendChild(document.createElementNS("
           u"'http://www.w3.org/2000/svg', 'a')); l.setAttribute('href', 'x')||"
           u"l.href.baseVal = '属性描述<EM>尺寸</EM>'"_s
        << u"carried"_s << u"尺寸"_s;
    QTest::newRow("an element added far away")
        << u"document.body.appendChild(document.createElement('p')).textContent = 'x'"_s << u"carried"_s
        << u"品牌"_s;
}

// A pass that takes the question cut ahead of the key never answers otherwise than a fresh read would,
// however the page changed just before the key.
void QuestionAheadTest::keptQuestionAnswersAsAFreshRead()
{
    QFETCH(QString, change);
    QFETCH(QString, read);
    QFETCH(QString, attribute);

    servePage(productUrl, productPage(u"&nbsp;&#38271;&#26149;"_s));
    QSignalSpy keptReads(&m_window->answeringPass()->questionAhead(), &QuestionAhead::readKept);
    // The attribute stands inside an em element with a class and, inside that, an SVG element named EM
    // with a class (put there by the page's script: the parser makes no such element).
    const QString question = u"属性描述：请问<em class=\"c\">该商品的<em>品牌</em></em>是什么？"_s;
    const QString wrap = u"<script>const inner = document.querySelector('.question em em');"
                         u"const svg = document.createElementNS('http://www.w3.org/2000/svg', 'EM');"
                         u"svg.setAttribute('class', 's'); inner.replaceWith(svg); svg.appendChild(inner);"
                         u"</script>"_s;
    openTrialPage(trialItemUrl, u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                                u"<p id=\"banner\" class=\"banner\">新品</p><b id=\"countdown\">00:09:59</b>"
                                u"<b id=\"split\">属性</b>"_s +
                                    trialPage(question, {productUrl}, wrap).section(u"<body>"_s, 1));
    QUILLORY_TRY_VERIFY_WITH_TIMEOUT(keptReads.contains(QVariantList{true}), 10000);

    std::optional<PassReport> report;
    connect(m_window->answeringPass(), &AnsweringPass::reported, this,
            [&](const PassReport &passReport) { report = passReport; });
    // Each part of the change ("||" between them) runs as a task of its own, its changes reported before
    // the next one runs.
    for (const QString &part : change.split(u"||"_s, Qt::SkipEmptyParts))
        inPage(part);
    m_window->answeringPass()->request();
    QUILLORY_TRY_VERIFY_WITH_TIMEOUT(report.has_value(), 10000);
    const bool carried =
        report->pageRead == PageRead::SectionCarried || report->pageRead == PageRead::ScanCarried;
    QCOMPARE(report->pageRead == PageRead::Kept ? u"kept"_s : carried ? u"carried"_s : u"fresh"_s, read);
    QCOMPARE(report->attribute, attribute);

    // A read of the page as it is now, every piece but the names written by the engine, cuts the same.
    std::optional<QString> fresh;
    PageReadRequest request;
    request.part = ElementPart::InnerHtml;
    request.scope = ElementScope::RootOnly;
    m_window->page()->setPiecesOnly(true);
    readDocumentText(*m_window->page(), request, this, [&](const PageSnapshot &, const QString &text) {
        fresh = cutQuestion(text).answerText;
    });
    QUILLORY_TRY_VERIFY(fresh.has_value());
    m_window->page()->setPiecesOnly(false);
    QCOMPARE(*fresh, report->attribute);
}

// A countdown that ticks from the start, faster than a read and the window's word on it: the changes
// made between the two are judged when the word comes, and the question is kept all the same.
void QuestionAheadTest::pageTickingAllAlongKeepsItsQuestion()
{
    servePage(productUrl, productPage(u"&nbsp;&#38271;&#26149;"_s));
    QSignalSpy keptReads(&m_window->answeringPass()->questionAhead(), &QuestionAhead::readKept);
    openTrialPage(
        trialItemUrl,
        trialPage(brandQuestion(), {productUrl},
                  u"<b id=\"countdown\">0</b><script>const c = document.getElementById('countdown');"
                  u"let n = 0; setInterval(() => { c.firstChild.data = String(++n); }, 2);</script>"_s));
    QUILLORY_TRY_VERIFY_WITH_TIMEOUT(keptReads.contains(QVariantList{true}), 10000);

    std::optional<PassReport> report;
    connect(m_window->answeringPass(), &AnsweringPass::reported, this,
            [&](const PassReport &passReport) { report = passReport; });
    m_window->answeringPass()->request();
    QUILLORY_TRY_VERIFY_WITH_TIMEOUT(report.has_value(), 10000);
    QVERIFY(report->pageRead == PageRead::Kept);
    QCOMPARE(report->answer, u"长春"_s);
}

void QuestionAheadTest::sectionCutsAsTheWholeText_data()
{
    QTest::addColumn<QString>("page"); // in the body, before the question; a script runs at its end
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("held"); // the names are matched in the element holding the section alone
    QTest::addColumn<QString>("attribute");

    QTest::newRow("the question and its link") << QString() << QString() << true << u"品牌"_s;
    QTest::newRow("the question's block also in a comment before it: the body holds it once")
        << u"<!--<div class=\"question\">属性描述：<em>颜色</em> <a href=\"x\">找答案</a> </div>-->"_s
        << QString() << true << u"属性描述：<em>颜色</em> <a href=\"x\">"_s;
    QTest::newRow("a lone surrogate in the attribute, set by script")
        << QString() << u"document.querySelector('.question em').firstChild.data = '品\\uD800牌'"_s << true
        << u"品"_s + QChar(0xD800) + u"牌"_s;
    QTest::newRow("an element with a prefix elsewhere")
        << QString()
        << u"document.body.appendChild(document.createElementNS('http://www.w3.org/1999/xhtml', "
           u"'x:p')).textContent = '找答案'"_s
        << false << u"品牌"_s;
    QTest::newRow("an element with a prefix that came and went")
        << QString()
        << u"document.body.appendChild(document.createElementNS('http://www.w3.org/1999/xhtml', "
           u"'x:p')).remove()"_s
        << true << u"品牌"_s;
    // The engine writes the local name alone: the link text is in the document text before the question.
    QTest::newRow("the link text as the prefix of an element brought in inside a tree built apart")
        << QString()
        << u"const d = document.createElement('div'); d.appendChild(document.createElement('i')).appendChild("
           u"document.createElementNS('http://www.w3.org/1999/xhtml', '找答案:b')); document.body.prepend(d)"_s
        << false << QString();
    QTest::newRow("an element with a prefix inside a template")
        << QString()
        << u"const t = document.createElement('template'); document.body.appendChild(t); "
           u"t.content.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 's:em'))"_s
        << false << u"品牌"_s;
    QTest::newRow("the link text first in a script before the question: the body holds the section")
        << u"<script>const hint = '找答案';</script>"_s << QString() << true << QString();
    // Past the parser's depth limit (512), an element's elements become its siblings: the question's
    // text stays in its block, its attribute and link follow it.
    QTest::newRow("the question past the parser's depth")
        << QString(u"<div>"_s).repeated(600) + u"<p>试用中心的商品描述</p>"_s << QString() << true
        << u"品牌"_s;
    QTest::newRow("the question's elements siblings of its text, with texts to escape between them")
        << QString()
        << u"const q = document.querySelector('.question'); "
           u"q.after(q.querySelector('em'), '\u00a0&<是什么？', q.querySelector('a'))"_s
        << true << u"品牌"_s;
    QTest::newRow("the question's elements siblings of its text, a comment between them")
        << QString()
        << u"const q = document.querySelector('.question'); "
           u"q.after(q.querySelector('em'), document.createComment('<em>颜色</em>'), q.querySelector('a'))"_s
        << true << u"品牌"_s;
    // The engine writes nothing of a void element's children: the block it holds must not be pinned to
    // the same markup in a comment.
    QTest::newRow("the question's block inside a void element, its markup in a comment before it")
        << u"<!--<div>属性描述：<em>颜色</em><a href=\"x\">找答案</a></div>--><br>"_s
        << u"const d = document.createElement('div'); d.innerHTML = '属性描述：<em>颜色</em><a "
           u"href=\"x\">找答案</a>'; "
           u"document.querySelector('br').appendChild(d)"_s
        << false << u"属性描述：<em>颜色</em><a href=\"x\">"_s;
    QTest::newRow("the link text inside the name of the element around the link")
        << QString()
        << u"const a = document.querySelector('.question a'); const w = document.createElement('b找答案x'); "
           u"a.replaceWith(w); w.appendChild(a)"_s
        << false << u"品牌"_s;
}

// The read a pass makes (the question's section, where that is exact) cuts as a read of the whole
// text, however the page is made, and says which way it went.
void QuestionAheadTest::sectionCutsAsTheWholeText()
{
    QFETCH(QString, page);
    QFETCH(QString, script);
    QFETCH(bool, held);
    QFETCH(QString, attribute);

    QString html = trialPage(brandQuestion());
    html.replace(u"<body>"_s, u"<body>"_s + page);
    openTrialPage(trialItemUrl, html);
    if (!script.isEmpty())
        inPage(script);
    const auto cutOf = [this](bool section) {
        std::optional<std::pair<PageSnapshot, QuestionCut>> result;
        PageReadRequest read;
        read.part = ElementPart::InnerHtml;
        read.scope = ElementScope::RootOnly;
        if (section)
            read.section = questionSection();
        readDocumentText(*m_window->page(), read, this,
                         [&](const PageSnapshot &snapshot, const QString &text) {
                             result = {snapshot, cutQuestion(text)};
                         });
        (void)waitFor([&] { return result.has_value(); }, eventCeilingMs);
        return result;
    };
    const auto section = cutOf(true);
    const auto whole = cutOf(false);
    QVERIFY(section && whole && section->first.markup() && whole->first.markup());
    const auto &[sectionPage, sectionCut] = *section;
    const auto &[wholePage, wholeCut] = *whole;
    QCOMPARE(sectionPage.markup()->route == MarkupRoute::Section, held);
    QCOMPARE(sectionCut.needsLookup, wholeCut.needsLookup);
    QCOMPARE(sectionCut.answerText, wholeCut.answerText);
    QCOMPARE(wholeCut.answerText, attribute);
}

QUILLORY_BROWSER_TEST_MAIN(QuestionAheadTest, TrialSiteFixture::startProxy)
#include "tst_questionahead.moc"
