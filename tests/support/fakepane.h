#pragma once

// A browser pane made of plain data, for what sits above the browser (the answering pass, the document
// text): it shows `url`, answers each read with what `reader` makes of the request, writes fields and
// keeps reads as it is told, and notes each call in the order the page would run them. Like the real
// pane it answers later, on the event loop, and never once the caller's context is gone. With `holding`
// set, the answers wait until the test releases them: a page that is slow to answer, or never does.

#include "pagetext/browserpane.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <utility>

namespace Quillory::Testing {

class FakePane final : public BrowserPane
{
public:
    QString url;
    PageSnapshot snapshot; // what every read gives, unless `reader` says otherwise
    std::function<PageSnapshot(const PageReadRequest &)> reader;
    FieldWrite writeResult = FieldWrite::Written;
    bool keepResult = true;
    bool holding = false;

    // "read", "probe" (a read without a part), "write <field>=<value> always|keep edit", "keep <generation>"
    QStringList calls;
    QList<PageReadRequest> reads;

    QString currentUrl() const override { return url; }
    void navigate(const QUrl &to) override { url = to.toString(); }
    void readPage(const PageReadRequest &request, QObject *context,
                  std::function<void(const PageSnapshot &)> done) override
    {
        calls.append(request.part ? QStringLiteral("read") : QStringLiteral("probe"));
        reads.append(request);
        answerLater(context, [answer = reader ? reader(request) : snapshot, done] { done(answer); });
    }
    void writeField(const QString &, const QString &fieldName, const QString &value, FieldWriteRule rule,
                    QObject *context, std::function<void(FieldWrite)> done) override
    {
        calls.append(QStringLiteral("write %1=%2 %3")
                         .arg(fieldName, value,
                              rule == FieldWriteRule::Always ? QStringLiteral("always")
                                                             : QStringLiteral("keep edit")));
        answerLater(context, [result = writeResult, done] { done(result); });
    }
    void keepRead(const ReadToKeep &keep, QObject *context, std::function<void(bool)> done) override
    {
        calls.append(QStringLiteral("keep %1").arg(keep.read.generation));
        answerLater(context, [kept = keepResult, done] { done(kept); });
    }

    qsizetype heldAnswers() const { return m_held.size(); }
    // Gives the answers held so far, in the order of their calls.
    void release()
    {
        const QList<Held> held = std::exchange(m_held, {});
        for (const Held &answer : held) {
            if (answer.context)
                answer.give();
        }
    }

private:
    struct Held
    {
        QPointer<QObject> context;
        std::function<void()> give;
    };

    void answerLater(QObject *context, std::function<void()> give)
    {
        if (holding)
            m_held.append({context, std::move(give)});
        else
            QMetaObject::invokeMethod(context, std::move(give), Qt::QueuedConnection);
    }

    QList<Held> m_held;
};

// What the page gives for a fresh read of its root's markup `rootMarkup` (the document text less its
// first separator), as read number `generation`, with `links`.
inline PageSnapshot markupRead(const QString &rootMarkup, quint64 generation, QList<PageLink> links = {})
{
    PageSnapshot page;
    page.hasDocument = true;
    page.scope = ElementScope::RootOnly;
    page.documentToken = QStringLiteral("d");
    page.links = std::move(links);
    DocumentMarkup markup;
    markup.rootMarkup = rootMarkup;
    markup.generation = generation;
    markup.route = MarkupRoute::Scan;
    markup.checked = true;
    page.reply = markup;
    return page;
}

} // namespace Quillory::Testing
