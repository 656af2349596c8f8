// The hand-over of sample sets from the acquisition thread to the display.
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"

#include <QDeadlineTimer>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace core;

namespace
{

// Every array of the slot carries the set's sequence number, so a torn or stale slot shows.
void fillSlot(TSample &s, int seq, int length)
{
    // SampleFrequency carries the sequence number, since slotSequence reads it back as the value
    // every array must hold.
    s.RecordLength = length;
    s.SampleFrequency = seq;
    for (int k = 0; k < length; ++k) {
        s.U[k] = seq;
        s.I[k] = -seq;
        s.T[k] = seq;
        s.Steps[k] = seq;
        s.Colors[k] = quint32(seq);
    }
}

// The sequence number of a whole slot, or -1 when its arrays disagree.
int slotSequence(const TSample &s, int length)
{
    // E.g. a slot filled with seq 7 and length 32 returns 7; the same slot with U[5] still at 6
    // from an older set returns -1.
    const int seq = int(s.SampleFrequency);
    if (s.RecordLength != length) return -1;
    for (int k = 0; k < length; ++k) {
        if (s.U[k] != seq || s.I[k] != -seq || s.T[k] != seq || s.Steps[k] != seq ||
            s.Colors[k] != quint32(seq))
            return -1;
    }
    return seq;
}

// Spins until `cond` holds or the deadline passes; never a timed sleep.
template <typename Cond> bool waitFor(Cond cond, int ms = 20000)
{
    // Returns false only when the deadline passes, and the callers turn that into a failure
    // instead of hanging; the default is 20000 ms.
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

class TstPublication : public QObject
{
    Q_OBJECT

private slots:
    // The buffers are allocated once for all tests; init resets the shared state and the wakeup
    // before each one, and cleanupTestCase releases the buffers.
    void initTestCase() { buffers().allocate(); }
    void init()
    {
        ResetSharedState();
        setPublishWakeup(nullptr);
    }
    void cleanupTestCase()
    {
        setPublishWakeup(nullptr);
        buffers().release();
    }

    void nextSlot_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("expected");
        // These rows assume a ring of slots 0 to 9: the slot after the last published one,
        // skipping the slot the display holds, e.g. last 8 with 9 held gives 0; an index outside
        // the ring restarts at 0.
        QTest::newRow("nothing published") << -1 << -1 << 0;
        QTest::newRow("next in order") << 3 << -1 << 4;
        QTest::newRow("after 9 wraps to 0") << 9 << -1 << 0;
        QTest::newRow("held slot skipped") << 3 << 4 << 5;
        QTest::newRow("held slot 9 skipped to 0") << 8 << 9 << 0;
        QTest::newRow("held slot 0 after wrap") << 9 << 0 << 1;
        QTest::newRow("held slot 0 at start") << -1 << 0 << 1;
        QTest::newRow("holding the newest changes nothing") << 5 << 5 << 6;
        QTest::newRow("index out of the ring") << 42 << -1 << 0;
    }
    void nextSlot()
    {
        QFETCH(int, last);
        QFETCH(int, held);
        QFETCH(int, expected);
        // To hold a slot the row publishes it by hand and takes it, which leaves it as the
        // display's held slot; only then is LastSampleIndex set to the row's last.
        if (held >= 0) {
            LastSampleIndex = held;
            NewData = true;
            QCOMPARE(takeNewSampleSet()->slot, held);
        }
        LastSampleIndex = last;
        QCOMPARE(nextSampleSlot(), expected);
    }

    void publishAndTake_data()
    {
        QTest::addColumn<bool>("resetBetween");
        QTest::addColumn<int>("expectedCurveLast");
        QTest::newRow("curve grows") << false << 6;
        QTest::newRow("reset by the UI survives the publication") << true << -1;
    }
    void publishAndTake()
    {
        QFETCH(bool, resetBetween);
        QFETCH(int, expectedCurveLast);
        int wakeups = 0;
        setPublishWakeup([&] { ++wakeups; });
        // Curve index 5 as the writer sees it: publishing seen + 1 = 6 grows it to 6, unless a UI
        // reset to -1 comes between reading and publishing, and then the -1 stands.
        CurveLastIndex = 5;
        QVERIFY(!takeNewSampleSet());

        const int seen = CurveLastIndex.load();
        const int slot = nextSampleSlot();
        if (resetBetween) CurveLastIndex = -1;
        publishSampleSet(slot, seen + 1, seen);
        QCOMPARE(wakeups, 1);
        QCOMPARE(LastSampleIndex.load(), slot);
        QCOMPARE(CurveLastIndex.load(), expectedCurveLast);

        // Taking returns the slot and the curve index of the publication, holds the slot for the
        // display and clears NewData, so a second take finds nothing.
        const auto set = takeNewSampleSet();
        QVERIFY(set);
        QCOMPARE(set->slot, slot);
        QCOMPARE(set->curveLast, expectedCurveLast);
        QCOMPARE(heldSampleSlot(), slot);
        QVERIFY(!NewData.load());
        QVERIFY(!takeNewSampleSet()); // taken once only
    }

    void takeAfterSeriesReset()
    {
        // Published with curve indices -1, then the series restarts: take returns nothing, holds
        // no slot and leaves NewData cleared.
        publishSampleSet(nextSampleSlot(), -1, -1);
        LastSampleIndex = -1; // series start after the publication
        QVERIFY(!takeNewSampleSet());
        QCOMPARE(heldSampleSlot(), -1);
        QVERIFY(!NewData.load());
    }

    // A writer publishing as fast as it can against a reader that checks every set it takes.
    // At fixed points the writer waits until the reader has taken the newest set, and the
    // reader then holds that set while the writer laps the ring at least once. Run under
    // ThreadSanitizer this also proves the ordering; without it, torn, stale or rewritten
    // slots show in the contents.
    void writerAndReaderThreads_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("sets");
        QTest::addColumn<int>("holdEvery");
        QTest::newRow("short records") << 32 << 9000 << 500;
        QTest::newRow("full records") << MaxRecordLength << 300 << 50;
    }
    void writerAndReaderThreads()
    {
        QFETCH(int, length);
        QFETCH(int, sets);
        QFETCH(int, holdEvery);
        std::atomic<int> published{0}, holding{0}, wakeups{0};
        std::atomic<bool> writerStalled{false};
        setPublishWakeup([&] { wakeups.fetch_add(1, std::memory_order_relaxed); });
        SharedBuffers &b = buffers();

        std::thread writer([&] {
            for (int seq = 1; seq <= sets; ++seq) {
                // The order matters: pick a slot, read the curve index, fill the slot and curve
                // point seen + 1, and only then publish, because the reader checks the point at
                // each set's curveLast.
                const int j = nextSampleSlot();
                const int seen = CurveLastIndex.load(std::memory_order_acquire);
                fillSlot(b.SampleRing[j], seq, length);
                const int L = seen + 1;
                // Point L carries L + 1 in both arrays, e.g. curveLast 4 must read 5, so a point
                // written but not yet visible to the reader shows.
                b.Maxwerte.CurveU[L] = L + 1;
                b.Maxwerte.CurveI[L] = L + 1;
                publishSampleSet(j, L, seen);
                published.store(seq, std::memory_order_release);
                // Every holdEvery sets, but not after the last, the writer waits until the reader
                // holds this set; a timeout sets writerStalled instead of blocking for good.
                if (seq % holdEvery == 0 && seq < sets &&
                    !waitFor([&] { return holding.load() >= seq; }))
                    writerStalled = true;
            }
        });

        int lastSeq = 0, holds = 0, nextHold = holdEvery;
        QString failure;
        for (;;) {
            const bool done = published.load(std::memory_order_acquire) == sets;
            const auto set = takeNewSampleSet();
            if (!set) {
                if (done) break;
                std::this_thread::yield();
                continue;
            }
            const TSample &s = b.SampleRing[set->slot];
            const int seq = slotSequence(s, length);
            const int c = set->curveLast;
            // Four checks in order: a whole slot, no set older than the last taken, a curve index
            // of at least seq - 1 since each set grows the curve by one, and that curve point
            // already visible.
            if (seq < 1)
                failure = QStringLiteral("torn or empty slot %1").arg(set->slot);
            else if (seq < lastSeq)
                failure = QStringLiteral("set %1 after set %2").arg(seq).arg(lastSeq);
            else if (c + 1 < seq)
                failure = QStringLiteral("curve index %1 older than set %2").arg(c).arg(seq);
            else if (b.Maxwerte.CurveU[c] != c + 1 || b.Maxwerte.CurveI[c] != c + 1)
                failure = QStringLiteral("curve point %1 not yet visible").arg(c);
            if (!failure.isEmpty()) break;
            lastSeq = seq;
            // nextHold moves to the next multiple of holdEvery above seq, e.g. holdEvery 500 and
            // seq 1003 give 1500.
            if (seq >= nextHold) {
                ++holds;
                nextHold = (seq / holdEvery + 1) * holdEvery;
                holding.store(seq);
                // The reader waits for SampleRingSize + 2 more sets, more than one lap of the
                // ring; the held slot must still carry seq, so the writer passed it by.
                const int target = qMin(sets, seq + SampleRingSize + 2);
                if (!waitFor([&] { return published.load() >= target; }))
                    failure = QStringLiteral("writer stalled while set %1 was held").arg(seq);
                else if (slotSequence(s, length) != seq)
                    failure = QStringLiteral("held slot %1 rewritten").arg(set->slot);
                if (!failure.isEmpty()) break;
            }
        }
        // A failure breaks the loop while the writer may be waiting on holding; storing sets ends
        // every such wait before the join.
        holding.store(sets); // releases a writer still waiting after a failure
        writer.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!writerStalled);
        // done is read before each take, so after the final set is published the reader takes at
        // least once more and must see it.
        QCOMPARE(lastSeq, sets); // the newest set is never lost
        // One wakeup per publication, with no wakeup merged or dropped.
        QCOMPARE(wakeups.load(), sets);
        // A hold is due at every multiple of holdEvery, but sets published faster than the reader
        // takes them can skip one.
        QVERIFY(holds >= (sets - 1) / holdEvery);
    }

    // A view that opens while the display holds nothing holds the newest slot itself: the
    // writer laps the ring around it, and NewData stays for the display.
    void holdNewestAgainstTheWriter()
    {
        constexpr int length = 64, sets = 3000;
        std::atomic<int> published{0};
        std::atomic<bool> stop{false};
        SharedBuffers &b = buffers();
        // Before any publication there is no newest slot to hold, and the call returns -1.
        QCOMPARE(holdNewestSampleSet(), -1); // nothing published yet
        std::thread writer([&] {
            // Every set is published with curve index -1; stop ends the writer early once the
            // reader's rounds are done.
            for (int seq = 1; seq <= sets && !stop.load(); ++seq) {
                const int j = nextSampleSlot();
                fillSlot(b.SampleRing[j], seq, length);
                publishSampleSet(j, -1, CurveLastIndex.load(std::memory_order_acquire));
                published.store(seq, std::memory_order_release);
            }
        });
        QString failure;
        int lastSeq = 0;
        for (int round = 0; round < 20 && failure.isEmpty(); ++round) {
            if (!waitFor([&] { return published.load() >= lastSeq + 1; })) break;
            // Holds the newest published slot but, unlike takeNewSampleSet, leaves NewData set,
            // which the check below requires.
            const qint32 slot = holdNewestSampleSet();
            const int seq = slotSequence(b.SampleRing[slot], length);
            if (seq < lastSeq || seq < 1) {
                failure = QStringLiteral("slot %1 torn or stale").arg(slot);
                break;
            }
            // The writer must publish SampleRingSize + 2 more sets, more than a lap, while the
            // slot stays unchanged.
            const int target = qMin(sets, published.load() + SampleRingSize + 2);
            if (waitFor([&] { return published.load() >= target; }) &&
                slotSequence(b.SampleRing[slot], length) != seq)
                failure = QStringLiteral("held slot %1 rewritten").arg(slot);
            if (!NewData.load()) failure = QStringLiteral("the hold took NewData");
            lastSeq = seq;
        }
        stop = true;
        writer.join();
        // Released after the join, once no writer can touch the ring, so the next test starts with
        // no slot held.
        releaseHeldSampleSet();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(lastSeq > 0);
    }
};

QTEST_GUILESS_MAIN(TstPublication)
#include "tst_publication.moc"
