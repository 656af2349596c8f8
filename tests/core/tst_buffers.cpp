// The shared buffers: full size at once, never re-allocated, freed by release.
#include "core/samples.h"

#include <QtTest>
#include <algorithm>
#include <functional>

using namespace core;

namespace
{

using Array = std::function<const std::vector<double> *(SharedBuffers &, int slot)>;

struct ArrayRow {
    const char *name;
    Array get;
    int size;
};

// One row per array of a slot (the colours are checked apart: another element type).
const ArrayRow kArrays[] = {
    {"U", [](SharedBuffers &b, int i) { return &b.SampleRing[i].U; }, MaxRecordLength},
    {"I", [](SharedBuffers &b, int i) { return &b.SampleRing[i].I; }, MaxRecordLength},
    {"T", [](SharedBuffers &b, int i) { return &b.SampleRing[i].T; }, MaxRecordLength},
    {"Steps", [](SharedBuffers &b, int i) { return &b.SampleRing[i].Steps; }, MaxRecordLength + 1},
    // Twice the curve's capacity: room for its window to move (curvewindow.h).
    {"CurveU", [](SharedBuffers &b, int) { return &b.Maxwerte.CurveU; }, 2 * MaxCurvePoints},
    {"CurveI", [](SharedBuffers &b, int) { return &b.Maxwerte.CurveI; }, 2 * MaxCurvePoints},
    {"CurveSetpoint", [](SharedBuffers &b, int) { return &b.Maxwerte.CurveSetpoint; },
     2 * MaxCurvePoints},
    {"LimitX", [](SharedBuffers &b, int) { return &b.Limitdaten.LimitX; }, LimitPoints},
    {"LimitY", [](SharedBuffers &b, int) { return &b.Limitdaten.LimitY; }, LimitPoints},
};

} // namespace

class TstBuffers : public QObject
{
    Q_OBJECT
    SharedBuffers b; // not the program's instance: each test starts unallocated

private slots:
    void init() { b.release(); }

    void allocatedAtFullSizeAndZero_data()
    {
        QTest::addColumn<int>("row");
        for (int r = 0; r < int(std::size(kArrays)); ++r)
            QTest::newRow(kArrays[r].name) << r;
    }
    void allocatedAtFullSizeAndZero()
    {
        QFETCH(int, row);
        b.allocate();
        QVERIFY(b.isAllocated());
        for (int slot = 0; slot < SampleRingSize; ++slot) {
            const std::vector<double> &v = *kArrays[row].get(b, slot);
            QCOMPARE(int(v.size()), kArrays[row].size);
            QVERIFY(std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }));
        }
    }

    void colorsAndRingShape()
    {
        b.allocate();
        QCOMPARE(int(b.SampleRing.size()), SampleRingSize);
        for (const TSample &s : b.SampleRing) {
            QCOMPARE(int(s.Colors.size()), MaxRecordLength);
            QCOMPARE(s.RecordLength, 0);
        }
        QVERIFY(b.Maxwerte.CurveUnitU.get().isEmpty());
    }

    // Pointers handed to the chart stay valid: a second allocate must not move anything.
    void secondAllocateKeepsTheArrays()
    {
        b.allocate();
        const double *u = b.SampleRing[3].U.data();
        const double *curve = b.Maxwerte.CurveU.data();
        b.SampleRing[3].U[7] = 1.5;
        b.allocate();
        QCOMPARE(b.SampleRing[3].U.data(), u);
        QCOMPARE(b.Maxwerte.CurveU.data(), curve);
        QCOMPARE(b.SampleRing[3].U[7], 1.5);
    }

    void releaseFreesEverything()
    {
        b.allocate();
        b.release();
        QVERIFY(!b.isAllocated());
        for (const ArrayRow &row : kArrays) {
            for (int slot = 0; slot < SampleRingSize; ++slot) {
                const std::vector<double> &v = *row.get(b, slot);
                QVERIFY2(v.capacity() == 0, row.name);
            }
        }
        for (const TSample &s : b.SampleRing)
            QCOMPARE(s.Colors.capacity(), size_t(0));
        b.allocate(); // and can be had again
        QCOMPARE(int(b.SampleRing[9].U.size()), MaxRecordLength);
    }
};

QTEST_GUILESS_MAIN(TstBuffers)
#include "tst_buffers.moc"
