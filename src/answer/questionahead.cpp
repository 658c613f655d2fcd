/*
 * Keeps a cut of the question of the shown page ready before a pass needs it. A repeating timer
 * asks the page whether the kept read still matches its document token and generation. When it
 * does not, and the page has been quiet and rested, the code reads the root markup of the question
 * section, cuts the question and asks the page to keep that read. `m_asking` stops calls to the
 * page from overlapping. Once `pageLeft` stops the timer, late answers are dropped.
 */
#include "questionahead.h"

#include "pagetext/text/documenttext.h"

#include <algorithm>

namespace Quillory {

QuestionAhead::QuestionAhead(BrowserPane &pane, Timing timing, QObject *parent)
    : QObject(parent), m_pane(pane), m_timing(timing)
{
    m_checks.setInterval(m_timing.checkEvery);
    connect(&m_checks, &QTimer::timeout, this, &QuestionAhead::check);
}

void QuestionAhead::pageLoaded()
{
    // Invalidating the timer lets the first read on a new page run without waiting for the gap.
    m_read.reset();
    m_sinceLastRead.invalidate();
    m_checks.start();
    // The first check comes sooner than the repeating interval would give.
    QTimer::singleShot(m_timing.firstCheckAfter, this, &QuestionAhead::check);
}

void QuestionAhead::pageLeft()
{
    m_checks.stop();
    m_read.reset();
}

std::optional<KeptRead> QuestionAhead::keptRead() const
{
    return m_read;
}

// Asks the page whether it still keeps the read, and reads ahead when it does not and has been quiet.
void QuestionAhead::check()
{
    if (m_asking || !m_checks.isActive())
        return;
    m_asking = true;
    m_pane.readPage(PageReadRequest(), this, [this](const PageSnapshot &page) {
        m_asking = false;
        // The pane left the page while the question was pending, so the answer is ignored.
        if (!page.hasDocument || !m_checks.isActive())
            return;
        const PageProbe probe = page.probe() ? *page.probe() : PageProbe();
        const bool stillKept = m_read && m_read->documentToken == page.documentToken &&
                               m_read->generation == probe.keptGeneration;
        if (stillKept)
            return;
        m_read.reset();
        // For example, a read that cost 80 ms times 20 gives a 1600 ms gap, while one that cost 30
        // ms gives 600, raised to the 1000 ms minimum.
        const qint64 gap =
            std::max<qint64>(m_timing.minimumGap.count(), m_lastReadCostMs * m_timing.readCostFactor);
        const bool rested = !m_sinceLastRead.isValid() || m_sinceLastRead.elapsed() >= gap;
        if (probe.quietMs >= m_timing.quietFor.count() && rested)
            readAhead();
    });
}

void QuestionAhead::readNow(std::function<void(const PageSnapshot &, const QuestionCut &)> then)
{
    readAhead(true, std::move(then));
}

void QuestionAhead::readAhead(bool withLinks,
                              std::function<void(const PageSnapshot &, const QuestionCut &)> then)
{
    // Setting `m_asking` keeps `check` from questioning the page while this read is pending.
    m_asking = true;
    m_reading = true;
    PageReadRequest request;
    request.part = ElementPart::InnerHtml;
    request.scope = ElementScope::RootOnly;
    request.section = questionSection();
    request.withLinks = withLinks;
    readDocumentText(m_pane, request, this,
                     [this, then = std::move(then)](const PageSnapshot &page, const QString &text) {
                         m_asking = false;
                         m_reading = false;
                         m_sinceLastRead.start();
                         m_lastReadCostMs = page.readCostMs;
                         // A read that comes back after `pageLeft` keeps nothing and skips `then`,
                         // but still reports `readDone`.
                         if (m_checks.isActive()) {
                             const QuestionCut cut = cutQuestion(text);
                             if (auto fresh = freshRead(page, cut))
                                 keep(std::move(*fresh));
                             if (then)
                                 then(page, cut);
                         }
                         Q_EMIT readDone(!page.notResponding);
                     });
}

std::optional<QuestionAhead::FreshRead> QuestionAhead::freshRead(const PageSnapshot &page,
                                                                 const QuestionCut &cut)
{
    const DocumentMarkup *markup = page.markup();
    // A read split into ranges has stretch offsets that do not map onto the root's part, so
    // nothing from it can be kept.
    if (!markup || !markup->ranges.isEmpty())
        return std::nullopt;
    FreshRead fresh;
    fresh.read.read = {page.documentToken, markup->generation};
    fresh.read.markerCharacters = questionMarkerCharacters();
    // The text's first character is the separator; a section starts further into the markup.
    const qsizetype shift = markup->sectionStart.value_or(0) - 1;
    for (const auto &[begin, end] : cut.decidingStretches)
        fresh.read.decidingStretches.append({begin + shift, end + shift});
    fresh.cut = cut;
    return fresh;
}

void QuestionAhead::keep(FreshRead fresh)
{
    // A read made ahead while a pass waited for its product page supersedes the pass's own: the page
    // keeps only its latest read.
    const KeptRead read = fresh.read.read;
    // An older generation never replaces a newer one, but an equal generation does replace it.
    if (m_read && m_read->documentToken == read.documentToken && m_read->generation > read.generation)
        return;
    m_read = read;
    m_cut = std::move(fresh.cut);
    m_pane.keepRead(fresh.read, this, [this, read](bool kept) {
        // A refusal forgets the read only if it is still the kept one; a newer keep made meanwhile
        // stays.
        if (!kept && m_read && m_read->documentToken == read.documentToken &&
            m_read->generation == read.generation)
            m_read.reset();
        Q_EMIT readKept(kept);
    });
}

} // namespace Quillory
