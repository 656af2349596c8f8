// The file writers of a stored series, byte for byte where the format is fixed, and the
// spreadsheet read back by libfreexl.
#include "formats/compoundfile.h"
#include "formats/crvwriter.h"
#include "formats/csvwriter.h"
#include "formats/xlswriter.h"
#include "support_xlsreader.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace formats;

namespace
{
// Builds a curve from paired voltage and current values; an empty curve gets count -1, the "no
// point yet" value that crvEmptyCurve also feeds to BuildCrv.
SeriesCurve curveOf(std::vector<double> u, std::vector<double> i, const QString &unitU,
                    const QString &unitI)
{
    SeriesCurve c;
    c.count = int(u.size()) > 0 ? int(u.size()) : -1;
    c.U = std::move(u);
    c.I = std::move(i);
    c.unitU = unitU;
    c.unitI = unitI;
    return c;
}

QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // An open or short-write failure gives an empty path, so the ReadXls that follows fails to
    // open instead of reading a partial file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
    return path;
}

XlsSheet sheetOf(const SeriesCurve &c)
{
    XlsSheet s;
    // The titles carry the unit in brackets, e.g. "U (kV)", which xlsReadBack expects back in row
    // 0.
    s.titles << QStringLiteral("U (") + c.unitU + u')' << QStringLiteral("I (") + c.unitI + u')';
    s.generator = QStringLiteral("VRT900 XLS-Export");
    // Each value is written with four decimals and a decimal comma, e.g. 2.5 becomes "2,5000", so
    // the writer has to turn comma text back into number cells.
    for (int k = 0; k < c.points(); ++k)
        s.rows << QStringList{QString::number(c.U[size_t(k)], 'f', 4).replace(u'.', u','),
                              QString::number(c.I[size_t(k)], 'f', 4).replace(u'.', u',')};
    return s;
}
} // namespace

class TstSeriesWriters : public QObject
{
    Q_OBJECT
private slots:
    void crvNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("text");
        // The mantissa keeps six decimals and the exponent has no padding, e.g. 2500 becomes
        // 2.500000E+3.
        QTest::newRow("2.5 kV in V") << 2500.0 << QChar(u'.') << "2.500000E+3";
        QTest::newRow("10 µA in A") << 1e-5 << QChar(u'.') << "1.000000E-5";
        QTest::newRow("zero") << 0.0 << QChar(u'.') << "0.000000E+0";
        QTest::newRow("negative") << -2500.0 << QChar(u'.') << "-2.500000E+3";
        // 9.9999999 rounds to 10.000000 and is normalised again, so it becomes 1.000000E+1 rather
        // than 10.000000E+0.
        QTest::newRow("rounding carries into the exponent")
            << 9.9999999 << QChar(u'.') << "1.000000E+1";
        QTest::newRow("three exponent digits") << 1e100 << QChar(u'.') << "1.000000E+100";
        QTest::newRow("decimal comma") << 2500.0 << QChar(u',') << "2,500000E+3";
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << QChar(u'.') << "NAN";
    }
    void crvNumber()
    {
        QFETCH(double, value);
        QFETCH(QChar, sep);
        QFETCH(QString, text);
        QCOMPARE(FormatCrvNumber(value, sep), text);
    }

    void crvFactors_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("voltage");
        QTest::addColumn<double>("current");
        QTest::newRow("kV") << "kV" << 1000.0 << 1.0;
        // The unit prefix is matched without regard to case, so "KV" scales like "kV" and "MA" is
        // read as milli, not mega.
        QTest::newRow("KV any case") << "KV" << 1000.0 << 1.0;
        QTest::newRow("mV") << "mV" << 0.001 << 1.0;
        QTest::newRow("mA") << "mA" << 1.0 << 0.001;
        QTest::newRow("MA any case") << "MA" << 1.0 << 0.001;
        QTest::newRow("µA") << "µA" << 1.0 << 0.000001;
        QTest::newRow("V") << "V" << 1.0 << 1.0;
        QTest::newRow("A") << "A" << 1.0 << 1.0;
    }
    void crvFactors()
    {
        QFETCH(QString, unit);
        QFETCH(double, voltage);
        QFETCH(double, current);
        QCOMPARE(CrvVoltageFactor(unit), voltage);
        QCOMPARE(CrvCurrentFactor(unit), current);
    }

    void crvFile()
    {
        CrvContent content;
        content.title = QStringLiteral("Varistor Ü");
        content.date = QStringLiteral("12.12.2026");
        // The curve is given in kV and µA, but the file holds base units: 2.5 kV becomes
        // 2.500000E+3 V and 0.5 µA becomes 5.000000E-7 A.
        const QByteArray bytes = BuildCrv(
            curveOf({2.5, 0.1}, {10, 0.5}, QStringLiteral("kV"), QStringLiteral("µA")), content);
        // Lines end in CR LF, the title is one byte per character (Ü is 0xDC), and XVAL/YVAL name
        // V and A whatever units the curve had.
        const QByteArray expected =
            "HEADER \r\n\r\nTOPIC  Varistor \xDC\r\nREMARK \r\nDATE   12.12.2026\r\nTEMP   \r\n"
            "DEVICE VRT 900\r\nXVAL   V\r\nYVAL   A\r\nCOUNT  2\r\n\r\nBEGIN\r\n\r\n"
            "2.500000E+3\t1.000000E-5\r\n1.000000E+2\t5.000000E-7\r\n\r\nEND\r\n";
        QCOMPARE(bytes, expected);

        // kV and mA in a comma locale.
        content.decimalSeparator = u',';
        const QByteArray ma =
            BuildCrv(curveOf({1.5}, {2}, QStringLiteral("kV"), QStringLiteral("mA")), content);
        // The decimal separator from CrvContent replaces the point in every number; 2 mA becomes
        // 2,000000E-3 A.
        QVERIFY(ma.contains("\r\n1,500000E+3\t2,000000E-3\r\n"));
    }

    void crvEmptyCurve_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no point yet (-1)") << -1;
        QTest::newRow("reset to 0") << 0;
    }
    void crvEmptyCurve()
    {
        QFETCH(int, count);
        SeriesCurve c = curveOf({}, {}, QStringLiteral("kV"), QStringLiteral("µA"));
        c.count = count;
        // COUNT is written exactly as held, including -1, and no data line stands between BEGIN
        // and END.
        const QByteArray bytes = BuildCrv(c, CrvContent{});
        QVERIFY(bytes.contains("\r\nCOUNT  " + QByteArray::number(count) + "\r\n"));
        QVERIFY(bytes.endsWith("\r\nBEGIN\r\n\r\n\r\nEND\r\n"));
    }

    void csvFile()
    {
        const SeriesCurve c =
            curveOf({2.5, -0.125}, {10, 1.0 / 3}, QStringLiteral("kV"), QStringLiteral("µA"));
        // The string is split after "\xB5" so that the hex escape does not absorb the following
        // 'A'; µ is one byte, values get eight decimals, and a negative value keeps its sign.
        QCOMPARE(BuildCsv(c, u',', u';'), QByteArray("U (kV);I (\xB5"
                                                     "A)\r\n2,50000000;10,00000000\r\n"
                                                     "-0,12500000;0,33333333\r\n"));
        // The decimal mark and the field separator are independent arguments; a point-decimal file
        // uses commas between fields.
        QCOMPARE(BuildCsv(c, u'.', u','),
                 QByteArray("U (kV),I (\xB5"
                            "A)\r\n2.50000000,10.00000000\r\n-0.12500000,0.33333333\r\n"));
        // An empty curve gives only the title line, still ending in CR LF.
        QCOMPARE(BuildCsv(curveOf({}, {}, QStringLiteral("V"), QStringLiteral("mA")), u',', u';'),
                 QByteArray("U (V);I (mA)\r\n"));
    }

    void xlsCellType_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");
        // Only the whole text with at most one decimal mark of either kind counts as a number;
        // anything else becomes a text cell.
        QTest::newRow("comma") << "2,5000" << true << 2.5;
        QTest::newRow("point") << "-0.1250" << true << -0.125;
        QTest::newRow("NAN") << "NAN" << false << 0.0;
        QTest::newRow("INF") << "INF" << false << 0.0;
        QTest::newRow("two separators") << "1,2,3" << false << 0.0;
        QTest::newRow("trailing text") << "2,5 kV" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void xlsCellType()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        const std::optional<double> v = XlsCellNumber(text);
        QCOMPARE(v.has_value(), isNumber);
        if (isNumber) QCOMPARE(*v, number);
    }

    // Titles, number cells and a text cell (a value that is not a number) as an independent
    // reader sees them.
    void xlsReadBack()
    {
        QTemporaryDir dir;
        SeriesCurve c =
            curveOf({2.5, 0.75, 0.0}, {10, 3.25, 0.0}, QStringLiteral("kV"), QStringLiteral("µA"));
        XlsSheet sheet = sheetOf(c);
        // rows[2] is the third data point, so with the title row in front it is checked as
        // cells[3].
        sheet.rows[2][1] = QStringLiteral("NAN");
        const QString path = writeTemp(dir, QStringLiteral("probe.xls"), BuildXlsFile(sheet));
        const XlsReadBack r = ReadXls(path);
        QCOMPARE(r.openResult, FREEXL_OK);
        QCOMPARE(r.biffVersion, unsigned(FREEXL_BIFF_VER_8));
        QCOMPARE(r.sheets, QStringList{QStringLiteral("Kennlinie")});
        // The three points plus the title row make four rows.
        QCOMPARE(r.rows, 4u);
        QCOMPARE(r.columns, 2);
        QCOMPARE(r.cells[0][0], QVariant(QStringLiteral("U (kV)")));
        QCOMPARE(r.cells[0][1], QVariant(QStringLiteral("I (µA)")));
        QCOMPARE(r.cells[1][0], QVariant(2.5));
        QCOMPARE(r.cells[1][1], QVariant(10.0));
        QCOMPARE(r.cells[2][1], QVariant(3.25));
        QCOMPARE(r.cells[3][0], QVariant(0.0));
        QCOMPARE(r.cells[3][1], QVariant(QStringLiteral("NAN")));
    }

    void xlsEmptyAndLarge()
    {
        QTemporaryDir dir;
        const XlsReadBack empty = ReadXls(writeTemp(
            dir, QStringLiteral("empty.xls"),
            BuildXlsFile(sheetOf(curveOf({}, {}, QStringLiteral("V"), QStringLiteral("mA"))))));
        QCOMPARE(empty.openResult, FREEXL_OK);
        // With no points, the sheet holds only its title row.
        QCOMPARE(empty.rows, 1u);
        QCOMPARE(empty.cells[0][1], QVariant(QStringLiteral("I (mA)")));

        // A full curve spans many sectors and several FAT sectors.
        std::vector<double> u, i;
        for (int k = 0; k < 10000; ++k) {
            u.push_back(k * 0.001);
            i.push_back(k * 0.5);
        }
        const QByteArray file =
            BuildXlsFile(sheetOf(curveOf(u, i, QStringLiteral("kV"), QStringLiteral("mA"))));
        // A 512-byte FAT sector holds 128 sector entries, so a file above 2 × 128 sectors needs
        // more than two FAT sectors.
        QVERIFY(file.size() > 128 * 512 * 2);
        const XlsReadBack big = ReadXls(writeTemp(dir, QStringLiteral("big.xls"), file));
        QCOMPARE(big.openResult, FREEXL_OK);
        QCOMPARE(big.rows, 10001u);
        // Row 10000 is point k = 9999: 9999 × 0.001 = 9.999 and 9999 × 0.5 = 4999.5.
        QCOMPARE(big.cells[10000][0], QVariant(9.999));
        QCOMPARE(big.cells[10000][1], QVariant(4999.5));
        // Row 5001 is point k = 5000, and 5000 × 0.5 = 2500.
        QCOMPARE(big.cells[5001][1], QVariant(2500.0));
    }

    void compoundFileLayout()
    {
        const QByteArray f = BuildCompoundFile(QStringLiteral("Workbook"), QByteArray(100, 'x'));
        // Every compound file starts with this eight-byte signature.
        QVERIFY(f.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)));
        // Header, the stream padded to 4096 bytes, one directory and one FAT sector.
        QCOMPARE(f.size(), 512 + 4096 + 512 + 512);
        // The stream data begins right after the 512-byte header.
        QCOMPARE(f.mid(512, 100), QByteArray(100, 'x'));
        // A stream of 8 MiB is refused with an empty result rather than a truncated file.
        QVERIFY(BuildCompoundFile(QStringLiteral("Workbook"), QByteArray(8 * 1024 * 1024, 'x'))
                    .isEmpty());
    }
};

// Runs the test slots without creating a GUI application.
QTEST_GUILESS_MAIN(TstSeriesWriters)
#include "tst_serieswriters.moc"
