// The note beside a series stored with looping compensation: the summary of the curve's
// capacitance and the file as it lands on disk.
#include "formats/compensationnote.h"
#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/formats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <vector>

using namespace formats;

namespace
{
// Marks a curve point with no compensated capacitance, as the row "raw points left out" uses it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

class TstCompensationNote : public QObject
{
    Q_OBJECT

private slots:
    // The comma set here is what turns 199.5 into "199,5" in the expected file bytes.
    void initTestCase() { runtime::SetDecimalSeparator(u','); }

    // Rows give each point's capacitance in pF, with NaN for a point that was not compensated.
    // Min, median and max are expected over the compensated points only, and all three are 0 when
    // there are none.
    void summary_data()
    {
        QTest::addColumn<std::vector<double>>("pf");
        QTest::addColumn<int>("compensated");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("max");
        QTest::newRow("odd") << std::vector<double>{201, 199, 200} << 3 << 199.0 << 200.0 << 201.0;
        // Sorted, the values are 198, 200, 201, 202; the middle two are 200 and 201, so the median
        // is 200.5.
        QTest::newRow("even: mean of the middle two")
            << std::vector<double>{198, 202, 200, 201} << 4 << 198.0 << 200.5 << 202.0;
        // Only 190 and 210 count, so compensated is 2 and the median is their mean, 200.
        QTest::newRow("raw points left out")
            << std::vector<double>{NaN, 190, NaN, 210} << 2 << 190.0 << 200.0 << 210.0;
        QTest::newRow("none compensated")
            << std::vector<double>{NaN, NaN} << 0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("empty curve") << std::vector<double>{} << 0 << 0.0 << 0.0 << 0.0;
    }
    void summary()
    {
        QFETCH(std::vector<double>, pf);
        QFETCH(int, compensated);
        QFETCH(double, min);
        QFETCH(double, median);
        QFETCH(double, max);
        // points counts every entry, NaN included, while compensated counts only the numbers.
        const CapacitanceSummary s = SummariseCapacitance(pf.data(), qint32(pf.size()));
        QCOMPARE(s.points, qint32(pf.size()));
        QCOMPARE(s.compensated, compensated);
        QCOMPARE(s.minPf, min);
        QCOMPARE(s.medianPf, median);
        QCOMPARE(s.maxPf, max);
        // With the flag false, a note is expected only when some point is compensated; with it
        // true, a note is always expected.
        QCOMPARE(NeedsCompensationNote(false, pf.data(), qint32(pf.size())), compensated > 0);
        QVERIFY(NeedsCompensationNote(true, pf.data(), qint32(pf.size())));
    }

    // Bytes on disk: 1252, CR LF, the series' stem with "_comp.ini"; a second store replaces
    // the note whole and leaves no temp file behind.
    void fileOnDisk()
    {
        QTemporaryDir dir;
        const QString stem = dir.filePath(QStringLiteral("Probe 7_0012"));
        // One NaN out of four gives Kompensiert=3. The median 200.04 shows as 200,0 and the max
        // 201.26 as 201,3, each at one decimal.
        const std::vector<double> pf{200.04, NaN, 199.5, 201.26};
        QVERIFY(WriteCompensationNote(stem, pf.data(), qint32(pf.size()), true));
        QFile f(stem + QStringLiteral("_comp.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        // \xb7 and \xfc are the 1252 bytes for the middle dot and ü. The literal is split after
        // each escape so that the following hex-like letters (d, b, e) are not read as part of the
        // escape.
        const QByteArray expected =
            "[Kompensation]\r\nKompensation=Ja\r\nKennlinienpunkte=4\r\nKompensiert=3\r\n"
            "CminPf=199,5\r\nCMedianPf=200,0\r\nCmaxPf=201,3\r\n"
            "Notiz=Kapazitiver Strom C\xb7"
            "dU/dt abgezogen; C = 199,5 / 200,0 / 201,3 pF "
            "(min / Median / max) \xfc"
            "ber 3 von 4 Kennlinienpunkten\r\n";
        QCOMPARE(bytes, expected);

        const std::vector<double> raw{NaN};
        // The second store, with compensation off, replaces the whole file, so "Ja" is gone and
        // the note says that no point was compensated.
        QVERIFY(WriteCompensationNote(stem, raw.data(), 1, false));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = runtime::fromCp1252(f.readAll());
        QVERIFY(text.contains(QStringLiteral("Kompensation=Nein\r\n")));
        QVERIFY(text.endsWith(
            QStringLiteral("Notiz=Kompensation aus, kein Kennlinienpunkt kompensiert\r\n")));
        // Exactly one file remains in the folder, so writing left no temporary file beside the
        // note.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void unwritableFolder()
    {
        const std::vector<double> pf{200};
        // A folder that does not exist must make the write report failure by returning false.
        QVERIFY(
            !WriteCompensationNote(QStringLiteral("/nonexistent-folder/x"), pf.data(), 1, true));
    }
};

QTEST_GUILESS_MAIN(TstCompensationNote)
#include "tst_compensationnote.moc"
