// The characteristic curve's window: which points are kept, the window past the capacity, a
// window the UI holds is never written, the UI's reset, and a writer and a reader on two
// threads (run under ThreadSanitizer, a torn or shifted window shows in the values as well).
#include "core/curvewindow.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"

#include <QDeadlineTimer>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <thread>

using namespace core;

namespace
{

// Point k of a test series: voltage k, current -k, setpoint 2k, from record 1000 + k of
// series 3 (the record travels with its point through every move of the window).
CurveWriter::Result appendPoint(CurveWriter &w, int k)
{
    const CurveWriter::Result r =
        w.append(k, -k, 2.0 * k, std::nan(""), CurveRecordTag(3, quint32(1000 + k)));
    publishSampleSet(nextSampleSlot(), r.next, r.seen);
    return r;
}

// The window holds consecutive points of a series, the first of them `first`.
QString checkWindow(const CurveWindow &w, int first, int count)
{
    if (w.count != count) return QStringLiteral("count %1, expected %2").arg(w.count).arg(count);
    for (int k = 0; k < w.count; ++k) {
        const int p = first + k;
        if (w.U[k] != p || w.I[k] != -p || w.Setpoint[k] != 2.0 * p || !w.Record ||
            w.Record[k] != (quint64(3) << 32 | quint64(1000 + p)))
            return QStringLiteral("entry %1 is %2/%3/%4 (record %6), expected point %5")
                .arg(k)
                .arg(w.U[k])
                .arg(w.I[k])
                .arg(w.Setpoint[k])
                .arg(p)
                .arg(w.Record ? qint64(w.Record[k] & 0xFFFFFFFF) : -1);
    }
    return QString();
}

} // namespace

class TstCurveWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        buffers().release();
        ResetSharedState();
    }
    void cleanupTestCase() { buffers().release(); }

    void keeps_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<double>("u");
        QTest::addColumn<double>("i");
        QTest::addColumn<double>("sp");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty curve") << -1 << 1.0 << 2.0 << 3.0 << true;
        QTest::newRow("second point, same") << 0 << 1.0 << 2.0 << 3.0 << true;
        QTest::newRow("third point, same") << 1 << 1.0 << 2.0 << 3.0 << false;
        QTest::newRow("voltage differs") << 1 << 1.5 << 2.0 << 3.0 << true;
        QTest::newRow("current differs") << 1 << 1.0 << 2.5 << 3.0 << true;
        QTest::newRow("setpoint differs") << 5 << 1.0 << 2.0 << 3.5 << true;
    }
    void keeps()
    {
        QFETCH(int, last);
        QFETCH(double, u);
        QFETCH(double, i);
        QFETCH(double, sp);
        QFETCH(bool, kept);
        QCOMPARE(CurveWriter::keeps(last, 1.0, 2.0, 3.0, u, i, sp), kept);
    }

    // Through the writer: equal neighbours are stored once, the first two always.
    void equalPointsStoredOnce()
    {
        buffers().allocate(8);
        CurveWriter w;
        for (int n = 0; n < 2; ++n) {
            const CurveWriter::Result r = w.append(1, 2, 3);
            QVERIFY(r.stored);
            publishSampleSet(nextSampleSlot(), r.next, r.seen);
        }
        QCOMPARE(CurveLastIndex.load(), 1);
        const CurveWriter::Result r = w.append(1, 2, 3);
        QVERIFY(!r.stored);
        QCOMPARE(r.next, r.seen);
    }

    // Past the capacity the window keeps the newest points in order, whether it moves or is
    // copied down to the start of the room; CurveLastIndex stays at capacity - 1.
    void windowPastCapacity_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::newRow("5") << 5;
        QTest::newRow("1") << 1;
        QTest::newRow("full size") << MaxCurvePoints;
    }
    void windowPastCapacity()
    {
        QFETCH(int, capacity);
        buffers().allocate(capacity);
        CurveWriter w;
        const int points = 3 * capacity + 7;
        for (int k = 0; k < points; ++k) {
            QVERIFY(appendPoint(w, k).stored);
            const int last = std::min(k, capacity - 1);
            QCOMPARE(CurveLastIndex.load(), last);
            if (capacity < 10 || k % 997 == 0 || k == points - 1) {
                // Shown are all CurveLastIndex + 1 points, the newest (point k) included.
                const QString e = checkWindow(publishedCurve(), k - last, last + 1);
                QVERIFY2(e.isEmpty(), qPrintable(QStringLiteral("after point %1: ").arg(k) + e));
                releaseHeldCurve(); // as the display does when it takes the next window
            }
            QCOMPARE(w.pendingCount(), 0);
        }
    }

    // The window the UI holds stays as it was while the writer goes on; the points that would
    // land in it wait and are all there once the UI takes a newer window.
    void heldWindowIsNotWritten()
    {
        constexpr int cap = 4;
        buffers().allocate(cap);
        CurveWriter w;
        int k = 0;
        // Fill the room up to its end: the window is [cap, 2 cap).
        for (; k < 2 * cap; ++k)
            appendPoint(w, k);
        QCOMPARE(CurveLastIndex.state().start, cap);
        const CurveWindow held = publishedCurve();
        QVERIFY(checkWindow(held, k - cap, cap).isEmpty());

        // The next points go to the start of the room, then into the held window: they wait.
        for (int n = 0; n < 3; ++n, ++k)
            QVERIFY(appendPoint(w, k).stored);
        QVERIFY(w.pendingCount() > 0);
        const QString e = checkWindow(held, 2 * cap - cap, cap);
        QVERIFY2(e.isEmpty(), qPrintable(e));

        // The UI takes the newest window: the waiting points follow with the next record.
        publishedCurve();
        appendPoint(w, k++);
        QCOMPARE(w.pendingCount(), 0);
        const QString after = checkWindow(publishedCurve(), k - cap, cap);
        QVERIFY2(after.isEmpty(), qPrintable(after));
    }

    // The UI held its window while more than a curve's worth of points came: when it takes
    // the newest window (still the held one, nothing could be placed) the curve is the newest
    // points alone, consecutive, not the old window's points with the newest one after them.
    void wholeCurveWaited()
    {
        constexpr int cap = 4;
        buffers().allocate(cap);
        CurveWriter w;
        int k = 0;
        for (; k < 7; ++k)
            appendPoint(w, k);
        QVERIFY(checkWindow(publishedCurve(), 3, 4).isEmpty()); // held: entries 3 to 6
        for (; k < 20; ++k)
            appendPoint(w, k);
        // Point 7 went after the held window; from 8 on the copy to the room's start would
        // cover it: points 16 to 19 wait, the older ones dropped.
        QCOMPARE(w.pendingCount(), cap);
        QVERIFY(checkWindow(publishedCurve(), 4, 4).isEmpty()); // now held: entries 4 to 7
        appendPoint(w, k++);
        QCOMPARE(w.pendingCount(), 0);
        const QString e = checkWindow(publishedCurve(), 17, 4);
        QVERIFY2(e.isEmpty(), qPrintable(e));
    }

    // The UI resets the curve while the writer works on a point: the reset stands, and the
    // writer's next point is the first of the new curve.
    void resetByTheUi()
    {
        buffers().allocate(3);
        CurveWriter w;
        for (int k = 0; k < 8; ++k)
            appendPoint(w, k);
        const CurveWriter::Result r = w.append(100, -100, 200);
        CurveLastIndex.store(-1); // series start
        publishSampleSet(nextSampleSlot(), r.next, r.seen);
        QCOMPARE(CurveLastIndex.load(), -1);
        QCOMPARE(publishedCurve().count, 0);

        appendPoint(w, 50);
        appendPoint(w, 51);
        QCOMPARE(CurveLastIndex.state().start, 0);
        QVERIFY(checkWindow(publishedCurve(), 50, 2).isEmpty());
    }

    // A writer appending and publishing as fast as it can with a small capacity (so the window
    // moves and is copied down all the time) against a reader that checks every window it
    // takes, now and then holds one while the writer goes on, and checks it again.
    void writerAndReaderThreads()
    {
        constexpr int cap = 7;
        constexpr int points = 20000;
        buffers().allocate(cap);
        constexpr int holdEvery = 1000;
        std::atomic<int> published{0}, held{0};
        CurveWriter w; // the writer thread's, then this one's after the join
        std::thread writer([&] {
            for (int k = 0; k < points; ++k) {
                appendPoint(w, k);
                published.store(k + 1, std::memory_order_release);
                // Now and then the reader must get hold of a window while the writer goes on.
                QDeadlineTimer deadline(10000);
                while (k % holdEvery == holdEvery - 1 && held.load() < k / holdEvery + 1 &&
                       !deadline.hasExpired())
                    std::this_thread::yield();
            }
        });

        QString failure;
        int holds = 0, newest = -1;
        while (failure.isEmpty()) {
            const bool done = published.load(std::memory_order_acquire) == points;
            const CurveWindow win = publishedCurve();
            if (win.count > 0) {
                const int first = int(win.U[0]);
                failure = checkWindow(win, first, win.count);
                if (failure.isEmpty() && first + win.count - 1 < newest)
                    failure = QStringLiteral("window went back to %1").arg(first);
                newest = first + win.count - 1;
                if (failure.isEmpty() && published.load() >= (holds + 1) * holdEvery) {
                    // Hold this window while the writer places more than a curve's worth.
                    held.store(++holds);
                    const int target = std::min(points, published.load() + 3 * cap);
                    QDeadlineTimer deadline(10000);
                    while (published.load() < target && !deadline.hasExpired())
                        std::this_thread::yield();
                    const QString e = checkWindow(win, first, win.count);
                    if (!e.isEmpty()) failure = QStringLiteral("held window rewritten: ") + e;
                }
            }
            if (done) break;
        }
        writer.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(holds >= points / holdEvery - 1, qPrintable(QString::number(holds)));
        // Nothing was lost on the way: once the display lets its window go, the next points
        // bring every waiting one in (two records at most: the window just published is not
        // written either), and the window ends with the newest point.
        releaseHeldCurve();
        int k = points;
        for (int n = 0; n < 2; ++n)
            appendPoint(w, k++);
        QCOMPARE(w.pendingCount(), 0);
        const QString e = checkWindow(publishedCurve(), k - cap, cap);
        QVERIFY2(e.isEmpty(), qPrintable(e));
    }
};

QTEST_GUILESS_MAIN(TstCurveWindow)
#include "tst_curvewindow.moc"
