/*
 * Holds the page's kept read against fresh reads in a real browser page: a seeded script, injected
 * once, rewrites and changes the document, and after each change the test reads through the kept
 * read, again with only the engine's pieces, and afresh both whole and by section. Every
 * disagreement becomes a message naming the seed, the step and the change labels since the read
 * last offered for keeping. The messages are collected so one run reports them all, and the single
 * test fails at the end if any exist. The profile, page and QuestionAhead are built once and
 * shared by every seed and step.
 */
#include "answer/passrules.h"
#include "answer/questionahead.h"
#include "app/browser/browserpage.h"
#include "browsertest.h"
#include "pagetext/text/documenttext.h"
#include "trialsitefixture.h"

#include <QWebEngineProfile>

using namespace Qt::StringLiterals;
using namespace Quillory;
using namespace Quillory::Testing;
using namespace Quillory::Testing::TrialSiteFixture;

namespace {

// The page's side of the fuzzer, run in the page's own script world: random documents written through
// document.open/write (sloppy markup: text and comments at the document, html, head and body level,
// em elements in HTML and foreign namespaces, elements named like the markers, templates, shadow hosts,
// attributes holding marker pieces), and random changes of every kind: child lists at every level (the
// document's and the root's own too), attributes added, changed and removed, character data, moves,
// markup set through innerHTML, document.open/write. Every choice comes from a seeded generator, so a
// seed and a step number name a case exactly.
const QString fuzzDriver = uR"JS((() => {
  if (window.__keptReadFuzz) return;
  let state = 1;
  const random = () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(random() * n);
  const pick = (list) => list[below(list.length)];
  const PIECES = ['属性描述', '属性', '描述', '找答案', '找', '答案', '<EM>', '</EM>', '<EM', 'EM>', 'EM', 'E', 'M', '<',
                  '>', '/', '品牌', '颜色', 'x', ' ', '&', '\u00a0', '"', 'em'];
  const text = () => {
    let t = '';
    for (let n = below(4); n > 0; --n) t += pick(PIECES);
    return t;
  };
  const escaped = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
  const question = () => pick(['属性描述：<em>品牌</em>？<a href="p">找答案</a>', '属性描述<EM>颜色</EM><a>找答案</a>',
                               '属性描述 <em title="' + escaped(text()) + '">尺寸</em> 找答案', '属性<b>描述</b><em>x</em>找答案',
                               '<em>品牌</em>属性描述<em>颜色</em>找答案', '属性描述<svg><em>y</em></svg>找答案', '属性描述 <em class="x"> <em>品牌</em> </em> 找答案',
                               '属性描述<b> <em title="t"> <em>品牌</em></em></b>找答案',
                               '<div>属性描述<em>品牌</em>？<a href="q">找答案</a></div>', '']);
  const content = (depth) => {
    let markup = '';
    for (let n = below(4); n > 0; --n) {
      const kind = depth > 3 ? 0 : below(16);
      const inner = () => content(depth + 1);
      switch (kind) {
      case 0: markup += escaped(text()); break;
      case 1: markup += '<em>' + inner() + '</em>'; break;
      case 2: markup += '<em class="' + escaped(text()) + '">' + inner() + '</em>'; break;
      case 3: markup += '<b title="' + escaped(text()) + '">' + inner() + '</b>'; break;
      case 4: markup += '<template>' + inner() + '</template>'; break;
      case 5: markup += '<svg><foreignObject>' + inner() + '</foreignObject><title>' + escaped(text()) + '</title></svg>'; break;
      case 6: markup += '<math><mi>' + escaped(text()) + '</mi></math>'; break;
      case 7: markup += '<!--' + text().replace(/-/g, '') + '-->'; break;
      case 8: markup += '<br><img alt="' + escaped(text()) + '">'; break;
      case 9: markup += '<p>' + inner(); break; // unclosed
      case 10: markup += '<table><td>' + inner() + '</table>'; break;
      case 11: markup += '<script type="x">' + text().replace(/</g, '') + '</script>'; break;
      case 12: markup += question(); break;
      case 13: markup += '<div id="d' + below(9) + '">' + inner() + '</div>'; break;
      case 14: markup += '<textarea>' + escaped(text()) + '</textarea>'; break;
      default: markup += '<span>' + inner() + '</span>'; break;
      }
    }
    return markup;
  };
  const documentMarkup = () => {
    const maybe = (s) => random() < 0.4 ? s : '';
    return maybe('<!DOCTYPE html>') + maybe('<!--' + text().replace(/-/g, '') + '-->') +
      maybe(escaped(text())) + maybe('<html lang="' + escaped(text()) + '">') + maybe(escaped(text())) +
      maybe('<head>' + maybe('<title>' + escaped(text()) + '</title>') + maybe('<!--c-->') + '</head>') +
      maybe(escaped(text())) + maybe('<body class="' + escaped(text()) + '">') + content(0) + question() +
      content(1) + maybe('</body>') + maybe(escaped(text())) + maybe('<!--' + text().replace(/-/g, '') + '-->') +
      maybe('</html>') + maybe(escaped(text()));
  };
  const rewrite = () => {
    document.open();
    document.write(documentMarkup());
    document.close();
  };
  // Every node of the document and of its templates' contents, the document itself first.
  const allNodes = () => {
    const nodes = [];
    const visit = (root) => {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_ALL);
      for (let n = walker.currentNode; n !== null; n = walker.nextNode()) {
        nodes.push(n);
        if (n instanceof HTMLTemplateElement) visit(n.content);
      }
    };
    visit(document);
    return nodes;
  };
  const SVG = 'http://www.w3.org/2000/svg', MATHML = 'http://www.w3.org/1998/Math/MathML';
  const XHTML = 'http://www.w3.org/1999/xhtml';
  const newElement = () => {
    switch (below(10)) {
    // Names the engine writes shorter than their tagName (a prefix, which may hold a marker the engine
    // does not write), and names that hold a marker.
    case 7: return document.createElementNS(XHTML, pick(['p:em', 'p:EM', 'p:属性描述', 'q:找答案', '找答案:i']));
    case 8: return document.createElementNS(SVG, pick(['s:EM', 'p:属性描述', 's:找答案', '属性描述:g']));
    case 9: return document.createElement(pick(['x属性描述', '找答案x', '属性描述', 'em找答案']));
    case 6: { // a prefixed element that comes in inside a tree built apart
      const holder = document.createElement('div');
      holder.appendChild(document.createElement('i')).appendChild(document.createElementNS(XHTML, pick(['q:em', '找答案:b'])));
      return holder;
    }
    case 0: return document.createElement('em');
    case 1: return document.createElementNS(SVG, 'EM');
    case 2: return document.createElementNS(MATHML, 'EM');
    case 3: return document.createElement('template');
    case 4: return document.createElement('b');
    case 5: return document.createElementNS('urn:x', pick(['EM', 'x:EM', 'em']));
    default: return document.createElement('div');
    }
  };
  const withContent = (e) => {
    const into = e instanceof HTMLTemplateElement ? e.content : e;
    if (random() < 0.7) into.appendChild(document.createTextNode(text()));
    if (random() < 0.5) e.setAttribute(pick(['class', 'title', 'a']), text());
    return e;
  };
  const containers = (nodes) => nodes.filter((n) => n.nodeType === 1 || n.nodeType === 11 || n.nodeType === 9);
  const step = () => {
    const nodes = allNodes();
    const node = pick(nodes);
    const parents = containers(nodes);
    const root = document.documentElement;
    const attributeNames = ['class', 'title', 'id', 'data-x', 'em', 'EM', 'xlink:href'];
    const elements = nodes.filter((n) => n.nodeType === 1);
    const element = elements.length ? pick(elements) : node; // attributes go on elements
    const kind = below(22);
    try {
      switch (kind) {
      case 0: if (node.nodeType === 3 || node.nodeType === 8) node.data = text(); return 'data';
      case 1: pick(parents).appendChild(document.createTextNode(text())); return 'append text';
      case 2: { const p = pick(parents); p.insertBefore(withContent(newElement()), pick([...p.childNodes, null])); return 'insert element'; }
      case 3: node.remove(); return 'remove';
      case 4: node.replaceWith(text()); return 'replace with text';
      case 5: if (element.nodeType === 1) element.setAttribute(pick(attributeNames), text()); return 'set attribute';
      case 6: if (element.nodeType === 1 && element.attributes.length) element.removeAttributeNode(pick([...element.attributes])); return 'remove attribute';
      case 7: { const p = pick(parents); p.insertBefore(node, pick([...p.childNodes, null])); return 'move'; }
      case 8: if (node.nodeType === 1) node.innerHTML = content(2); return 'innerHTML';
      case 9: if (node.nodeType === 1) node.textContent = text(); return 'textContent';
      case 10: if (random() < 0.3) rewrite(); return 'document.write';
      case 11: if (root) root.insertBefore(document.createTextNode(text()), pick([...root.childNodes, null])); return 'root text';
      case 12: if (root && root.firstChild) root.removeChild(pick([...root.childNodes])); return 'root child removed';
      case 13: if (document.body) document.body.replaceWith(text()); return 'body replaced by text';
      case 14: if (document.head) document.head.remove(); return 'head removed';
      case 15: { // an attribute on an element named like the marker, then taken away
        const ems = nodes.filter((n) => n.nodeType === 1 && n.tagName === 'EM');
        const e = ems.length ? pick(ems) : null;
        if (e) { if (e.attributes.length) e.removeAttribute(e.attributes[0].name); else e.setAttribute('class', text()); }
        return 'EM attribute';
      }
      case 16: if (node.nodeType === 3 && node.data.length > 1) node.splitText(below(node.data.length)); return 'split';
      case 17: if (node.nodeType === 1 || node.nodeType === 11) node.normalize(); return 'normalize';
      case 18: if (node.nodeType === 1 && !node.shadowRoot) { try { node.attachShadow({mode: 'open'}).textContent = text(); } catch (e) {} } return 'shadow';
      case 19: if (node.nodeType === 1) node.insertAdjacentHTML(pick(['beforebegin', 'afterbegin', 'beforeend', 'afterend']), content(3)); return 'insertAdjacentHTML';
      case 20: if (node.nodeType === 1) node.replaceChildren(document.createTextNode(text()), document.createTextNode(text())); return 'replaceChildren';
      default: if (element.nodeType === 1 && element.attributes.length) element.attributes[0].value = text(); return 'attribute value';
      }
    } catch (error) {
      return 'refused';
    }
  };
  window.__keptReadFuzz = {
    begin: (seed) => { state = seed; rewrite(); return true; },
    step,
  };
})())JS"_s;

// The part of a question cut the test compares: whether a lookup is needed and the answer text,
// with defaulted equality so two cuts match only when both fields do.
struct Cut
{
    bool needsLookup = false;
    QString answerText;
    bool operator==(const Cut &) const = default;
};

// Renders a cut for failure messages; a cut needing no lookup prints as no question, whatever its
// answer text.
QString described(const Cut &cut)
{
    return cut.needsLookup ? u"attribute \"%1\""_s.arg(cut.answerText) : u"no question"_s;
}

} // namespace

// The read kept ahead of the key, held against fresh reads in the real engine: after every change of a
// random document the page either still keeps the read, and then its cut equals a fresh read's, or it
// has dropped it. The fresh read itself is held against the markup written piece by piece by the engine,
// and so is the first read after each change, which carries the engine's markup over from the read
// before it wherever it can.
// QUILLORY_FUZZ_SEEDS runs more seeds (the test command runs a fixed few), QUILLORY_FUZZ_FIRST_SEED starts
// elsewhere.
class KeptReadFuzzTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds the profile, page and QuestionAhead once for all seeds, loads a minimal trial page
    // and installs the driver, whose guard makes a second install do nothing.
    void initTestCase();
    void cleanupTestCase();
    void keptCutEqualsAFreshCutAfterEveryChange();

private:
    // Reads the page's markup, handing a kept read on when given; yields nothing if no answer
    // comes within the wait.
    std::optional<PageSnapshot> read(const std::optional<KeptRead> &kept, QString *text,
                                     bool section = false);
    bool keepFresh(const PageSnapshot &page, const QString &text);

    // Declared in creation order: the page is built on the profile and the QuestionAhead on the
    // page.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<BrowserPage> m_page;
    std::unique_ptr<QuestionAhead> m_ahead;
};

void KeptReadFuzzTest::initTestCase()
{
    m_profile = std::make_unique<QWebEngineProfile>();
    m_page = std::make_unique<BrowserPage>(m_profile.get());
    m_ahead = std::make_unique<QuestionAhead>(*m_page);
    // The trial URL is served so the page has a document to run the driver in; the driver's first
    // rewrite replaces this content.
    servePage(trialItemUrl, u"<!DOCTYPE html><html><body><p>x</p></body></html>"_s);
    QVERIFY(loadAndWait(*m_page, QUrl(trialItemUrl)));
    evaluateInPage(*m_page, fuzzDriver);
}

// Resets in reverse order of creation, the QuestionAhead first, then the page it was built on,
// then the profile.
void KeptReadFuzzTest::cleanupTestCase()
{
    m_ahead.reset();
    m_page.reset();
    m_profile.reset();
}

// Requests the root's inner HTML, passing the kept read on so the page can answer from it, and
// narrows to the question section when asked. The callback fills snapshot and text; after 20000 ms
// without an answer the result is empty and text keeps its old value.
std::optional<PageSnapshot> KeptReadFuzzTest::read(const std::optional<KeptRead> &kept, QString *text,
                                                   bool section)
{
    PageReadRequest request;
    request.part = ElementPart::InnerHtml;
    request.scope = ElementScope::RootOnly;
    request.kept = kept;
    if (section)
        request.section = questionSection();
    std::optional<PageSnapshot> snapshot;
    readDocumentText(*m_page, request, this, [&](const PageSnapshot &page, const QString &documentText) {
        snapshot = page;
        *text = documentText;
    });
    (void)waitFor([&] { return snapshot.has_value(); }, 20000);
    return snapshot;
}

// Cuts the question from a fresh read and asks the page to keep that read; whether it does.
bool KeptReadFuzzTest::keepFresh(const PageSnapshot &page, const QString &text)
{
    // Stays empty unless readKept fires during this call, and an empty value counts as not kept.
    std::optional<bool> kept;
    const auto connection =
        connect(m_ahead.get(), &QuestionAhead::readKept, this, [&](bool isKept) { kept = isKept; });
    // freshRead may decline to build a read from this page and cut, and then nothing new is
    // offered.
    if (auto fresh = QuestionAhead::freshRead(page, cutQuestion(text)))
        m_ahead->keep(std::move(*fresh));
    const std::optional<KeptRead> asked = m_ahead->keptRead();
    // Waits only when the kept read belongs to this page's markup generation and document token,
    // so an answer is due; otherwise the call returns false at once.
    if (asked && asked->generation == page.markup()->generation && asked->documentToken == page.documentToken)
        (void)waitFor([&] { return kept.has_value(); }, 20000);
    // Disconnected before returning because the slot captures the local kept by reference.
    disconnect(connection);
    return kept.value_or(false);
}

void KeptReadFuzzTest::keptCutEqualsAFreshCutAfterEveryChange()
{
    // Defaults to 12 seeds; qEnvironmentVariableIntValue gives 0 for an unset variable, so the
    // first seed defaults to 1 and a run covers seeds 1 to 12 at 30 steps each, 360 steps in all.
    const int seeds = qEnvironmentVariableIsSet("QUILLORY_FUZZ_SEEDS")
                          ? qEnvironmentVariableIntValue("QUILLORY_FUZZ_SEEDS")
                          : 12;
    const int firstSeed = qEnvironmentVariableIntValue("QUILLORY_FUZZ_FIRST_SEED") + 1;
    constexpr int stepsPerSeed = 30;
    QStringList wrong;
    // These counters only feed the summary line; wrong gathers every failure so the run goes on
    // past the first.
    int keptSteps = 0, steps = 0, scanned = 0, sections = 0, held = 0, carriedReads = 0;
    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        // Odd seeds keep the reads a pass makes (the question's section alone, where that is exact);
        // even seeds keep reads of the whole markup.
        const bool keepSections = seed % 2 == 1;
        // begin seeds the generator and writes a new random document, so a seed always starts from
        // the same markup.
        QVERIFY(evaluateInPage(*m_page, u"window.__keptReadFuzz.begin(%1)"_s.arg(seed)).toBool());
        QString text;
        // The first read has no kept read to offer; on odd seeds it reads the question's section,
        // and that is what keepFresh then offers.
        std::optional<PageSnapshot> fresh = read(std::nullopt, &text, keepSections);
        QVERIFY(fresh && fresh->markup());
        keepFresh(*fresh, text);
        QStringList changes; // since the read the page was last asked to keep
        for (int step = 1; step <= stepsPerSeed; ++step) {
            // Each step returns a label for the change it made, or refused when the DOM threw, and
            // the labels go into the failure messages.
            changes.append(evaluateInPage(*m_page, u"window.__keptReadFuzz.step()"_s).toString());
            ++steps;
            // The kept read and its cut are taken before reading, since this step's read is judged
            // against what was kept before the change.
            const std::optional<KeptRead> keptRead = m_ahead->keptRead();
            const Cut keptCut{m_ahead->keptCut().needsLookup, m_ahead->keptCut().answerText};
            // Passing the kept read lets the page answer with it still kept or drop it;
            // page->kept() tells which.
            std::optional<PageSnapshot> page = read(keptRead, &text);
            QVERIFY2(page.has_value(), "the page did not answer a read");
            // Without a document there is nothing to compare; continue also skips keepFresh and
            // the clearing of changes, so the next step is judged against the same kept read and
            // its message lists both steps' changes.
            if (!page->hasDocument)
                continue;
            // Unless the read was kept, this read may carry the engine's markup over from the last one.
            bool carried = page->markup() && page->markup()->carried;
            bool carriedChecked = carried && page->markup()->checked;
            // Holds this read's text only when it came with markup, and is compared with the
            // pieces below.
            QString firstText = page->markup() ? text : QString();
            // The truth: the markup with every piece but the names written by the engine, and then the
            // read a pass makes afresh, which must equal it.
            m_page->setPiecesOnly(true);
            QString piecesText;
            const std::optional<PageSnapshot> pieces = read(std::nullopt, &piecesText);
            // Pieces-only mode is switched off before any other read so the later reads take their
            // normal route.
            m_page->setPiecesOnly(false);
            const bool kept = page->kept();
            // When the read was kept, the next read is the first to carry the markup (the pieces' read
            // leaves it as it is).
            if (kept) {
                const std::optional<PageSnapshot> next = read(std::nullopt, &firstText);
                // This read replaces firstText and the carried flags, so the pieces comparison
                // below checks it rather than the kept read.
                QVERIFY(next && next->markup());
                carried = next->markup()->carried;
                carriedChecked = carried && next->markup()->checked;
            }
            carriedReads += carried ? 1 : 0;
            // The names' scan and the walk check themselves against the markup they are given: a carried
            // markup that is not the engine's shows there.
            if (carried && !carriedChecked)
                wrong.append(u"seed %1, step %2 (%3): the carried markup is not the engine's"_s.arg(seed)
                                 .arg(step)
                                 .arg(changes.join(u", "_s)));
            // Compared only when the pieces read was itself checked, since an unchecked truth
            // proves nothing.
            if (pieces && pieces->markup() && pieces->markup()->checked && firstText != piecesText) {
                wrong.append(
                    u"seed %1, step %2 (%3): the read%4 differs from the engine's pieces:\n%5\n%6"_s.arg(seed)
                        .arg(step)
                        .arg(changes.join(u", "_s), carried ? u" carried from the last"_s : QString(),
                             firstText, piecesText));
            }
            QString sectionText;
            std::optional<PageSnapshot> section;
            // On whole-markup seeds the section read comes before the whole read and on section
            // seeds after it, so the read keepFresh offers at the end of the step is the latest
            // read made.
            if (!keepSections)
                section = read(std::nullopt, &sectionText, true);
            page = read(std::nullopt, &text);
            if (keepSections)
                section = read(std::nullopt, &sectionText, true);
            // Every read here must have answered with markup; a missing one fails the test at once
            // instead of being collected.
            QVERIFY(page && page->markup() && pieces && pieces->markup() && section && section->markup());
            // sectionStart counts reads sent as the question's section, and route Section counts
            // those matched in the element holding it; both only feed the summary.
            sections += section->markup()->sectionStart ? 1 : 0;
            held += section->markup()->route == MarkupRoute::Section ? 1 : 0;
            // The section's cut and the whole text's cut must agree on lookup and answer,
            // whichever kind of seed is running.
            const QuestionCut wholeCut = cutQuestion(text), sectionCut = cutQuestion(sectionText);
            if (Cut{wholeCut.needsLookup, wholeCut.answerText} !=
                Cut{sectionCut.needsLookup, sectionCut.answerText}) {
                wrong.append(u"seed %1, step %2 (%3): the section cuts %4, the whole text %5"_s.arg(seed)
                                 .arg(step)
                                 .arg(changes.join(u", "_s),
                                      described({sectionCut.needsLookup, sectionCut.answerText}),
                                      described({wholeCut.needsLookup, wholeCut.answerText})));
            }
            scanned += page->markup()->route == MarkupRoute::Scan ? 1 : 0;
            // The fresh whole read must equal the pieces truth whenever that truth was checked.
            if (pieces->markup()->checked && text != piecesText) {
                wrong.append(
                    u"seed %1, step %2 (%3): the fresh read differs from the engine's pieces:\n%4\n%5"_s
                        .arg(seed)
                        .arg(step)
                        .arg(changes.join(u", "_s), text, piecesText));
            }
            // Only steps the page answered with the kept read compare the kept cut; a dropped read
            // is allowed and is not counted.
            if (kept) {
                ++keptSteps;
                const QuestionCut cut = cutQuestion(text);
                const Cut freshCut{cut.needsLookup, cut.answerText};
                if (freshCut != keptCut) {
                    wrong.append(u"seed %1, step %2 (%3): kept %4, fresh %5"_s.arg(seed).arg(step).arg(
                        changes.join(u", "_s), described(keptCut), described(freshCut)));
                }
            }
            // Offers the newest read for keeping, the section on odd seeds and the whole markup on
            // even ones, so the next step's changes are judged against it.
            if (keepSections)
                keepFresh(*section, sectionText);
            else
                keepFresh(*page, text);
            changes.clear(); // the changes that follow are judged against this read
        }
    }
    // Shows how often each path ran, so a run can tell whether the seeds reached the kept,
    // carried, scan and section routes at all.
    qInfo("%d steps, %d answered by the kept read, %d read with the engine's markup carried from the last "
          "read, %d read afresh by the scan, %d sent as the question's section (%d matched in the element "
          "holding it), %d wrong",
          steps, keptSteps, carriedReads, scanned, sections, held, int(wrong.size()));
    for (const QString &w : std::as_const(wrong))
        qWarning().noquote() << w;
    // Fails once with the count, after every message has been logged.
    QVERIFY2(wrong.isEmpty(), qPrintable(u"%1 kept cuts differ from a fresh read"_s.arg(wrong.size())));
}

QUILLORY_BROWSER_TEST_MAIN(KeptReadFuzzTest, TrialSiteFixture::startProxy)
#include "tst_keptreadfuzz.moc"
