// The acquisition thread's priority levels and processor mask on this platform.
#include "scope/threadpriority.h"

#include <QThread>
#include <QtTest>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace scope;

namespace
{

// Reads the nice value of the calling thread alone. Given a kernel thread id, getpriority with
// PRIO_PROCESS addresses that one thread on Linux.
int threadNice()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

// Runs `fn` on a fresh thread, so the test runner's own thread keeps its settings; the checks
// happen afterwards on the test thread.
template <typename Fn> bool onThread(Fn fn)
{
    // Returns false if the thread has not ended within 10 s.
    QThread *t = QThread::create(fn);
    t->start();
    const bool ended = t->wait(10000);
    delete t;
    return ended;
}

} // namespace

// Every change runs on a throwaway thread. Its results are read there and checked afterwards on
// the test thread.
class TstThreadPriority : public QObject
{
    Q_OBJECT

private slots:
    void niceTable_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<int>("nice");
        QTest::newRow("0 idle") << 0 << true << 19;
        QTest::newRow("1 lowest") << 1 << true << 10;
        QTest::newRow("2 lower") << 2 << true << 5;
        QTest::newRow("3 normal: unchanged") << 3 << false << 0;
        QTest::newRow("4 higher") << 4 << true << -5;
        QTest::newRow("5 highest") << 5 << true << -10;
        QTest::newRow("6 time-critical") << 6 << true << -20;
        QTest::newRow("7 unknown") << 7 << false << 0;
        QTest::newRow("-1 unknown") << -1 << false << 0;
    }
    // Levels 0 to 6 map to nice values from 19 down to -20, except 3, which reports no mapping, as
    // do levels outside 0 to 6. n is seeded with a value no row expects and is compared only when
    // a mapping is reported.
    void niceTable()
    {
        QFETCH(int, level);
        QFETCH(bool, mapped);
        QFETCH(int, nice);
        int n = 12345;
        QCOMPARE(NiceForLevel(level, n), mapped);
        if (mapped) QCOMPARE(n, nice);
    }

    // Lower levels are always granted; what the thread ends up with is what was reported.
    void applyLowLevels_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
    }
    void applyLowLevels()
    {
        QFETCH(int, level);
        int wanted = 0;
        QVERIFY(NiceForLevel(level, wanted));
        PriorityResult r;
        int after = 0;
        // Raising nice needs no privilege, so both the reported value and the thread's real value
        // must equal the table's.
        QVERIFY(onThread([&] {
            r = ApplyThreadPriority(level);
            after = threadNice();
        }));
        QCOMPARE(r.kind, PriorityApplied::Nice);
        QCOMPARE(r.nice, wanted);
        QCOMPARE(after, wanted);
    }

    // The top levels fall back silently to whatever the system grants.
    void applyHighLevelsFallBack_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("4") << 4;
        QTest::newRow("5") << 5;
        QTest::newRow("6") << 6;
    }
    // Whether a high level is granted depends on the process's privileges. The test therefore
    // accepts any of the three outcomes and checks each against the thread's real state.
    void applyHighLevelsFallBack()
    {
        QFETCH(int, level);
        PriorityResult r;
        int before = 0, after = 0, policy = -1;
        sched_param p{};
        QVERIFY(onThread([&] {
            before = threadNice();
            r = ApplyThreadPriority(level);
            after = threadNice();
            pthread_getschedparam(pthread_self(), &policy, &p);
        }));
        switch (r.kind) {
        // Real-time FIFO is used only for level 6, with a priority strictly between the policy's
        // minimum and maximum.
        case PriorityApplied::RealtimeFifo:
            QCOMPARE(level, 6);
            QCOMPARE(policy, SCHED_FIFO);
            QCOMPARE(p.sched_priority, r.fifoPriority);
            QVERIFY(r.fifoPriority > sched_get_priority_min(SCHED_FIFO));
            QVERIFY(r.fifoPriority < sched_get_priority_max(SCHED_FIFO));
            break;
        // A nice fallback keeps the normal policy and must be lower than before.
        case PriorityApplied::Nice:
            QCOMPARE(policy, SCHED_OTHER);
            QCOMPARE(after, r.nice);
            QVERIFY(r.nice < before);
            break;
        // Nothing was granted, so the nice value has not moved.
        case PriorityApplied::Unchanged:
            QCOMPARE(after, before);
            break;
        }
    }

    // The lowest available processor among the first 64, the width of the mask, is chosen. After
    // ApplyThreadAffinity the thread must run on that processor alone.
    void affinity()
    {
        cpu_set_t available;
        QCOMPARE(sched_getaffinity(0, sizeof(available), &available), 0);
        int first = -1;
        for (int c = 0; c < 64 && first < 0; ++c)
            if (CPU_ISSET(c, &available)) first = c;
        QVERIFY(first >= 0);
        bool applied = false;
        cpu_set_t now;
        CPU_ZERO(&now);
        QVERIFY(onThread([&] {
            applied = ApplyThreadAffinity(quint64(1) << first);
            pthread_getaffinity_np(pthread_self(), sizeof(now), &now);
        }));
        QVERIFY(applied);
        QCOMPARE(CPU_COUNT(&now), 1);
        QVERIFY(CPU_ISSET(first, &now));
    }

    // A mask naming no processor of this machine, or none at all, leaves the thread alone.
    void affinityWithoutUsableProcessor_data()
    {
        QTest::addColumn<quint64>("mask");
        QTest::newRow("empty") << quint64(0);
        QTest::newRow("processor 63") << (quint64(1) << 63);
    }
    // An empty mask, or one naming a processor the machine lacks, is refused. The thread then
    // keeps the set it inherited, which equals the one read here.
    void affinityWithoutUsableProcessor()
    {
        QFETCH(quint64, mask);
        cpu_set_t available;
        QCOMPARE(sched_getaffinity(0, sizeof(available), &available), 0);
        // The processor 63 row proves nothing on a machine that has that processor.
        if (mask && CPU_ISSET(63, &available)) QSKIP("this machine has a processor 63");
        bool applied = true;
        cpu_set_t now;
        CPU_ZERO(&now);
        QVERIFY(onThread([&] {
            applied = ApplyThreadAffinity(mask);
            pthread_getaffinity_np(pthread_self(), sizeof(now), &now);
        }));
        QVERIFY(!applied);
        QVERIFY(CPU_EQUAL(&now, &available));
    }
};

QTEST_GUILESS_MAIN(TstThreadPriority)
#include "tst_threadpriority.moc"
