// The page's character set: which charset the response and the page declare, and the decoders behind
// the names. Plain bytes, no network.

#include "httpfixture.h"
#include "pagetext/text/pagecharset.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Quillory;
using namespace Quillory::Testing;

namespace {

// Checks decodePageBody and decoderForCharset on plain bytes. The rows pin the precedence that the
// expected texts show: a byte-order mark beats a <meta>, and a usable charset in the Content-Type
// header beats a <meta>. Among declarations only the first <meta> naming a known charset within
// the opening 4 KB counts. With no declaration, bytes are taken as UTF-8 when they are valid UTF-8
// and as GB18030 otherwise, and several labels map to wider decoders. decoderForCharset's rows
// list names that must give a valid decoder, and the Chinese family must also decode gbk(chinese)
// back to chinese.
QString fromGb18030(const QByteArray &bytes)
{
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

} // namespace

class tst_PageCharset : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodePageBody_data();
    void decodePageBody();
    void decoderForCharset_data();
    void decoderForCharset();
};

void tst_PageCharset::decodePageBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    // Every row wraps the shared chinese sample, so a wrong decoder shows up as a mismatch in its
    // characters.
    const QString page = QStringLiteral("<p>") + chinese + QStringLiteral("</p>");
    const QByteArray gbkPage = gbk(page);
    const QByteArray utf8Page = page.toUtf8();

    QTest::newRow("header gbk") << gbkPage << QByteArray("text/html; charset=gbk") << page;
    // The expected text is the full GBK sample, so a GB2312 label must give a decoder that covers
    // GBK.
    QTest::newRow("header GB2312 decodes GBK characters")
        << gbkPage << QByteArray("text/html; charset=GB2312") << page;
    // A space before ";", spaces around "=", a capitalised parameter name, a quoted value and a
    // trailing space must all still yield GBK.
    QTest::newRow("header quoted, spaced") << gbkPage << QByteArray("text/html ; Charset = \"GBK\" ") << page;
    QTest::newRow("header utf-8") << utf8Page << QByteArray("text/html;charset=UTF-8") << page;
    // The header says gbk while a later <meta> says utf-8; the GBK decoding wins.
    QTest::newRow("header beats meta")
        << gbkPage + QByteArray("<meta charset=utf-8>") << QByteArray("text/html; charset=gbk")
        << page + QStringLiteral("<meta charset=utf-8>");
    // The header names no known charset, so the <meta> at the front decides.
    QTest::newRow("unknown header charset falls to meta")
        << QByteArray("<meta charset=gbk>") + gbkPage << QByteArray("text/html; charset=no-such-thing")
        << QStringLiteral("<meta charset=gbk>") + page;
    // With no charset parameter and no <meta>, the GBK bytes still come back right through
    // sniffing.
    QTest::newRow("header without charset falls to sniffing") << gbkPage << QByteArray("text/html") << page;
    QTest::newRow("header euc-cn decodes GBK characters")
        << gbkPage << QByteArray("text/html; charset=euc-cn") << page;
    // The label iso-8859-1 is decoded as windows-1252, so the byte 0x80 comes back as the euro
    // sign.
    QTest::newRow("header iso-8859-1 means windows-1252")
        << QByteArray("caf\xE9 \x80") << QByteArray("text/html; charset=iso-8859-1")
        << QStringLiteral("café €");
    // The same mapping applies to us-ascii named in a <meta>.
    QTest::newRow("meta us-ascii means windows-1252")
        << QByteArray("<meta charset=us-ascii>\x80") << QByteArray()
        << QStringLiteral("<meta charset=us-ascii>€");

    // The mark decides the encoding and is left out of the returned text.
    QTest::newRow("utf-8 BOM") << QByteArray("\xEF\xBB\xBF") + utf8Page << QByteArray() << page;
    // The mark beats a <meta> naming gbk, so the whole body is read as UTF-8.
    QTest::newRow("utf-8 BOM beats meta") << QByteArray("\xEF\xBB\xBF<meta charset=gbk>") + utf8Page
                                          << QByteArray() << QStringLiteral("<meta charset=gbk>") + page;
    {
        // QStringEncoder writes no byte-order mark here, so each row prepends the right one by
        // hand.
        QStringEncoder le(QStringConverter::Utf16LE);
        QStringEncoder be(QStringConverter::Utf16BE);
        QTest::newRow("utf-16le BOM")
            << QByteArray("\xFF\xFE") + QByteArray(le.encode(page)) << QByteArray() << page;
        QTest::newRow("utf-16be BOM")
            << QByteArray("\xFE\xFF") + QByteArray(be.encode(page)) << QByteArray() << page;
    }

    // The <meta> comes after <title>, so a declaration need not open the head.
    const QByteArray head = "<!DOCTYPE html><html><head><title>x</title>";
    QTest::newRow("meta charset") << head + "<meta charset=\"gbk\">" + gbkPage << QByteArray()
                                  << QString::fromLatin1(head) + QStringLiteral("<meta charset=\"gbk\">") +
                                         page;
    // An unquoted value with upper-case tag and attribute names is still read.
    QTest::newRow("meta charset unquoted, upper case")
        << head + "<META CHARSET=GB2312>" + gbkPage << QByteArray()
        << QString::fromLatin1(head) + QStringLiteral("<META CHARSET=GB2312>") + page;
    const QByteArray equiv = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />";
    QTest::newRow("meta http-equiv") << head + equiv + gbkPage << QByteArray()
                                     << QString::fromLatin1(head + equiv) + page;
    // Attribute order is reversed and single quotes are used, and the match on "content-type"
    // ignores case.
    const QByteArray equivReversed = "<meta content='text/html;charset=GBK' http-equiv='content-type'>";
    QTest::newRow("meta http-equiv, content first")
        << head + equivReversed + gbkPage << QByteArray() << QString::fromLatin1(head + equivReversed) + page;
    // A content attribute without http-equiv is no declaration. The UTF-8 body is then sniffed,
    // where windows-1252 would have garbled it.
    const QByteArray noEquiv = "<meta name=\"description\" content=\"charset=windows-1252\">";
    QTest::newRow("content without http-equiv is no declaration")
        << noEquiv + utf8Page << QByteArray() << QString::fromLatin1(noEquiv) + page;
    const QByteArray commented = "<!-- <meta charset=windows-1252> -->";
    QTest::newRow("meta in a comment is no declaration")
        << commented + utf8Page << QByteArray() << QString::fromLatin1(commented) + page;
    // The "<meta" sits inside a quoted attribute value that contains ">", so the scan must respect
    // quotes to ignore it.
    const QByteArray quotedGt = "<div title=\"a > <meta charset=windows-1252>\">";
    QTest::newRow("meta inside an attribute value is no declaration")
        << quotedGt + utf8Page << QByteArray() << QString::fromLatin1(quotedGt) + page;
    // An unknown name in the first <meta> does not stop the search; the next one, gbk, is used.
    const QByteArray unknownThenKnown = "<meta charset=no-such-thing><meta charset=gbk>";
    QTest::newRow("first meta that names a known charset")
        << unknownThenKnown + gbkPage << QByteArray() << QString::fromLatin1(unknownThenKnown) + page;
    // A <meta> naming utf-16 is read as UTF-8, since the bytes around it are single-byte text.
    const QByteArray utf16Meta = "<meta charset=utf-16>";
    QTest::newRow("meta utf-16 means utf-8")
        << utf16Meta + utf8Page << QByteArray() << QString::fromLatin1(utf16Meta) + page;
    // 5000 spaces push the <meta> past the first 4 KB (4096 bytes), so it is ignored and the UTF-8
    // body is sniffed.
    const QByteArray filler(5000, ' ');
    QTest::newRow("meta after the first 4 KB is not read")
        << filler + "<meta charset=windows-1252>" + utf8Page << QByteArray()
        << QString::fromLatin1(filler) + QStringLiteral("<meta charset=windows-1252>") + page;

    QTest::newRow("no declaration, valid utf-8") << utf8Page << QByteArray() << page;
    QTest::newRow("no declaration, GBK bytes: GB18030") << gbkPage << QByteArray() << page;
    // The bytes start a three-byte UTF-8 sequence and stop after two, so they are not valid UTF-8
    // and fall to GB18030.
    QTest::newRow("no declaration, truncated utf-8 is not utf-8")
        << QByteArray("ab\xE4\xB8") << QByteArray() << fromGb18030(QByteArray("ab\xE4\xB8"));
    QTest::newRow("ascii") << QByteArray("<html>plain</html>") << QByteArray()
                           << QStringLiteral("<html>plain</html>");
    // An empty body gives an empty string, whatever the header says.
    QTest::newRow("empty") << QByteArray() << QByteArray("text/html; charset=gbk") << QString();
}

void tst_PageCharset::decodePageBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    QCOMPARE(Quillory::decodePageBody(body, contentType), expected);
}

void tst_PageCharset::decoderForCharset_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");
    // Aliases in several cases, plus a name wrapped in spaces, must each give a valid decoder.
    for (const char *name :
         {"gbk",    "GBK",      "GB2312",     "gb2312",       "GB18030",   "x-gbk", "cp936", "windows-936",
          "euc-cn", "csgb2312", "gb_2312-80", "chinese",      "iso-ir-58", "Big5",  "big5",  "UTF-8",
          "utf8",   "utf-16le", "iso-8859-1", "windows-1252", "Shift_JIS", " gbk "})
        QTest::newRow(name) << QByteArray(name) << true;
    // An empty name cannot serve as a readable row tag, hence "empty".
    for (const char *name : {"", "no-such-charset", "   "})
        QTest::newRow(name[0] ? name : "empty") << QByteArray(name) << false;
}

void tst_PageCharset::decoderForCharset()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QStringDecoder decoder = Quillory::decoderForCharset(name);
    QCOMPARE(decoder.isValid(), valid);
    // Trimmed and lowered so that " gbk " and "GB2312" take the same check as their plain forms.
    const QByteArray lower = name.trimmed().toLower();
    // Only the Chinese family must decode GBK bytes; for names such as Big5 or Shift_JIS only
    // validity is checked.
    if (valid && (lower.startsWith("gb") || lower.contains("936") || lower.contains("euc-cn") ||
                  lower == "chinese" || lower == "x-gbk" || lower == "csgb2312" || lower == "iso-ir-58"))
        QCOMPARE(decoder.decode(gbk(chinese)).operator QString(), chinese);
}

QTEST_GUILESS_MAIN(tst_PageCharset)
#include "tst_pagecharset.moc"
