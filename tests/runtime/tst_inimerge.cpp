// Adding a missing value to an INI file as it stands: the exact bytes before and after.
#include "runtime/inimerge.h"
#include "runtime/inistore.h"

#include <QtTest>

using namespace runtime;

// Registers the Outcome enum as a meta-type so that it can be a column of the data table and be
// read back with QFETCH.
Q_DECLARE_METATYPE(runtime::IniMerge::Outcome)

class TstIniMerge : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the file's bytes, the section, key and value to add, and the outcome and
    // exact bytes that MergeMissingIniValue must return; the bytes must match to the last CR LF.
    void merge_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<IniMerge::Outcome>("outcome");
        QTest::addColumn<QByteArray>("expected");
        const QString G = QStringLiteral("Global");

        // The new line goes straight after the last key line of the section, so "NEU=Neu" lands
        // between "FRAGE=Question" and the trailing comment, and the blank line before [TFoX]
        // stays in place.
        QTest::newRow("after the last entry, the comment below stays below")
            << QByteArray("; English, by M. K.\r\n[Global]\r\nFRAGE=Question\r\n; end of Global\r\n"
                          "\r\n[TFoX]\r\nA=B\r\n")
            << G << "NEU"
            << "Neu" << IniMerge::Added
            << QByteArray("; English, by M. K.\r\n[Global]\r\nFRAGE=Question\r\nNEU=Neu\r\n"
                          "; end of Global\r\n\r\n[TFoX]\r\nA=B\r\n");
        // With no section of that name, "\r\n[TFoY]\r\nK=Text\r\n" is appended to the end of the
        // file.
        QTest::newRow("a missing section goes to the end after a blank line")
            << QByteArray("[Global]\r\nA=1\r\n") << "TFoY"
            << "K"
            << "Text" << IniMerge::Added
            << QByteArray("[Global]\r\nA=1\r\n\r\n[TFoY]\r\nK=Text\r\n");
        QTest::newRow("a last line without its line end gets one")
            << QByteArray("[Global]\r\nA=1") << G << "B"
            << "2" << IniMerge::Added << QByteArray("[Global]\r\nA=1\r\nB=2\r\n");
        // An empty file gets the section header and the entry, with no blank line before them.
        QTest::newRow("empty file") << QByteArray() << G << "K"
                                    << "V" << IniMerge::Added << QByteArray("[Global]\r\nK=V\r\n");
        // The section name is matched without regard to letter case, and only the first section of
        // that name takes the entry; the later [GLOBAL] is left as it was.
        QTest::newRow("first of two sections of that name, any letter case")
            << QByteArray("[global]\r\nA=1\r\n[Other]\r\nB=2\r\n[GLOBAL]\r\nC=3\r\n") << G << "K"
            << "V" << IniMerge::Added
            << QByteArray("[global]\r\nA=1\r\nK=V\r\n[Other]\r\nB=2\r\n[GLOBAL]\r\nC=3\r\n");
        // Line ends the file already has are not rewritten; only the inserted line gets CR LF.
        QTest::newRow("LF and lone CR line ends kept")
            << QByteArray("[Global]\nA=1\rB=2\n; c\n") << G << "K"
            << "V" << IniMerge::Added << QByteArray("[Global]\nA=1\rB=2\nK=V\r\n; c\n");
        // The byte order mark, the text before the first section and bytes outside code page 1252
        // come back byte for byte.
        QTest::newRow("lines before the first section and foreign bytes kept")
            << QByteArray("\xEF\xBB\xBFvorweg\r\n[Global]\r\nA=\x81\x9d\xff\r\n") << G << "K"
            << "V" << IniMerge::Added
            << QByteArray("\xEF\xBB\xBFvorweg\r\n[Global]\r\nA=\x81\x9d\xff\r\nK=V\r\n");
        // With no key line in the section, the entry goes directly under the header and before the
        // comment.
        QTest::newRow("a key in a comment is no key")
            << QByteArray("[Global]\r\n;K=alt\r\n") << G << "K"
            << "V" << IniMerge::Added << QByteArray("[Global]\r\nK=V\r\n;K=alt\r\n");
        // The value is written in code page 1252, so ü becomes the single byte 0xFC.
        QTest::newRow("German text in code page 1252")
            << QByteArray("[Global]\r\n") << G << "GRENZWERTEUEBERSCHREITUNG"
            << QStringLiteral("Grenzwerteüberschreitung") << IniMerge::Added
            << QByteArray("[Global]\r\nGRENZWERTEUEBERSCHREITUNG=Grenzwerte\xfc"
                          "berschreitung\r\n");

        // Present: the key is found despite its letter case and blanks, and the file is returned
        // unchanged.
        QTest::newRow("the translator's entry stays, spacing and letter case too")
            << QByteArray("[Global]\r\n  frage = Frage? \r\n") << G << "FRAGE"
            << "Frage" << IniMerge::Present << QByteArray("[Global]\r\n  frage = Frage? \r\n");
        QTest::newRow("an entry in the first section hides the second's")
            << QByteArray("[Global]\r\nK=eins\r\n[Global]\r\nK=\r\n") << G << "K"
            << "V" << IniMerge::Present << QByteArray("[Global]\r\nK=eins\r\n[Global]\r\nK=\r\n");
        // Filled: the key keeps its own spelling "NEU ", and only the blanks after '=' are
        // replaced by the value.
        QTest::newRow("an empty value is filled in its own line")
            << QByteArray("[Global]\r\nNEU =  \r\nX=1\r\n") << G << "neu"
            << "Neu" << IniMerge::Filled << QByteArray("[Global]\r\nNEU =Neu\r\nX=1\r\n");

        // Every Refused row uses this file and expects it back unchanged.
        const QByteArray f("[Global]\r\n; Kommentar\r\nA=1\r\n");
        QTest::newRow("key with '='") << f << G << "A=B"
                                      << "V" << IniMerge::Refused << f;
        QTest::newRow("key starting with ';'") << f << G << ";K"
                                               << "V" << IniMerge::Refused << f;
        QTest::newRow("key starting with '['") << f << G << "[K"
                                               << "V]" << IniMerge::Refused << f;
        QTest::newRow("key with a blank at its end") << f << G << "K "
                                                     << "V" << IniMerge::Refused << f;
        // A line break in the value or the section would start new lines, here a [PATH] section,
        // so such input is refused.
        QTest::newRow("value with a line break") << f << G << "K"
                                                 << "neu\r\n[PATH]" << IniMerge::Refused << f;
        QTest::newRow("blank value") << f << G << "K"
                                     << " \t" << IniMerge::Refused << f;
        QTest::newRow("value outside code page 1252")
            << f << G << "K" << QStringLiteral("U → I") << IniMerge::Refused << f;
        QTest::newRow("section with a line break") << f << "Global]\r\n[X"
                                                   << "K"
                                                   << "V" << IniMerge::Refused << f;
    }
    void merge()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(IniMerge::Outcome, outcome);
        QFETCH(QByteArray, expected);

        // The merge works on bytes alone and returns both the outcome and the resulting file
        // bytes.
        const IniMerge m = MergeMissingIniValue(file, section, key, value);
        QCOMPARE(m.outcome, outcome);
        QCOMPARE(m.bytes, expected);
        // What the program reads back for the key is what a lookup finds in the new file.
        IniStore back;
        back.loadBytes(m.bytes);
        // Only Added and Filled put the passed value in the file; for Present the old value stays,
        // and Refused adds nothing.
        if (outcome == IniMerge::Added || outcome == IniMerge::Filled)
            QCOMPARE(back.value(section, key), std::optional<QString>(value));
    }
};

QTEST_GUILESS_MAIN(TstIniMerge)
#include "tst_inimerge.moc"
