/*
 * Builds every JavaScript call the program sends to its page scripts and turns each reply back
 * into program types. Each call is an expression that fetches the script's object from its
 * symbol-keyed window property and yields the `notInstalled` marker instead of throwing when the
 * object is missing. Values go in only through `stringLiteral`. Replies arrive as QVariant maps,
 * with texts either as strings or as byte arrays of UTF-16 units. `markupFrom` also patches tag
 * names into the markup in place.
 */
#include "pageprotocol.h"

#include "pagescripts.h"

#include <algorithm>

#include <cstring>

using namespace Qt::StringLiterals;

namespace Quillory::PageProtocol {

namespace {

// What a call evaluates to when the document lacks the page script.
const QString notInstalled = u"quillory:not-installed"_s;

QString boolean(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString escapeUnit(char16_t unit)
{
    return u"\\u"_s + QString::number(unit, 16).rightJustified(4, u'0');
}

// Where each script puts its calls in its document (as a property no page script can reach).
const QString paneScript = u"window[Symbol.for(\"quillory.page\")]"_s;
const QString renderedScript = u"window[Symbol.for(\"quillory.rendered\")]"_s;

// A call of `script`'s `method` with arguments that are already JavaScript literals.
QString callOf(const QString &script, QLatin1StringView method, const QStringList &arguments)
{
    // Example: call("probe", {"true"}) yields (p => p === undefined ? "quillory:not-installed" :
    // p.probe(true))(window[Symbol.for("quillory.page")]), reading the property once through the
    // parameter.
    return u"(p => p === undefined ? "_s + stringLiteral(notInstalled) + u" : p."_s + method + u'(' +
           arguments.join(u", "_s) + u"))("_s + script + u')';
}

QString call(QLatin1StringView method, const QStringList &arguments)
{
    return callOf(paneScript, method, arguments);
}

// Only a string variant counts, so a null or a number from the page reads as no text rather than
// "".
std::optional<QString> optionalText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// A text the page script sent as its UTF-16 code units (an ArrayBuffer), every unit as it was.
std::optional<QString> unitsText(const QVariant &value)
{
    // The bytes are reinterpreted as QChars in this machine's byte order; an odd trailing byte is
    // dropped by the division, e.g. 7 bytes give 3 units.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    return QString(reinterpret_cast<const QChar *>(bytes.constData()),
                   bytes.size() / qsizetype(sizeof(QChar)));
}

// A part that is not a byte array stays an empty optional, so positions still match the elements
// asked for.
QList<std::optional<QString>> partsFrom(const QVariantList &parts)
{
    QList<std::optional<QString>> elementParts;
    elementParts.reserve(parts.size());
    for (const QVariant &part : parts)
        elementParts.append(unitsText(part));
    return elementParts;
}

// Each link is a two-item list; a missing item is an invalid variant, which gives an empty
// optional.
QList<PageLink> linksFrom(const QVariantList &links)
{
    QList<PageLink> pageLinks;
    pageLinks.reserve(links.size());
    for (const QVariant &link : links) {
        const QVariantList pair = link.toList();
        pageLinks.append({unitsText(pair.value(0)), optionalText(pair.value(1))});
    }
    return pageLinks;
}

// Eight bytes per pair of int32s in host order; trailing bytes short of a pair are ignored, e.g.
// 20 bytes give 2 ranges.
QList<std::pair<qint32, qint32>> rangesFrom(const QByteArray &bytes)
{
    QList<std::pair<qint32, qint32>> ranges;
    const qsizetype count = bytes.size() / qsizetype(2 * sizeof(qint32));
    ranges.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        qint32 pair[2];
        std::memcpy(pair, bytes.constData() + i * qsizetype(sizeof(pair)), sizeof(pair));
        ranges.append({pair[0], pair[1]});
    }
    return ranges;
}

DocumentMarkup markupFrom(const QVariantMap &map)
{
    DocumentMarkup markup;
    // The markup crosses as a string, or as its code units when it holds a lone surrogate.
    const QVariant text = map.value(u"markup"_s);
    markup.rootMarkup =
        text.typeId() == QMetaType::QString ? text.toString() : unitsText(text).value_or(QString());
    // Each tagName over the name the engine wrote, where the page found it (same length: see the scan).
    const QByteArray names = map.value(u"names"_s).toByteArray();
    const QVariantList tagNames = map.value(u"tagNames"_s).toList();
    // `names` holds int32 pairs (offset into the markup, index into tagNames); `i` counts int32s
    // and steps by two, and i + 1 < count keeps only whole pairs. A pair with a bad index, or
    // whose tag would run past the end, is skipped, so the copy never writes outside the markup
    // and never changes its length.
    if (!names.isEmpty()) {
        QList<QString> tags;
        tags.reserve(tagNames.size());
        for (const QVariant &tag : tagNames)
            tags.append(unitsText(tag).value_or(QString()));
        QChar *text = markup.rootMarkup.data();
        const qsizetype size = markup.rootMarkup.size();
        for (qsizetype i = 0; i + 1 < names.size() / qsizetype(sizeof(qint32)); i += 2) {
            qint32 pair[2];
            std::memcpy(pair, names.constData() + i * qsizetype(sizeof(qint32)), sizeof(pair));
            const auto [at, index] = pair;
            if (index < 0 || index >= tags.size() || at < 0 || at + tags[index].size() > size)
                continue;
            std::copy(tags[index].cbegin(), tags[index].cend(), text + at);
        }
    }
    const QString route = map.value(u"route"_s).toString();
    // A missing or unknown route reads as Walk.
    markup.route = route == u"scan"_s      ? MarkupRoute::Scan
                   : route == u"section"_s ? MarkupRoute::Section
                   : route == u"pieces"_s  ? MarkupRoute::Pieces
                                           : MarkupRoute::Walk;
    markup.checked = map.value(u"checked"_s).toBool();
    markup.carried = map.value(u"carried"_s).toBool();
    // Left at its default unless the page sent the key.
    if (const QVariant start = map.value(u"sectionStart"_s); start.isValid())
        markup.sectionStart = start.toLongLong();
    markup.generation = map.value(u"generation"_s).toULongLong();
    // Hidden parts are read only alongside ranges.
    if (map.contains(u"ranges"_s)) {
        markup.ranges = rangesFrom(map.value(u"ranges"_s).toByteArray());
        for (const QVariant &part : map.value(u"hiddenParts"_s).toList())
            markup.hiddenParts.append(unitsText(part).value_or(QString()));
    }
    return markup;
}

PageProbe probeFrom(const QVariantMap &map)
{
    PageProbe probe;
    probe.keptGeneration = map.value(u"keptGeneration"_s).toULongLong();
    // The page sends a JavaScript number; the cast drops any fraction.
    probe.quietMs = qint64(map.value(u"quietMs"_s).toDouble());
    return probe;
}

// The reply to the call `request` made: the probe, the elements' texts, or the markup (a kept read or a
// new one).
PageSnapshot::Reply replyTo(const PageReadRequest &request, const QVariantMap &map)
{
    // No part means a probe; inner text means texts; otherwise a markup read, where a kept read
    // takes precedence over any markup in the map.
    if (!request.part)
        return probeFrom(map);
    if (*request.part == ElementPart::InnerText)
        return ElementTexts{partsFrom(map.value(u"parts"_s).toList())};
    if (map.value(u"kept"_s).toBool())
        return ReadStillKept();
    return markupFrom(map);
}

} // namespace

bool isNotInstalled(const QVariant &reply)
{
    return reply.typeId() == QMetaType::QString && reply.toString() == notInstalled;
}

QString stringLiteral(const QString &text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += u'"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const bool plain = unit >= 0x20 && unit < 0x7f && unit != u'"' && unit != u'\'' && unit != u'\\' &&
                           unit != u'<' && unit != u'>' && unit != u'&';
        if (plain)
            literal += c;
        else
            literal += escapeUnit(unit);
    }
    literal += u'"';
    return literal;
}

QString readCall(const PageReadRequest &request, bool piecesOnly)
{
    // Probe and texts take only the links flag; markup takes one object literal, with kept and
    // section null when absent, e.g. {rootOnly: true, links: false, kept: null, piecesOnly: false,
    // section: null}.
    if (!request.part)
        return call("probe"_L1, {boolean(request.withLinks)});
    if (*request.part == ElementPart::InnerText)
        return call("texts"_L1, {boolean(request.withLinks)});
    QString kept = u"null"_s;
    if (request.kept) {
        kept = u"{token: "_s + stringLiteral(request.kept->documentToken) + u", generation: "_s +
               QString::number(request.kept->generation) + u'}';
    }
    QString section = u"null"_s;
    if (request.section) {
        section = u"{from: "_s + stringLiteral(request.section->from) + u", to: "_s +
                  stringLiteral(request.section->to) + u'}';
    }
    const QString object = u"{rootOnly: "_s + boolean(request.scope == ElementScope::RootOnly) +
                           u", links: "_s + boolean(request.withLinks) + u", kept: "_s + kept +
                           u", piecesOnly: "_s + boolean(piecesOnly) + u", section: "_s + section + u'}';
    return call("markup"_L1, {object});
}

PageSnapshot readReply(const QVariant &reply, const PageReadRequest &request)
{
    PageSnapshot snapshot;
    snapshot.scope = request.scope;
    const QVariantMap map = reply.toMap();
    snapshot.hasDocument = map.value(u"hasDocument"_s).toBool();
    // An invalid reply maps to an empty map, so hasDocument is false and only the scope is set.
    if (!snapshot.hasDocument)
        return snapshot;
    snapshot.documentToken = map.value(u"token"_s).toString();
    snapshot.reply = replyTo(request, map);
    snapshot.readCostMs = qint64(map.value(u"scriptMs"_s).toDouble());
    const QVariant links = map.value(u"links"_s);
    // Links stay at their default unless the page sent a list.
    if (links.typeId() == QMetaType::QVariantList)
        snapshot.links = linksFrom(links.toList());
    return snapshot;
}

QString keepReadCall(const ReadToKeep &keep)
{
    QStringList stretches;
    stretches.reserve(keep.decidingStretches.size() * 2);
    // Pairs are flattened for the array literal, e.g. (3,7),(10,12) become [3,7,10,12].
    for (const auto &[begin, end] : keep.decidingStretches)
        stretches << QString::number(begin) << QString::number(end);
    return call("keepRead"_L1, {stringLiteral(keep.read.documentToken), QString::number(keep.read.generation),
                                u'[' + stretches.join(u',') + u']', stringLiteral(keep.markerCharacters)});
}

bool keepReadReply(const QVariant &reply)
{
    return reply.toBool();
}

QString writeFieldCall(const QString &documentToken, const QString &fieldName, const QString &value,
                       bool keepUserEdit)
{
    return call("writeField"_L1, {stringLiteral(documentToken), stringLiteral(fieldName),
                                  stringLiteral(value), boolean(keepUserEdit)});
}

FieldWrite writeFieldReply(const QVariant &reply)
{
    const QString outcome = reply.toString();
    if (outcome == u"written"_s)
        return FieldWrite::Written;
    if (outcome == u"no-field"_s)
        return FieldWrite::NoField;
    if (outcome == u"page-left"_s)
        return FieldWrite::PageLeft;
    if (outcome == u"kept-edit"_s)
        return FieldWrite::KeptEdit;
    // Any other reply, including none or the not-installed marker, is NoAnswer.
    return FieldWrite::NoAnswer;
}

QString focusedLinkCall()
{
    return call("focusedLinkTarget"_L1, {});
}

QString focusedLinkReply(const QVariant &reply)
{
    // A null or non-string reply reads as "".
    return optionalText(reply).value_or(QString());
}

QString renderedChangesCall()
{
    return callOf(renderedScript, "changes"_L1, {});
}

double renderedChangesReply(const QVariant &reply)
{
    // A reply that is neither the marker nor a number converts to 0.
    return isNotInstalled(reply) ? -1 : reply.toDouble();
}

QString renderedViewCall()
{
    // The whole rendered-page script is sent ahead of the call, so `view` runs even in a document
    // that lacked the script.
    return PageScripts::renderedPageScript(QString()) + u'\n' + renderedScript + u".view()"_s;
}

std::optional<QString> renderedViewReply(const QVariant &reply)
{
    // Anything that is neither a string nor a byte array yields an empty optional.
    if (reply.typeId() == QMetaType::QString)
        return reply.toString();
    return unitsText(reply);
}

} // namespace Quillory::PageProtocol
