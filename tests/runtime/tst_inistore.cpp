// The in-memory INI store: loading rules, lookup, writing, removal and what a flush writes.
#include "runtime/inistore.h"

#include <QtTest>

using namespace runtime;

namespace {
// The serialized store with "|" for line ends, compact enough for a table column.
QString flat(const IniStore &s)
{
    // toLines ends every section with an empty line, so each expected string ends in '|' and
    // sections are separated by "||".
    return s.toLines().join(u'|');
}

IniStore loaded(const QByteArray &bytes)
{
    IniStore s;
    s.loadBytes(bytes);
    return s;
}
} // namespace

class TstIniStore : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the raw file bytes and the flat form of the store loaded from them.
    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");

        // Blanks and control characters such as 0x01 are trimmed around section names, keys and
        // values.
        QTest::newRow("trimmed names, keys, values")
            << QByteArray("  [ Programm ] \t\r\n\t Key  =  a value \x01\r\n")
            << "[Programm]|Key=a value|";
        // Only the first '=' splits key from value.
        QTest::newRow("value keeps its inner '='")
            << QByteArray("[A]\r\nk = a=b\r\n") << "[A]|k=a=b|";
        QTest::newRow("empty value kept") << QByteArray("[A]\r\nk =\r\n") << "[A]|k=|";
        QTest::newRow("comments and empty lines dropped")
            << QByteArray("[A]\r\n; note\r\n\r\n   ;indented\r\nx=1\r\n") << "[A]|x=1|";
        // Anything before the first section header is dropped, and a lone "[" does not count as a
        // header.
        QTest::newRow("lines before the first section dropped")
            << QByteArray("x=1\r\nfree text\r\n[\r\n[A]\r\ny=2\r\n") << "[A]|y=2|";
        // A line without '=' is kept as text, trimmed at its ends only, so its inner double blank
        // stays.
        QTest::newRow("text without '=' kept unchanged")
            << QByteArray("[A]\r\n  just  some text \r\n") << "[A]|just  some text|";
        QTest::newRow("duplicate sections both kept")
            << QByteArray("[A]\r\nx=1\r\n[a]\r\nx=2\r\n") << "[A]|x=1||[a]|x=2|";
        // CR LF, LF and a lone CR all end a line, the empty line is dropped, and a last line
        // without a line end is still read.
        QTest::newRow("LF and lone CR line ends")
            << QByteArray("[A]\nx=1\ry=2\n\nz=3") << "[A]|x=1|y=2|z=3|";
        QTest::newRow("empty section name") << QByteArray("[ ]\r\nx=1\r\n") << "[]|x=1|";
        // The whole line "[a]=b]" is taken as the header, so the name is "a]=b".
        QTest::newRow("bracket inside a section name")
            << QByteArray("[a]=b]\r\nx=1\r\n") << "[a]=b]|x=1|";
        // Bytes are decoded as Windows-1252: 0xFC gives ü, 0xB5 gives µ and 0x80 gives €.
        QTest::newRow("Windows-1252 text") << QByteArray("[Pr\xFC"
                                                         "fung]\r\nEinheit=\xB5"
                                                         "A \x80\r\n")
                                           << QString::fromUtf8("[Prüfung]|Einheit=µA €|");
        QTest::newRow("empty file") << QByteArray() << QString();
    }

    // The second comparison checks that the bytes a flush writes load back to the same lines.
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        const IniStore s = loaded(file);
        QCOMPARE(flat(s), expected);
        // What a flush writes loads back to the same store.
        QCOMPARE(flat(loaded(s.toBytes())), expected);
    }

    // toBytes writes code page 1252 with CR LF and the blank line after each section, so Ä becomes
    // 0xC4.
    void bytesAreCp1252WithCrLf()
    {
        IniStore s;
        s.write(QStringLiteral("A"), QStringLiteral("K"), QString::fromUtf8("Ä"));
        QCOMPARE(s.toBytes(), QByteArray("[A]\r\nK=\xC4\r\n\r\n"));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("value");

        QTest::newRow("plain") << "Eins"
                               << "Alpha" << true << "1";
        QTest::newRow("section and key without regard to case") << "EINS"
                                                                << "aLPHA" << true << "1";
        // [Zwei] and [ZWEI] are the same name, and only the first one's "x" is found.
        QTest::newRow("first section of a name wins") << "zwei"
                                                      << "x" << true << "first";
        QTest::newRow("first line of a key wins") << "eins"
                                                  << "dup" << true << "a";
        QTest::newRow("empty value is a value") << "eins"
                                                << "empty" << true << "";
        // "loose" has no '=', so it is not found as a key.
        QTest::newRow("text without '=' is no key") << "eins"
                                                    << "loose" << false << "";
        QTest::newRow("missing key") << "eins"
                                     << "none" << false << "";
        QTest::newRow("missing section") << "drei"
                                         << "Alpha" << false << "";
    }

    // Every row looks up in this one fixed store; the value column counts only when found is true.
    void lookup()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(QString, value);
        const IniStore s = loaded("[Eins]\r\nAlpha=1\r\ndup=a\r\nDUP=b\r\nempty=\r\nloose\r\n"
                                  "[Zwei]\r\nx=first\r\n[ZWEI]\r\nx=second\r\n");
        const std::optional<QString> v = s.value(section, key);
        QCOMPARE(v.has_value(), found);
        if (found) QCOMPARE(*v, value);
    }

    void write_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        // The existing line is rewritten with the key as passed ("ALPHA"), while the section
        // header keeps its own spelling "[A]".
        QTest::newRow("replaced in place, in the writer's case") << "a"
                                                                 << "ALPHA"
                                                                 << "9"
                                                                 << "[A]|ALPHA=9|beta=2||[B]|x=1|";
        // A new key is put after the section's last line, before its trailing blank line.
        QTest::newRow("new key appended to its section") << "A"
                                                         << "gamma"
                                                         << "3"
                                                         << "[A]|alpha=1|beta=2|gamma=3||[B]|x=1|";
        QTest::newRow("new section appended under the name passed in")
            << "Neu"
            << "k"
            << ""
            << "[A]|alpha=1|beta=2||[B]|x=1||[Neu]|k=|";
        // write does not trim, so " y = v " is stored as is, and the read-back by the same key
        // must still give " v ".
        QTest::newRow("key and value stored as given") << "B"
                                                       << " y "
                                                       << " v "
                                                       << "[A]|alpha=1|beta=2||[B]|x=1| y = v |";
    }

    void write()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        IniStore s = loaded("[A]\r\nalpha=1\r\nbeta=2\r\n[B]\r\nx=1\r\n");
        s.write(section, key, value);
        QCOMPARE(flat(s), expected);
        QCOMPARE(s.value(section, key), std::optional<QString>(value));
    }

    // removeKey deletes only the first matching line, so "X=2" becomes visible; removeSection
    // likewise drops only [B] and leaves [b]. Both return false when nothing matched.
    void remove()
    {
        IniStore s = loaded("[A]\r\nx=1\r\nX=2\r\ny=3\r\n[B]\r\nz=1\r\n[b]\r\nz=2\r\n");
        QVERIFY(s.removeKey(QStringLiteral("a"), QStringLiteral("x")));
        QCOMPARE(s.value(QStringLiteral("A"), QStringLiteral("x")), std::optional<QString>("2"));
        QVERIFY(!s.removeKey(QStringLiteral("A"), QStringLiteral("none")));
        QVERIFY(!s.removeKey(QStringLiteral("none"), QStringLiteral("y")));

        QVERIFY(s.removeSection(QStringLiteral("B")));
        QCOMPARE(flat(s), QStringLiteral("[A]|X=2|y=3||[b]|z=2|"));
        QVERIFY(!s.removeSection(QStringLiteral("C")));
    }

    // hasSection compares the whole name, so "Ex" is no match, and sectionLines also returns lines
    // that are not keys.
    void sectionAccess()
    {
        const IniStore s = loaded("[Ext]\r\nWord=w.exe\r\nloose\r\n");
        QVERIFY(s.hasSection(QStringLiteral("EXT")));
        QVERIFY(!s.hasSection(QStringLiteral("Ex")));
        QCOMPARE(s.sectionLines(QStringLiteral("ext")),
                 QStringList({QStringLiteral("Word=w.exe"), QStringLiteral("loose")}));
        QVERIFY(s.sectionLines(QStringLiteral("none")).isEmpty());
    }

    void helpers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("upper");

        QTest::newRow("blanks and controls") << "\t a b \x1f"
                                             << "a b"
                                             << "\t A B \x1f";
        // No-break space (0xA0) is no blank for the INI; ß and µ have no upper case in 1252.
        QTest::newRow("8-bit letters")
            << QString::fromUtf8("\u00A0prüfung ßµÿ") << QString::fromUtf8("\u00A0prüfung ßµÿ")
            << QString::fromUtf8("\u00A0PRÜFUNG ßµŸ");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void helpers()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QFETCH(QString, upper);
        // IniTrim removes blanks and control characters only at the two ends, while IniUpperCase
        // changes letters only and keeps the tab and 0x1F.
        QCOMPARE(IniTrim(text), trimmed);
        QCOMPARE(IniUpperCase(text), upper);
    }
};

QTEST_GUILESS_MAIN(TstIniStore)
#include "tst_inistore.moc"
