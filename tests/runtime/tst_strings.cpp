// Text helpers: list splitting, control characters, name converters, replacement, paths.
#include "runtime/strings.h"
#include "runtime/textreplace.h"

#include <QtTest>

using namespace runtime;

namespace
{
// Expected lines are joined with CR LF, with no line end after the last one.
const QString CRLF = QStringLiteral("\r\n");
// Decodes the literal as UTF-8, for rows with characters beyond ASCII.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

// The tests run table-driven: each _data slot feeds its rows to the slot of the same name.
class TstStrings : public QObject
{
    Q_OBJECT

private slots:

    // In CsvToLines, a quoted item is trimmed of blanks outside and inside the quotes, while an
    // unquoted item keeps its blanks and lone quotes. A trailing comma adds no line, but a doubled
    // comma gives an empty one.
    void csvToLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        QTest::newRow("quoted item with comma") << "\"1,5 mA\",\"2 mA\",\"5 mA\""
                                                << "1,5 mA" + CRLF + "2 mA" + CRLF + "5 mA";
        QTest::newRow("trailing comma") << "a,b,"
                                        << "a" + CRLF + "b";
        QTest::newRow("double comma") << "a,,b"
                                      << "a" + CRLF + CRLF + "b";
        QTest::newRow("blanks inside quotes") << "\" 1 + \",\" ~ \""
                                              << "1 +" + CRLF + "~";
        QTest::newRow("blank after separator") << "\"a\", \"b\""
                                               << "a" + CRLF + "b";
        QTest::newRow("blank before separator") << "  \"x\" ,\"y\"  "
                                                << "x" + CRLF + "y";
        QTest::newRow("many blanks") << "\"   a   \""
                                     << "a";
        QTest::newRow("quoted trailing comma") << "\"a\",\"b\","
                                               << "a" + CRLF + "b";
        // Even in unquoted text, the quote-comma-quote sequence splits, and its quotes are
        // dropped: a","b gives a and b.
        QTest::newRow("unquoted, quote-comma-quote joins") << "a\",\"b"
                                                           << "a" + CRLF + "b";
        QTest::newRow("unquoted keeps lone quotes") << "a\"b,c"
                                                    << "a\"b" + CRLF + "c";
        QTest::newRow("unquoted keeps blanks") << "a, b"
                                               << "a" + CRLF + " b";
        QTest::newRow("single") << "abc"
                                << "abc";
        QTest::newRow("one quoted with comma") << "\"a,b\""
                                               << "a,b";
        // Empty text, blanks only and a lone comma all give an empty result; a lone comma is a
        // trailing comma before an empty item.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks only") << "   "
                                     << "";
        QTest::newRow("lone comma") << ","
                                    << "";
    }
    void csvToLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(CsvToLines(text), lines);
    }

    // EscapeControlChars writes the code in angle brackets, and BlankControlChars puts one blank
    // in its place. The code is the character's value in a single-byte code page where it has one
    // (the low quote U+201A gives 130) and its Unicode value otherwise (U+0100 gives 256).
    void controlChars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("blanked");
        QTest::newRow("CR LF") << "A\r\n"
                               << "A<13><10>"
                               << "A  ";
        QTest::newRow("tab and NUL") << QStringLiteral("x\ty") + QChar(0) << "x<9>y<0>"
                                     << "x y ";
        QTest::newRow("e acute") << s("caf\xc3\xa9") << "caf<233>"
                                 << "caf ";
        // Umlauts, ß, µ, the euro sign and DEL count as printable and are left as they are.
        QTest::newRow("umlauts and micro") << s("µÄÖÜßäöü") << s("µÄÖÜßäöü") << s("µÄÖÜßäöü");
        QTest::newRow("euro is byte 128") << s("5 €") << s("5 €") << s("5 €");
        QTest::newRow("DEL is printable")
            << QString(QChar(127)) << QString(QChar(127)) << QString(QChar(127));
        // Characters at 129, 160 and 255 are treated as control characters, like CR, LF, tab and
        // NUL.
        QTest::newRow("byte 129") << QString(QChar(0x81)) << "<129>"
                                  << " ";
        QTest::newRow("byte 130 (low quote)") << QString(QChar(0x201A)) << "<130>"
                                              << " ";
        QTest::newRow("byte 160 (nbsp)") << QString(QChar(0xA0)) << "<160>"
                                         << " ";
        QTest::newRow("byte 255") << QString(QChar(0xFF)) << "<255>"
                                  << " ";
        QTest::newRow("outside the code page") << QString(QChar(0x0100)) << "<256>"
                                               << " ";
        QTest::newRow("plain") << "Z1 S0250"
                               << "Z1 S0250"
                               << "Z1 S0250";
    }
    void controlChars()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(EscapeControlChars(text), escaped);
        QFETCH(QString, blanked);
        QCOMPARE(BlankControlChars(text), blanked);
    }

    // TextToIdentifier upper-cases the text and keeps letters, digits and "_". It drops blanks and
    // tags, spells some characters as tokens, writes umlauts and ß as letter pairs, and drops the
    // rest. Trace: "Messung (50%)" gives MESSUNG, "(" gives _KA_, then 50, "%" gives _PR_, and ")"
    // gives _KZ_.
    void textToIdentifier_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("percent and brackets") << "Messung (50%)"
                                              << "MESSUNG_KA_50_PR__KZ_";
        QTest::newRow("bold tag pair") << "<b>Fett</b>"
                                       << "FETT";
        QTest::newRow("line break tag") << "Weiter<BR>mit"
                                        << "WEITERMIT";
        QTest::newRow("lone <") << "a < b"
                                << "A_KL_B";
        QTest::newRow("lone < at end") << "x<"
                                       << "X_KL_";
        QTest::newRow("lone >") << "a > b"
                                << "A_GR_B";
        // <y> is a tag and is dropped; the second ">" has no opening "<", so it is spelled as
        // _GR_.
        QTest::newRow("> after tag end") << "x<y>z>w"
                                         << "XZ_GR_W";
        // The ">" is spelled, but the "<" after it opens a tag that runs to the end, so "c" is
        // dropped.
        QTest::newRow("< after last >: tag to the end") << "a>b<c"
                                                        << "A_GR_B";
        QTest::newRow("umlauts") << s("Prüfung ÄÖÜ ß äö") << "PRUEFUNGAEOEUESSAEOE";
        QTest::newRow("euro and micro") << s("5 € 3 µA") << "5_EUR_3_MUE_A";
        QTest::newRow("spelled characters") << "$&*/?@[]{}"
                                            << "_DOL__UND__AST__DIV__FZ__AT__AA__AZ__SA__SZ_";
        // é is dropped, while umlauts are written out.
        QTest::newRow("dropped characters") << s("é .-,:;!\"'#+=~") << "";
        QTest::newRow("underscore and digits") << "snake_case1"
                                               << "SNAKE_CASE1";
        QTest::newRow("blanks dropped") << "Scope initialisiert"
                                        << "SCOPEINITIALISIERT";
        QTest::newRow("empty") << ""
                               << "";
    }
    void textToIdentifier()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(TextToIdentifier(text), key);
    }

    // TextToFileStem upper-cases the text and turns blanks, both slashes, double quotes and the
    // dot into "_". It keeps "-", drops tags and other characters, and writes umlauts and ß out.
    // Trace: "Prüf-Stand 2.exe" becomes PRUEF-STAND_2_EXE.
    void textToFileStem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stem");
        QTest::newRow("program name") << s("Prüf-Stand 2.exe") << "PRUEF-STAND_2_EXE";
        QTest::newRow("both slashes") << "a/b\\c"
                                      << "A_B_C";
        QTest::newRow("double quotes") << "say \"hi\""
                                       << "SAY__HI_";
        QTest::newRow("tags dropped") << "<b>x</b>y"
                                      << "XY";
        // An unclosed "<" drops everything after it.
        QTest::newRow("unclosed tag drops the rest") << "ab<cd"
                                                     << "AB";
        QTest::newRow("lone > dropped") << "a>b"
                                        << "AB";
        QTest::newRow("other characters dropped") << s("x%y€z:µ") << "XYZ";
        QTest::newRow("sharp s and umlauts") << s("Größe Übel") << "GROESSE_UEBEL";
        QTest::newRow("port name") << "/dev/ttyUSB0"
                                   << "_DEV_TTYUSB0";
    }
    void textToFileStem()
    {
        QFETCH(QString, text);
        QFETCH(QString, stem);
        QCOMPARE(TextToFileStem(text), stem);
    }

    // Only the first match is replaced, found without regard to case, including the case of
    // umlauts. An empty search text leaves the text unchanged.
    void replaceFirstText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("result");
        QTest::newRow("first only, any case") << "Hallo Welt welt"
                                              << "WELT"
                                              << "X"
                                              << "Hallo X welt";
        QTest::newRow("none") << "abc"
                              << "x"
                              << "y"
                              << "abc";
        QTest::newRow("empty searched") << "abc"
                                        << ""
                                        << "y"
                                        << "abc";
        QTest::newRow("at the start") << "abc"
                                      << "a"
                                      << ""
                                      << "bc";
        QTest::newRow("umlaut case") << s("ÄRGER") << s("ärger") << "x"
                                     << "x";
    }
    void replaceFirstText()
    {
        QFETCH(QString, text);
        QFETCH(QString, searched);
        QFETCH(QString, replacement);
        QFETCH(QString, result);
        QCOMPARE(ReplaceFirstText(text, searched, replacement), result);
    }

    // Matches are found without regard to case, and after each replacement the search starts again
    // from the beginning.
    void replaceAllText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("result");
        QTest::newRow("line breaks any case") << "a<BR>b<br>c<Br>"
                                              << "<br>"
                                              << "\r\n"
                                              << "a\r\nb\r\nc\r\n";
        QTest::newRow("empty searched") << "abc"
                                        << ""
                                        << "x"
                                        << "abc";
        QTest::newRow("none") << "abc"
                              << "x"
                              << "y"
                              << "abc";
        QTest::newRow("empty text") << ""
                                    << "x"
                                    << "y"
                                    << "";
        // Searched again from the start: what a replacement re-creates is replaced too.
        QTest::newRow("blanks collapse") << "a      b"
                                         << "  "
                                         << " "
                                         << "a b";
        // "aabb" loses "ab" in the middle, which leaves "ab", which is then removed as well.
        QTest::newRow("removal re-creates") << "aabb"
                                            << "ab"
                                            << ""
                                            << "";
        // "aaabbbx" goes to "aabbx", then "abx", then "x".
        QTest::newRow("removal re-creates, nested") << "aaabbbx"
                                                    << "ab"
                                                    << ""
                                                    << "x";
        // "aab" becomes "aba"; the new "ab" at the start becomes "ba", giving "baa", where no "ab"
        // is left.
        QTest::newRow("moves left") << "aab"
                                    << "ab"
                                    << "ba"
                                    << "baa";
        // A replacement holding the searched text: each original occurrence once.
        QTest::newRow("self-containing") << "$DATAPATH/x"
                                         << "$datapath"
                                         << "$DATAPATH/sub"
                                         << "$DATAPATH/sub/x";
        // "AA" holds "a" when case is ignored, so a repeated search would never end; each original
        // "a" is replaced once.
        QTest::newRow("self-containing, other case") << "aXa"
                                                     << "a"
                                                     << "AA"
                                                     << "AAXAA";
        // Both original "ab"s are replaced once, although each "xaby" holds a new "ab".
        QTest::newRow("self-containing, adjacent") << "abab"
                                                   << "AB"
                                                   << "xaby"
                                                   << "xabyxaby";
        // Never ends by the plain rule (each step re-creates "ab" and grows): one pass.
        QTest::newRow("endless chain") << "aab"
                                       << "ab"
                                       << "bbaa"
                                       << "abbaa";
        // One pass over 200 a's and one b replaces the single "ab", leaving 199 a's followed by
        // "bbaa".
        QTest::newRow("endless chain, long") << QString(200, u'a') + "b"
                                             << "ab"
                                             << "bbaa" << QString(199, u'a') + "bbaa";
        // Chains that do end, however long they run, give the repeated search's result.
        QTest::newRow("growing chain ends") << "aaaaab"
                                            << "ab"
                                            << "bba" << QString(32, u'b') + "aaaaa";
        // "ab" to "bba" moves a b left past an a and adds one b, so k a's end with 2^k b's: five
        // a's give 32 b's, and twelve give 4096 b's in 4095 steps, one b added per step.
        QTest::newRow("growing chain ends, 4095 steps")
            << QString(12, u'a') + "b"
            << "AB"
            << "bba" << QString(4096, u'b') + QString(12, u'a');
        // Finite chains that grow past 16 384 characters: each "b" that passes an "a" leaves
        // three, so an "a" with k of them before it ends as 3^k (and the mirror rule for "ab").
        // abbababaaababbabaaaabbbb: b's before each a are 0,2,3,4,4,4,5,7,8,8,8,8:
        // 1 + 9 + 27 + 3*81 + 243 + 2187 + 4*6561 = 28954 a's, then its 12 b's.
        QTest::newRow("growing chain ends, 28 966 characters")
            << "abbababaaababbabaaaabbbb"
            << "ba"
            << "aaab" << QString(28954, u'a') + QString(12, u'b');
        // Ten b's before one a: 3^10 = 59049 a's; every B is replaced, so all end lower case.
        QTest::newRow("growing chain ends, 59 059 characters")
            << "BBBBBBBBBBA"
            << "ba"
            << "aaab" << QString(59049, u'a') + QString(10, u'b');
        // Nine a's before one b: 3^9 = 19683 b's, then the nine a's.
        QTest::newRow("growing chain ends, 19 692 characters")
            << "aaaaaaaaab"
            << "ab"
            << "bbba" << QString(19683, u'b') + QString(9, u'a');
        // Each b that passes an a leaves "Aaaa" (four a's) behind it and goes on as "B": an a
        // with k b's before it ends as "Aaaa" repeated 4^(k-1) times. bABBbbbBABBA: the a's
        // have 1, 7 and 9 b's before them: 1 + 4^6 + 4^8 = 69633 times "Aaaa", then the nine
        // B's. The chain is long but ends: no cut to the one-pass text
        // "AaaaBBBbbbAaaaBBAaaaB".
        QTest::newRow("growing chain ends, 278 541 characters")
            << "bABBbbbBABBA"
            << "BA"
            << "AaaaB" << QStringLiteral("Aaaa").repeated(69633) + QString(9, u'B');
        // Each step swaps one adjacent a and b, so the chain ends sorted after one step for each
        // a-before-b pair: 8 × 8 = 64 here.
        QTest::newRow("equal-length chain ends") << "aaaaaaaabbbbbbbb"
                                                 << "ab"
                                                 << "ba"
                                                 << "bbbbbbbbaaaaaaaa";
        // 300 a's before 300 b's make 300 × 300 = 90000 pairs, so 90000 swaps.
        QTest::newRow("equal-length chain ends, 90000 steps")
            << QString(300, u'a') + QString(300, u'b') << "ab"
            << "ba" << QString(300, u'b') + QString(300, u'a');
    }
    void replaceAllText()
    {
        QFETCH(QString, text);
        QFETCH(QString, searched);
        QFETCH(QString, replacement);
        QFETCH(QString, result);
        QCOMPARE(ReplaceAllText(text, searched, replacement), result);
    }

    // Removing the searched text ends however the removal re-creates it: the text shrinks.
    void replaceAllTextShrinkingEnds()
    {
        // Each of the 3000 removals shortens the text by two characters, so it ends empty.
        const QString text = QString(3000, u'a') + QString(3000, u'b');
        QCOMPARE(ReplaceAllText(text, QStringLiteral("ab"), QString()), QString());
        // "BA" matches "ba" when case is ignored, and each step turns "ba" into "a", one character
        // shorter, until only the "a" is left after 3000 steps.
        QCOMPARE(
            ReplaceAllText(QString(3000, u'b') + u'a', QStringLiteral("BA"), QStringLiteral("a")),
            QStringLiteral("a"));
    }

    // NormalizeBackslashes collapses doubled separators and drops a trailing one. A path that
    // begins with "//" keeps its doubled separators and loses only the trailing one, and the root
    // stays "/".
    void normalizeBackslashes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        QTest::newRow("local, doubled and trailing") << "/daten//test/"
                                                     << "/daten/test";
        QTest::newRow("several doubled") << "/a///b//c///"
                                         << "/a/b/c";
        QTest::newRow("network path keeps doubled") << "//server//share//x//"
                                                    << "//server//share//x";
        QTest::newRow("clean") << "/daten/test"
                               << "/daten/test";
        QTest::newRow("relative") << "a//"
                                  << "a";
        QTest::newRow("root stays") << "/"
                                    << "/";
        QTest::newRow("root from many") << "///"
                                        << "/";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normalizeBackslashes()
    {
        QFETCH(QString, path);
        QFETCH(QString, result);
        QCOMPARE(NormalizeBackslashes(path), result);
    }

    // pos is the 1-based position of the last "/", and 0 if there is none: in
    // "/daten/2024/Versuch" the slash after 2024 is character 12. The name is cut to 30
    // characters.
    void splitPathName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("pos");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        const QString longName = QStringLiteral("Versuchsreihe_mit_sehr_langem_Namen_1");
        QTest::newRow("folder and name") << "/daten/2024/Versuch" << 12 << true << "/daten/2024"
                                         << "Versuch";
        QTest::newRow("long name cut to 30")
            << "/d/" + longName << 3 << true << "/d" << longName.left(30);
        QTest::newRow("top level") << "/x" << 1 << true << ""
                                   << "x";
        QTest::newRow("trailing separator") << "a/" << 2 << true << "a"
                                            << "";
        // Without a separator, SplitPathName returns false and leaves both outputs unchanged.
        QTest::newRow("no separator") << "ohne" << 0 << false << "old folder"
                                      << "old name";
        QTest::newRow("empty") << "" << 0 << false << "old folder"
                               << "old name";
    }
    void splitPathName()
    {
        QFETCH(QString, path);
        QFETCH(int, pos);
        QFETCH(bool, found);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(LastBackslashPos(path), pos);
        // The outputs are filled beforehand, so rows without a separator can show that they are
        // left untouched.
        QString f = QStringLiteral("old folder");
        QString n = QStringLiteral("old name");
        QCOMPARE(SplitPathName(path, f, n), found);
        QCOMPARE(f, folder);
        QCOMPARE(n, name);
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstStrings)
#include "tst_strings.moc"
