#pragma once

#include "pagetext/browserpane.h"
#include "passrules.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace Quillory {

// The question of the trial item page the pane shows, cut ahead of the key: while the page sits idle
// the markup is read and the question cut from it, and the page is asked to keep that read. The page
// keeps it until the document changes in a way that could change the cut (a countdown ticking in a
// corner does not; see `keepRead` in the page script), so a pass asks only whether the read is still
// kept and takes the cut from here. A pass never answers from here unless the page says so.
//
// What this costs while the page sits idle is bounded: one small question to the page every
// `checkEvery`, and a new read only once the document has been quiet for `quietFor`, and no sooner
// after the last read than `readCostFactor` times what that read cost the page.
class QuestionAhead final : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        std::chrono::milliseconds checkEvery{1000};
        std::chrono::milliseconds quietFor{300};
        std::chrono::milliseconds firstCheckAfter{200};
        std::chrono::milliseconds minimumGap{1000}; // between two reads made ahead
        int readCostFactor = 20;
    };

    explicit QuestionAhead(BrowserPane &pane, Timing timing, QObject *parent = nullptr);
    explicit QuestionAhead(BrowserPane &pane, QObject *parent = nullptr)
        : QuestionAhead(pane, Timing(), parent)
    {}

    // The pane has loaded a page on which passes can run: work ahead on it.
    void pageLoaded();
    // Reads the question now, with the links, and keeps the read like one made ahead; `then` gets what
    // was read and the cut, unless the pane has left the page by then. (What a trial page holds is
    // known this way as soon as it has loaded: a read a pass can find kept, for the cost of looking.)
    void readNow(std::function<void(const PageSnapshot &page, const QuestionCut &cut)> then);
    // A read ahead is under way: the page runs its calls in order, so a pass's read would wait for it
    // and then read again. `readDone` says when it has come back.
    bool isReading() const { return m_reading; }
    // The pane is leaving the page: forget what was worked out, stop.
    void pageLeft();

    // The read a pass may name to the page, if any.
    std::optional<KeptRead> keptRead() const;
    // The cut of the read `page` says is still kept.
    const QuestionCut &keptCut() const { return m_cut; }

    // A read of the markup made afresh, with the question cut from it, that the page can keep.
    struct FreshRead
    {
        ReadToKeep read;
        QuestionCut cut;
    };
    // What of `page` can be kept: only a read of the root's part alone (its stretches are offsets
    // into that part).
    static std::optional<FreshRead> freshRead(const PageSnapshot &page, const QuestionCut &cut);
    // A pass has read the markup afresh and cut the question: keep that, unless a newer read of the
    // same document is already kept.
    void keep(FreshRead fresh);

Q_SIGNALS:
    // A read made ahead of the key has been cut and handed to the page to keep (for tests and the
    // benchmark, which wait for the page to be ready).
    void readKept(bool kept);
    // A read ahead has come back, whatever it gave; `answered` is false when the page never answered it
    // (it was stopped, or left, first).
    void readDone(bool answered);

private:
    void check();
    void readAhead(bool withLinks = false,
                   std::function<void(const PageSnapshot &, const QuestionCut &)> then = {});

    BrowserPane &m_pane;
    Timing m_timing;
    QTimer m_checks;
    bool m_asking = false;  // a question or read to the page is under way
    bool m_reading = false; // a read of the markup is
    std::optional<KeptRead> m_read;
    QuestionCut m_cut;
    QElapsedTimer m_sinceLastRead;
    qint64 m_lastReadCostMs = 0;
};

} // namespace Quillory
