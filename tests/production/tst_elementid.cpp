// The element's ID as it comes in, the scanner's burst and the file stem: tables of cases, hostile
// input refused with its reason and never cut.
#include "production/elementid.h"
#include "production/filestem.h"
#include "production/keyburst.h"

#include <QTest>

using namespace production;

class TstElementId : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void pattern_data();
    void pattern();
    void burst_data();
    void burst();
    void stem_data();
    void stem();
};

// An empty refusal means the ID is accepted. partNumber is what the named group "teil" captured,
// and it is empty when there is no such group or no pattern.
void TstElementId::check_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("partNumber");

    // An empty pattern skips the pattern check. Rows using it test only length, control characters
    // and the characters the station can store.
    const QString any;
    const QString ctrl = QStringLiteral("Die Prüfling-ID enthält ein Steuerzeichen");
    const QString outside =
        QStringLiteral("Die Prüfling-ID enthält ein Zeichen, das die Station nicht speichern kann");
    const QString tooLong = QStringLiteral("Die Prüfling-ID ist länger als 64 Zeichen");
    const QString miss = QStringLiteral("Die Prüfling-ID passt nicht zum eingestellten Muster");
    // The group "teil" captures two capitals and four digits; a dash and three to six digits must
    // follow.
    const QString lot = QStringLiteral("(?<teil>[A-Z]{2}\\d{4})-\\d{3,6}");

    QTest::newRow("label with space, letters, dash")
        << QStringLiteral("Los7 s3-mk0815") << any << QString() << QString();
    QTest::newRow("command letters and slash")
        << QStringLiteral("SFMX/K 12") << any << QString() << QString();
    // Letters of code page 1252 such as umlauts, € and µ are accepted. The Cyrillic and emoji rows
    // show that anything outside it is refused.
    QTest::newRow("code page 1252 letters")
        << QStringLiteral("Prüf-Ä€µ") << any << QString() << QString();
    QTest::newRow("64 characters") << QString(64, u'A') << any << QString() << QString();
    // The limit is 64 characters inclusive. The 40000-character row gets the same reason, showing
    // that an overlong ID is refused whole rather than shortened.
    QTest::newRow("65 characters") << QString(65, u'A') << any << tooLong << QString();
    QTest::newRow("40000 characters") << QString(40000, u'7') << any << tooLong << QString();
    QTest::newRow("empty") << QString() << any << QStringLiteral("Keine Prüfling-ID angegeben")
                           << QString();
    QTest::newRow("line feed inside") << QStringLiteral("AB\nCD") << any << ctrl << QString();
    QTest::newRow("carriage return at end") << QStringLiteral("ABCD\r") << any << ctrl << QString();
    QTest::newRow("tab") << QStringLiteral("AB\tCD") << any << ctrl << QString();
    // The explicit length 5 keeps the embedded NUL in the string instead of ending the text there.
    QTest::newRow("NUL") << QString::fromUtf16(u"AB\u0000CD", 5) << any << ctrl << QString();
    // U+0085 is a C1 control, so the control-character refusal covers more than the ASCII range.
    QTest::newRow("C1 control") << QString::fromUtf16(u"AB\u0085CD") << any << ctrl << QString();
    QTest::newRow("DEL") << QString::fromUtf16(u"AB\u007FCD") << any << ctrl << QString();
    QTest::newRow("Cyrillic") << QString::fromUtf16(u"AB\u0416CD") << any << outside << QString();
    QTest::newRow("emoji (surrogate pair)")
        << QString::fromUtf16(u"AB\U0001F600") << any << outside << QString();
    // Only a space at either end is refused; the first row shows that a space inside an ID is
    // fine.
    QTest::newRow("leading space")
        << QStringLiteral(" ABCD") << any
        << QStringLiteral("Die Prüfling-ID beginnt oder endet mit einem Leerzeichen") << QString();
    QTest::newRow("pattern match, part number")
        << QStringLiteral("AB1234-0815") << lot << QString() << QStringLiteral("AB1234");
    // A trailing "x" makes the pattern miss, so the pattern must match the whole ID, not just a
    // prefix.
    QTest::newRow("pattern must match whole ID")
        << QStringLiteral("AB1234-0815x") << lot << miss << QString();
    // Lower-case letters miss [A-Z], so matching is case-sensitive.
    QTest::newRow("pattern miss") << QStringLiteral("ab1234-0815") << lot << miss << QString();
    // A pattern without the "teil" group still checks the ID, and the part number stays empty.
    QTest::newRow("pattern without the group")
        << QStringLiteral("7788") << QStringLiteral("\\d+") << QString() << QString();
    // An invalid pattern is reported as a problem of the pattern itself, and every ID is refused
    // under it.
    QTest::newRow("broken pattern refuses every ID")
        << QStringLiteral("7788") << QStringLiteral("(\\d+")
        << QStringLiteral("Das Muster für die Prüfling-ID ist ungültig") << QString();
}

void TstElementId::check()
{
    QFETCH(QString, id);
    QFETCH(QString, pattern);
    QFETCH(QString, refusal);
    QFETCH(QString, partNumber);
    // CheckElementId returns the refusal and the part number together. Both are compared on every
    // row.
    const IdCheck c = CheckElementId(id, pattern);
    QCOMPARE(c.refusal, refusal);
    QCOMPARE(c.partNumber, partNumber);
}

void TstElementId::pattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("usable");
    QTest::newRow("none") << QString() << true;
    QTest::newRow("lot and part") << QStringLiteral("(?<teil>[A-Z]{2}\\d{4})-\\d+") << true;
    QTest::newRow("open group") << QStringLiteral("(\\d+") << false;
    // A range running from z down to a is an invalid character class.
    QTest::newRow("bad class") << QStringLiteral("[z-a]") << false;
}

void TstElementId::pattern()
{
    QFETCH(QString, pattern);
    QFETCH(bool, usable);
    // PatternProblem returns an empty text for a usable pattern, and an empty pattern counts as
    // usable.
    QCOMPARE(PatternProblem(pattern).isEmpty(), usable);
}

void TstElementId::burst_data()
{
    // keys holds the time in ms of each character, and enter is the time of the Enter key.
    QTest::addColumn<std::vector<qint64>>("keys");
    QTest::addColumn<qint64>("enter");
    QTest::addColumn<bool>("scan");

    QTest::newRow("scanner, 3 ms apart")
        << std::vector<qint64>{100, 103, 106, 109, 112} << qint64(115) << true;
    // The rows require at least four characters and every gap, including the one up to Enter, to
    // be at most 30 ms. Exactly 30 ms still counts as a scan.
    QTest::newRow("gaps of exactly 30 ms")
        << std::vector<qint64>{0, 30, 60, 90} << qint64(120) << true;
    QTest::newRow("one gap of 31 ms") << std::vector<qint64>{0, 10, 41, 50} << qint64(55) << false;
    // The gap to Enter counts too: 15 to 46 is 31 ms, so this is not a scan.
    QTest::newRow("Enter 31 ms after the last")
        << std::vector<qint64>{0, 5, 10, 15} << qint64(46) << false;
    QTest::newRow("fast but only 3 characters")
        << std::vector<qint64>{0, 5, 10} << qint64(15) << false;
    QTest::newRow("person, 31 ms apart")
        << std::vector<qint64>{0, 31, 62, 93, 124} << qint64(155) << false;
    QTest::newRow("person, 120 ms apart")
        << std::vector<qint64>{0, 120, 240, 360} << qint64(480) << false;
    // A timestamp earlier than the previous one (50 then 40) is not a scan.
    QTest::newRow("clock going back") << std::vector<qint64>{50, 40, 45, 48} << qint64(52) << false;
    QTest::newRow("no characters") << std::vector<qint64>{} << qint64(5) << false;
}

void TstElementId::burst()
{
    QFETCH(std::vector<qint64>, keys);
    QFETCH(qint64, enter);
    QFETCH(bool, scan);
    QCOMPARE(IsScanBurst(keys, enter), scan);
}

void TstElementId::stem_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<bool>("usable");

    // The default "%T_%N" ignores the ID.
    QTest::newRow("default, as always")
        << QStringLiteral("%T_%N") << QStringLiteral("X1") << QStringLiteral("Diode_0042") << true;
    QTest::newRow("ID added") << QStringLiteral("%T_%I_%N") << QStringLiteral("Los7 s3-mk0815")
                              << QStringLiteral("Diode_Los7 s3-mk0815_0042") << true;
    QTest::newRow("ID's unfit characters replaced")
        << QStringLiteral("%I") << QStringLiteral("A/B\\C:D*E?F\"G<H>I|J")
        << QStringLiteral("A_B_C_D_E_F_G_H_I_J") << true;
    QTest::newRow("percent sign") << QStringLiteral("%T%%%N") << QString()
                                  << QStringLiteral("Diode%0042") << true;
    // StemPatternProblem flags the unknown code, and StemFromPattern then falls back to the
    // default stem Diode_0042.
    QTest::newRow("unknown code: default stem")
        << QStringLiteral("%T_%X") << QString() << QStringLiteral("Diode_0042") << false;
    // A pattern containing a path part such as "../" is unusable and falls back to the default
    // stem.
    QTest::newRow("path: default stem")
        << QStringLiteral("../%N") << QString() << QStringLiteral("Diode_0042") << false;
    QTest::newRow("neither number nor ID: default stem")
        << QStringLiteral("%T") << QString() << QStringLiteral("Diode_0042") << false;
    // A lone % at the end is unusable, like an unknown code.
    QTest::newRow("trailing %: default stem")
        << QStringLiteral("%N%") << QString() << QStringLiteral("Diode_0042") << false;
}

void TstElementId::stem()
{
    QFETCH(QString, pattern);
    QFETCH(QString, id);
    QFETCH(QString, stem);
    QFETCH(bool, usable);
    QCOMPARE(StemPatternProblem(pattern).isEmpty(), usable);
    // Every row passes "Diode" and 42, so the fallback stem is always Diode_0042.
    QCOMPARE(StemFromPattern(pattern, QStringLiteral("Diode"), 42, id), stem);
}

QTEST_APPLESS_MAIN(TstElementId)
#include "tst_elementid.moc"
