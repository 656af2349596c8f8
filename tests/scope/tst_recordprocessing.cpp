// Conversion of one record, its maximum point, the limit check, the ring slot order.
#include "core/publication.h"
#include "core/sharedstate.h"
#include "scope/recordprocessing.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace scope;

namespace
{

// One record as raw codes plus the arrays it is converted into.
struct Record {
    std::vector<quint16> rawU, rawI;
    std::vector<double> U, I, T, Steps;

    explicit Record(const std::vector<int> &u, const std::vector<int> &i)
        : rawU(u.begin(), u.end()), rawI(i.begin(), i.end()), U(u.size()), I(u.size()), T(u.size()),
          Steps(u.size())
    {
    }

    RecordStats convert(qint32 method, double frequency = 1000.0, float fU = 1.0f, float fI = 1.0f,
                        qint32 offU = 0, qint32 offI = 0)
    {
        RecordInput in;
        in.rawU = rawU.data();
        in.rawI = rawI.data();
        in.length = qint32(rawU.size());
        in.offsetU = offU;
        in.offsetI = offI;
        in.fU = fU;
        in.fI = fI;
        in.sampleFrequency = frequency;
        in.maxMethode = method;
        return ConvertRecord(in, RecordArrays{U.data(), I.data(), T.data(), Steps.data()});
    }
};

std::vector<int> filled(int n, int v)
{
    return std::vector<int>(size_t(n), v);
}

// The processing of one record as one plain loop over the values.
RecordStats plainLoop(Record &r, qint32 method, double frequency, float fU, float fI, qint32 offU,
                      qint32 offI)
{
    RecordStats s;
    const size_t n = r.rawU.size();
    const double dt = 1000.0 / frequency;
    r.U[0] = (qint32(r.rawU[0]) - offU) * double(fU);
    r.I[0] = (qint32(r.rawI[0]) - offI) * double(fI);
    r.T[0] = 0;
    r.Steps[0] = 0;
    s.UMax = s.UMin = r.U[0];
    s.IMax = s.IMin = r.I[0];
    s.DurationMs = double(n) * dt;
    std::int64_t best = 0;
    for (size_t k = 1; k < n; ++k) {
        const qint32 dI = qint32(r.rawI[k]) - offI;
        const qint32 dU = qint32(r.rawU[k]) - offU;
        r.I[k] = dI * double(fI);
        r.U[k] = dU * double(fU);
        r.T[k] = double(k) * dt;
        const double du = r.U[k] - r.U[k - 1];
        const double di = r.I[k] - r.I[k - 1];
        r.Steps[k] = std::sqrt(du * du + di * di);
        if (r.Steps[k] > s.MaxStep) s.MaxStep = r.Steps[k];
        const std::int64_t d = std::int64_t(dI) * dI + std::int64_t(dU) * dU;
        if (d > best) {
            best = d;
            s.iR = qint32(k);
        }
        if (r.I[k] > s.IMax) {
            s.IMax = r.I[k];
            s.iI = qint32(k);
        }
        if (r.I[k] < s.IMin) s.IMin = r.I[k];
        if (r.U[k] > s.UMax) {
            s.UMax = r.U[k];
            s.iU = qint32(k);
        }
        if (r.U[k] < s.UMin) s.UMin = r.U[k];
    }
    s.MaxIndex = ChooseMaxIndex(method, s.iU, s.iI, s.iR, r.T[size_t(s.iI)]);
    return s;
}

} // namespace

class TstRecordProcessing : public QObject
{
    Q_OBJECT

private slots:
    void singleSample_data()
    {
        QTest::addColumn<int>("method");
        for (int m = 0; m <= 4; ++m)
            QTest::addRow("method %d", m) << m;
    }
    // No loop pass: every index 0, the duration one sample period.
    void singleSample()
    {
        QFETCH(int, method);
        Record r({2100}, {2000});
        const RecordStats s = r.convert(method, 312500.0, 0.5f, 0.25f, 2048, 2048);
        QCOMPARE(s.MaxIndex, 0);
        QCOMPARE(s.iU, 0);
        QCOMPARE(s.iI, 0);
        QCOMPARE(s.iR, 0);
        QCOMPARE(s.MaxStep, 0.0);
        QCOMPARE(s.DurationMs, 1000.0 / 312500.0);
        QCOMPARE(r.U[0], 52 * 0.5);
        QCOMPARE(r.I[0], -48 * 0.25);
        QCOMPARE(s.UMax, r.U[0]);
        QCOMPARE(s.UMin, r.U[0]);
        QCOMPARE(s.IMax, r.I[0]);
        QCOMPARE(s.IMin, r.I[0]);
        QCOMPARE(r.T[0], 0.0);
        QCOMPARE(r.Steps[0], 0.0);
    }

    void allEqual_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("code");
        for (int m : {0, 2, 3, 4})
            QTest::addRow("method %d", m) << m << 3000;
        // The geometric candidate starts after sample 0 with distance 0, so equal samples
        // away from the zero code make sample 1 the first farther one; at the zero code none is.
        QTest::addRow("method 1, at the zero code") << 1 << 2048;
    }
    void allEqual()
    {
        QFETCH(int, method);
        QFETCH(int, code);
        Record r(filled(3438, code), filled(3438, code));
        const RecordStats s = r.convert(method, 312500.0, 1.0f, 1.0f, 2048, 2048);
        QCOMPARE(s.MaxStep, 0.0);
        QCOMPARE(s.MaxIndex, 0);
        QCOMPARE(s.UMax, s.UMin);
        QCOMPARE(s.IMax, s.IMin);
        QCOMPARE(s.DurationMs, 3438 * (1000.0 / 312500.0));
    }

    // Conversion, time axis and steps against values worked out by hand.
    void conversionAndSteps()
    {
        Record r({2048, 2051, 2047, 2047}, {2048, 2052, 2048, 2049});
        const RecordStats s = r.convert(Spannung, 500.0, 2.0f, 0.5f, 2048, 2048);
        const std::vector<double> u{0, 6, -2, -2}, i{0, 2, 0, 0.5}, t{0, 2, 4, 6};
        for (size_t k = 0; k < 4; ++k) {
            QCOMPARE(r.U[k], u[k]);
            QCOMPARE(r.I[k], i[k]);
            QCOMPARE(r.T[k], t[k]);
        }
        QCOMPARE(r.Steps[0], 0.0);
        QCOMPARE(r.Steps[1], std::sqrt(36.0 + 4.0));
        QCOMPARE(r.Steps[2], std::sqrt(64.0 + 4.0));
        QCOMPARE(r.Steps[3], 0.5);
        QCOMPARE(s.MaxStep, std::sqrt(68.0));
        QCOMPARE(s.UMax, 6.0);
        QCOMPARE(s.UMin, -2.0);
        QCOMPARE(s.IMax, 2.0);
        QCOMPARE(s.IMin, 0.0);
        QCOMPARE(s.DurationMs, 8.0);
    }

    // The factor is rounded to single precision once; each value is the integer difference
    // times that factor in double precision.
    void scaleFactorSinglePrecision()
    {
        const double vpc = 16.0 / 4096.0;
        const float f = ScaleFactor(10, vpc, 1.01);
        QCOMPARE(f, float(10 / 7.5 * vpc * 1.01));
        QVERIFY(double(f) != 10 / 7.5 * vpc * 1.01);
        Record r({2048, 3048}, {2048, 2048});
        r.convert(Spannung, 1000.0, f, f, 2048, 2048);
        QCOMPARE(r.U[1], 1000.0 * double(f));
    }

    void calibration_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<quint64>("coupling");
        QTest::addColumn<qint64>("top");
        QTest::addColumn<double>("span");
        QTest::newRow("DC volt, top not reachable") << false << quint64(1) << qint64(4096) << 16.0;
        QTest::newRow("AC volt, top reachable") << true << quint64(2) << qint64(4095) << 16.0;
        QTest::newRow("bit 3 set") << true << quint64(8) << qint64(4095) << 16.0;
        QTest::newRow("no volt bit") << false << quint64(16) << qint64(4096) << 8.0;
    }
    void calibration()
    {
        QFETCH(bool, reachable);
        QFETCH(quint64, coupling);
        QFETCH(qint64, top);
        QFETCH(double, span);
        const ChannelCalibration c =
            MakeChannelCalibration(0, 2048, 4095, reachable, 8.0, coupling);
        QCOMPARE(c.top, top);
        QCOMPARE(c.zero, qint64(2048));
        QCOMPARE(c.span, span);
        QCOMPARE(c.voltsPerCode, span / double(top));
    }

    void calibrationEmptyRangeStaysFinite()
    {
        const ChannelCalibration c = MakeChannelCalibration(100, 100, 100, true, 8.0, 1);
        QCOMPARE(c.voltsPerCode, 0.0);
    }

    // Method 0 takes the geometric candidate only while the current maximum lies strictly
    // between 4 and 8 ms; at 1 kHz sample k is at k ms.
    void automaticWindow_data()
    {
        QTest::addColumn<int>("currentPeakAt");
        QTest::addColumn<int>("expected");
        // Voltage peak at 2, geometric peak at 9 (both codes large), current peak moved.
        QTest::newRow("at 4.0 ms") << 4 << 2;
        QTest::newRow("inside, 5 ms") << 5 << 9;
        QTest::newRow("inside, 7 ms") << 7 << 9;
        QTest::newRow("at 8.0 ms") << 8 << 2;
        QTest::newRow("before, 3 ms") << 3 << 2;
    }
    void automaticWindow()
    {
        QFETCH(int, currentPeakAt);
        QFETCH(int, expected);
        std::vector<int> u = filled(12, 0), i = filled(12, 0);
        u[2] = 1000;
        u[9] = 900;
        i[9] = 900;                     // r = 1 620 000 beats 1 000 000 at sample 2
        i[size_t(currentPeakAt)] = 950; // r = 902 500: never the geometric candidate
        if (currentPeakAt == 9) QFAIL("bad table");
        Record r(u, i);
        const RecordStats s = r.convert(Automatisch, 1000.0);
        QCOMPARE(s.iI, currentPeakAt);
        QCOMPARE(s.MaxIndex, expected);
    }

    void methods_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("expected");
        QTest::newRow("1 geometrisch") << 1 << 3;
        QTest::newRow("2 Spannung") << 2 << 1;
        QTest::newRow("3 Strom") << 3 << 5;
        QTest::newRow("7 unknown: voltage") << 7 << 1;
        QTest::newRow("-1 unknown: voltage") << -1 << 1;
    }
    void methods()
    {
        QFETCH(int, method);
        QFETCH(int, expected);
        Record r({0, 50, 0, 40, 0, 0}, {0, 0, 0, 40, 0, 45});
        QCOMPARE(r.convert(method).MaxIndex, expected);
    }

    // Among equal values the first sample wins, for every kind of maximum.
    void equalMaximaFirstWins_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("expected");
        QTest::newRow("voltage") << int(Spannung) << 1;
        QTest::newRow("current") << int(Strom) << 2;
        QTest::newRow("geometric") << int(Geometrisch) << 1;
    }
    void equalMaximaFirstWins()
    {
        QFETCH(int, method);
        QFETCH(int, expected);
        // Voltage 70 at 1 and 4; current 70 at 2 and 3; distance 70 at 1 and 4 (and 2, 3)
        Record r({0, 70, 0, 0, 70}, {0, 0, 70, 70, 0});
        QCOMPARE(r.convert(method).MaxIndex, expected);
    }

    // The extremes are taken from the integer differences where the products are exact and
    // from the values otherwise; either way they must be what a scan of the converted values
    // with strict comparisons finds: negative and zero factors included.
    void extremesMatchTheValues_data()
    {
        QTest::addColumn<float>("fU");
        QTest::addColumn<float>("fI");
        QTest::addColumn<int>("offset");
        QTest::newRow("positive factors") << 0.5f << 0.25f << 2048;
        QTest::newRow("negative voltage factor") << -0.5f << 0.25f << 2048;
        QTest::newRow("negative current factor") << 0.5f << -0.25f << 2048;
        QTest::newRow("zero factor") << 0.0f << 0.25f << 2048;
        QTest::newRow("offset beyond the exact range") << 0.5f << 0.25f << (1 << 30);
        QTest::newRow("beyond the exact range, negative") << -0.5f << -0.25f << -(1 << 30);
    }
    void extremesMatchTheValues()
    {
        QFETCH(float, fU);
        QFETCH(float, fI);
        QFETCH(int, offset);
        // Repeated extremes at several places, so "first" matters in both directions.
        Record r({2048, 2100, 1990, 2100, 1990, 2050, 2100, 1990},
                 {2048, 1900, 2300, 2300, 1900, 2000, 1900, 2300});
        for (int method : {int(Spannung), int(Strom)}) {
            const RecordStats s = r.convert(method, 1000.0, fU, fI, offset, offset);
            qint32 iU = 0, iI = 0;
            double uMin = r.U[0], iMin = r.I[0];
            for (size_t k = 1; k < r.U.size(); ++k) {
                if (r.U[k] > r.U[size_t(iU)]) iU = qint32(k);
                if (r.I[k] > r.I[size_t(iI)]) iI = qint32(k);
                uMin = std::min(uMin, r.U[k]);
                iMin = std::min(iMin, r.I[k]);
            }
            QCOMPARE(s.iU, iU);
            QCOMPARE(s.iI, iI);
            QCOMPARE(s.UMax, r.U[size_t(iU)]);
            QCOMPARE(s.IMax, r.I[size_t(iI)]);
            QCOMPARE(s.UMin, uMin);
            QCOMPARE(s.IMin, iMin);
            QCOMPARE(s.MaxIndex, method == Spannung ? iU : iI);
        }
    }

    // Two squared 16-bit differences exceed the 32-bit range; the farthest sample must still
    // win instead of wrapping to a negative distance.
    void geometricWithFullScaleCodes()
    {
        Record r({32768, 40000, 0, 32768}, {32768, 40000, 0, 32768});
        const RecordStats s = r.convert(Geometrisch, 1000.0, 1.0f, 1.0f, 32768, 32768);
        QCOMPARE(s.iR, 2);
        QCOMPARE(s.MaxIndex, 2);
    }

    // The record loops against one plain loop over the values, as the processing is defined
    // (strict comparisons, the first sample wins, the squared distance in 64 bits): random
    // records with many repeated codes, every method, factors of both signs, offsets on both
    // sides of the 32-bit shortcut and beyond the exact range. Every field and array must be
    // bit for bit the same.
    void matchesThePlainLoop_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("codeRange");
        QTest::addColumn<int>("offset");
        QTest::addColumn<float>("fU");
        QTest::addColumn<float>("fI");
        QTest::newRow("12 bit, one sample") << 1 << 4096 << 2048 << 0.01f << 0.02f;
        QTest::newRow("12 bit, DC record") << 3438 << 4096 << 2048 << 0.0078125f << 0.39f;
        QTest::newRow("12 bit, negative factors") << 3438 << 4096 << 2048 << -0.01f << -0.3f;
        QTest::newRow("12 bit, coarse codes") << 5000 << 16 << 8 << 0.5f << 0.25f;
        QTest::newRow("16 bit, zero at mid scale") << 50000 << 65536 << 32768 << 1e-4f << 3e-3f;
        QTest::newRow("16 bit, zero at the bottom") << 50000 << 65536 << 0 << 1e-4f << -3e-3f;
        QTest::newRow("offset beyond the exact range")
            << 2000 << 4096 << (1 << 30) << 0.5f << 0.25f;
        QTest::newRow("zero voltage factor") << 2000 << 4096 << 2048 << 0.0f << 0.25f;
    }
    void matchesThePlainLoop()
    {
        QFETCH(int, length);
        QFETCH(int, codeRange);
        QFETCH(int, offset);
        QFETCH(float, fU);
        QFETCH(float, fI);
        std::mt19937 rng(quint32(length * 31 + codeRange));
        std::uniform_int_distribution<int> code(0, codeRange - 1);
        std::vector<int> u(static_cast<size_t>(length)), i(static_cast<size_t>(length));
        for (int k = 0; k < length; ++k) {
            // runs of equal codes, so "first" matters
            u[size_t(k)] = k > 0 && rng() % 4 == 0 ? u[size_t(k - 1)] : code(rng);
            i[size_t(k)] = k > 0 && rng() % 4 == 0 ? i[size_t(k - 1)] : code(rng);
        }
        Record r(u, i);
        Record ref(u, i);
        for (int method = 0; method <= 4; ++method) {
            const RecordStats s = r.convert(method, 312500.0, fU, fI, offset, offset);
            const RecordStats e = plainLoop(ref, method, 312500.0, fU, fI, offset, offset);
            QCOMPARE(s.iU, e.iU);
            QCOMPARE(s.iI, e.iI);
            if (method < 2) QCOMPARE(s.iR, e.iR);
            QCOMPARE(s.MaxIndex, e.MaxIndex);
            QCOMPARE(s.UMax, e.UMax);
            QCOMPARE(s.UMin, e.UMin);
            QCOMPARE(s.IMax, e.IMax);
            QCOMPARE(s.IMin, e.IMin);
            QCOMPARE(s.MaxStep, e.MaxStep);
            QCOMPARE(s.DurationMs, e.DurationMs);
            QVERIFY(std::memcmp(r.U.data(), ref.U.data(), r.U.size() * sizeof(double)) == 0);
            QVERIFY(std::memcmp(r.I.data(), ref.I.data(), r.I.size() * sizeof(double)) == 0);
            QVERIFY(std::memcmp(r.T.data(), ref.T.data(), r.T.size() * sizeof(double)) == 0);
            QVERIFY(std::memcmp(r.Steps.data(), ref.Steps.data(),
                                r.Steps.size() * sizeof(double)) == 0);
        }
    }

    void limits_data()
    {
        QTest::addColumn<double>("u");
        QTest::addColumn<double>("i");
        QTest::addColumn<bool>("exceeded");
        // limits: 5.0 voltage, 2.0 current
        QTest::newRow("both below") << 4.99 << 1.99 << false;
        QTest::newRow("voltage equal") << 5.0 << 1.0 << false;
        QTest::newRow("current equal") << 1.0 << 2.0 << false;
        QTest::newRow("both equal") << 5.0 << 2.0 << false;
        QTest::newRow("voltage above") << 5.0000001 << 0.0 << true;
        QTest::newRow("current above") << 0.0 << 2.0000001 << true;
        QTest::newRow("AC, large negative current") << 3.0 << -1000.0 << false;
        QTest::newRow("AC, large negative voltage") << -1000.0 << 1.0 << false;
    }
    void limits()
    {
        QFETCH(double, u);
        QFETCH(double, i);
        QFETCH(bool, exceeded);
        QCOMPARE(ExceedsLimits(u, i, 5.0, 2.0), exceeded);
    }

    // A whole AC record swinging far negative in current stays below the positive limit at
    // its maximum point.
    void acRecordNegativeCurrentNoViolation()
    {
        std::vector<int> u, i;
        for (int k = 0; k < 200; ++k) {
            const double ph = 2 * M_PI * k / 200.0;
            u.push_back(2048 + int(std::lround(1500 * std::sin(ph))));
            i.push_back(2048 + int(std::lround(-2000 * std::cos(ph))));
        }
        Record r(u, i);
        for (int method = 0; method <= 3; ++method) {
            const RecordStats s = r.convert(method, 10000.0, 0.01f, 0.01f, 2048, 2048);
            const double um = r.U[size_t(s.MaxIndex)];
            const double im = r.I[size_t(s.MaxIndex)];
            QVERIFY(s.IMin < -19.9);
            QVERIFY2(!ExceedsLimits(um, im, 15.0, 20.0), qPrintable(QString::number(method)));
        }
    }

    // The slot after 9 is 0.
    void slotWrap_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("next");
        QTest::newRow("nothing published") << -1 << 0;
        QTest::newRow("0 -> 1") << 0 << 1;
        QTest::newRow("8 -> 9") << 8 << 9;
        QTest::newRow("9 -> 0") << 9 << 0;
    }
    void slotWrap()
    {
        QFETCH(int, last);
        QFETCH(int, next);
        core::ResetSharedState();
        core::LastSampleIndex.store(last);
        QCOMPARE(core::nextSampleSlot(), next);
    }
};

QTEST_GUILESS_MAIN(TstRecordProcessing)
#include "tst_recordprocessing.moc"
