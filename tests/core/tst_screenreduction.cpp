// The reduction of a record to the plot's pixel columns: which points stay for a run inside
// one column, for noise between two neighbouring columns, beyond the plot's edges, around
// points that cannot be drawn; a mapping that cannot be used keeps every point. And the
// reducer's thread: it holds the slot it reads (the writer passes it by), reduces each
// published record for the published mapping, and only then lets the display have it.
#include "core/publication.h"
#include "core/samples.h"
#include "core/screenreduction.h"
#include "core/sharedstate.h"

#include <QtTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace core;

Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<int>)

class TestScreenReduction : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { buffers().allocate(); }

    void keptPoints_data()
    {
        QTest::addColumn<std::vector<double>>("keys");
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        QTest::addColumn<std::vector<int>>("kept");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Pixel of key k: round(k); the plot's columns are left .. left + width - 1.
        QTest::newRow("one column: first, lowest, highest, last")
            << std::vector<double>{10.1, 10.2, 9.8, 10.4, 10.0, 9.9}
            << std::vector<double>{5, 1, 9, 3, 4, 6} << 0 << 100 << std::vector<int>{0, 1, 2, 5};
        QTest::newRow("one point per column: all")
            << std::vector<double>{1, 2, 3, 4, 5} << std::vector<double>{0, 3, 1, 4, 2} << 0 << 100
            << std::vector<int>{0, 1, 2, 3, 4};
        QTest::newRow("noise between two columns: four of each")
            << std::vector<double>{5, 6, 5, 6, 5, 6, 5, 6, 5, 6}
            << std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 0 << 100
            << std::vector<int>{0, 1, 8, 9};
        QTest::newRow("noise, extremes in the middle")
            << std::vector<double>{5, 6, 5, 6, 5, 6, 5} << std::vector<double>{4, 4, -3, 9, 4, 4, 4}
            << 0 << 100 << std::vector<int>{0, 1, 2, 3, 5, 6};
        QTest::newRow("back by one column starts the pair there")
            << std::vector<double>{6, 5, 5, 6, 6} << std::vector<double>{0, 1, 2, 3, 4} << 0 << 100
            << std::vector<int>{0, 1, 2, 4};
        QTest::newRow("three columns: pairs end")
            << std::vector<double>{5, 6, 7, 6, 5} << std::vector<double>{0, 0, 0, 0, 0} << 0 << 100
            << std::vector<int>{0, 1, 2, 3, 4};
        QTest::newRow("left of the plot: one group")
            << std::vector<double>{2, 3, 5, 8, 12, 13} << std::vector<double>{1, 7, 3, 2, 0, 0}
            << 10 << 10 << std::vector<int>{0, 1, 3, 4, 5};
        QTest::newRow("right of the plot: one group, not paired with the last column")
            << std::vector<double>{19, 20, 25, 40, 22, 19} << std::vector<double>{0, 5, -2, 8, 1, 0}
            << 10 << 10 << std::vector<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("far right: the group spans every point out there")
            << std::vector<double>{19, 20, 25, 40, 22, 30, 19}
            << std::vector<double>{0, 5, -2, 8, 3, 1, 0} << 10 << 10
            << std::vector<int>{0, 1, 2, 3, 5, 6};
        QTest::newRow("points that cannot be drawn are left out")
            << std::vector<double>{1, nan, 1, 1, inf, 1} << std::vector<double>{2, 5, 1, nan, 0, 3}
            << 0 << 100 << std::vector<int>{0, 2, 5};
        QTest::newRow("no usable mapping: every point")
            << std::vector<double>{1, 1, 1} << std::vector<double>{0, 1, 2} << 0 << 0
            << std::vector<int>{0, 1, 2};
    }

    void keptPoints()
    {
        QFETCH(std::vector<double>, keys);
        QFETCH(std::vector<double>, values);
        QFETCH(int, left);
        QFETCH(int, width);
        QFETCH(std::vector<int>, kept);
        QCOMPARE(keys.size(), values.size());
        ColumnMapping m;
        m.k0 = 0;
        m.kx = 1;
        m.left = left;
        m.width = width;
        std::vector<qint32> out(keys.size(), -1);
        const int n = ReduceToColumns(keys.data(), values.data(), int(keys.size()), m, out.data());
        QVERIFY(n >= 0 && n <= int(keys.size()));
        const std::vector<int> got(out.begin(), out.begin() + n);
        QCOMPARE(got, kept);
    }

    void timeMappingMatchesTheAxis()
    {
        // An axis from 0 to 150 ms over 600 pixels from pixel 40: 0 ms at 40, 1 ms 4 px on.
        const ColumnMapping m = TimeMapping(40, 600, 150.0);
        QCOMPARE(m.k0, 40.0);
        QCOMPARE(m.kx, 4.0);
        QCOMPARE(m.left, 40);
        QCOMPARE(m.width, 600);
    }

    void reducerHoldsAndReduces()
    {
        // A record of 1000 points on 10 columns: key k / 100, value k % 7.
        ColumnMapping m;
        m.k0 = 0;
        m.kx = 1;
        m.left = 0;
        m.width = 10;
        PublishCurveMapping(m);
        ScreenReducer reducer(nullptr);
        const qint32 slot = nextSampleSlot();
        TSample &s = buffers().SampleRing[size_t(slot)];
        for (int k = 0; k < 1000; ++k) {
            s.U[size_t(k)] = k / 100.0;
            s.I[size_t(k)] = k % 7;
            s.T[size_t(k)] = k;
        }
        s.RecordLength = 1000;
        int count = -1;
        publishSampleSet(slot, -1, CurveLastIndex.load());
        QTRY_VERIFY_WITH_TIMEOUT(SlotReduction(slot, Reduction::Curve, m, count) != nullptr, 5000);
        // The reduction is published inside the pass, the count after it: wait for both.
        QTRY_VERIFY_WITH_TIMEOUT(reducer.reducedCount() >= 1, 5000);
        // Columns 0 .. 10 (round(k / 100)) in pairs (0,1) .. (8,9) and 10 alone: at most four
        // points of each column, the record's first and last among them.
        QVERIFY2(count > 10 && count <= 44, qPrintable(QString::number(count)));
        const qint32 *idx = SlotReduction(slot, Reduction::Curve, m, count);
        QCOMPARE(idx[0], 0);
        QCOMPARE(idx[count - 1], 999);
        // Another mapping: nothing fits.
        ColumnMapping other = m;
        other.width = 11;
        QVERIFY(SlotReduction(slot, Reduction::Curve, other, count) == nullptr);

        // A slot the reducer holds is passed by the writer like the display's.
        releaseHeldSampleSet();
        const qint32 held = holdNewestForReducer();
        QCOMPARE(held, slot);
        for (int r = 0; r < 2 * SampleRingSize; ++r) {
            const qint32 j = nextSampleSlot();
            QVERIFY(j != held);
            LastSampleIndex.store(j);
        }
        releaseReducerSlot();
        LastSampleIndex.store(-1);
    }

    // With the reducer running the display learns of a record only once it is reduced: a
    // display woken by anything else meanwhile finds no NewData. The picture maker (the seam
    // through which the chart draws on the reducer's thread) is held until the test lets go.
    void newDataWaitsForTheReduction()
    {
        static std::atomic<bool> entered{false}, letGo{false};
        entered = false;
        letGo = false;
        SetPictureMaker([](const TSample &, const PictureSetup &, TracePicture &) {
            entered.store(true);
            while (!letGo.load())
                std::this_thread::yield();
            return false;
        });
        const auto cleanUp = qScopeGuard([] {
            SetPictureMaker(nullptr);
            PublishCurvePicture(PictureSetup{});
            releaseReducerSlot();
            LastSampleIndex.store(-1);
            NewData.store(false);
        });
        PictureSetup setup;
        setup.kx = setup.vy = 1;
        setup.clipW = setup.clipH = 10;
        PublishCurvePicture(setup);
        NewData.store(false);
        {
            ScreenReducer reducer(nullptr);
            const auto release = qScopeGuard([] { letGo.store(true); }); // also on a failure
            const qint32 slot = nextSampleSlot();
            buffers().SampleRing[size_t(slot)].RecordLength = 10;
            publishSampleSet(slot, -1, CurveLastIndex.load());
            QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 5000);
            QVERIFY(!NewData.load());
            letGo.store(true);
            QTRY_VERIFY_WITH_TIMEOUT(NewData.load(), 5000);
        }
    }

    // A record published while the reducer still works on it: the display, woken by the
    // NewData of the record before, takes nothing (rather than drawing the new record's every
    // point); the reducer's own NewData brings the record.
    void displayWaitsForARecordStillReduced()
    {
        static std::atomic<int> calls{0};
        static std::atomic<bool> entered{false}, letGo{false};
        calls = 0;
        entered = false;
        letGo = false;
        SetPictureMaker([](const TSample &, const PictureSetup &, TracePicture &) {
            if (++calls >= 2) { // the second record is held
                entered.store(true);
                while (!letGo.load())
                    std::this_thread::yield();
            }
            return false;
        });
        const auto cleanUp = qScopeGuard([] {
            SetPictureMaker(nullptr);
            PublishCurvePicture(PictureSetup{});
            releaseReducerSlot();
            releaseHeldSampleSet();
            LastSampleIndex.store(-1);
            NewData.store(false);
        });
        PictureSetup setup;
        setup.kx = setup.vy = 1;
        setup.clipW = setup.clipH = 10;
        PublishCurvePicture(setup);
        NewData.store(false);
        {
            ScreenReducer reducer(nullptr);
            const auto release = qScopeGuard([] { letGo.store(true); }); // also on a failure
            const qint32 first = nextSampleSlot();
            buffers().SampleRing[size_t(first)].RecordLength = 10;
            publishSampleSet(first, -1, CurveLastIndex.load());
            QTRY_VERIFY_WITH_TIMEOUT(NewData.load(), 5000);

            // The display, woken by the first record's NewData, looks while the second is
            // being reduced.
            const qint32 second = nextSampleSlot();
            QVERIFY(second != first);
            buffers().SampleRing[size_t(second)].RecordLength = 10;
            publishSampleSet(second, -1, CurveLastIndex.load());
            QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 5000);
            QVERIFY(NewData.load());
            QVERIFY(!takeNewSampleSet());
            QCOMPARE(heldSampleSlot(), -1);

            letGo.store(true);
            QTRY_VERIFY_WITH_TIMEOUT(NewData.load(), 5000);
            const std::optional<PublishedSet> next = takeNewSampleSet();
            QVERIFY(next);
            QCOMPARE(next->slot, second);
        }
    }
};

QTEST_GUILESS_MAIN(TestScreenReduction)
#include "tst_screenreduction.moc"
