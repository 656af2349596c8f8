// The UI thread's share of a core while the program runs a series at the simulator's fastest
// rate with records of 50 000 samples (5 MHz, 10 ms), next to the floor of the same program
// idle (no series) in the same run. The program runs offscreen as a separate process, as the
// system tests start it; its UI thread is the process's main thread, whose CPU time comes from
// /proc/<pid>/task/<pid>/schedstat (ns) and is sampled every 100 ms: share = CPU / wall time
// per window, median/p99/max over the windows. Also the records the simulator made ready, the
// UI thread's CPU per record and the whole process's share (acquisition and reducer threads).
//
// With --before <bin dir> the same is measured first for another build's vrt900 (for example
// main's, before this change), then for this one, in the same run.
//
// Run from the build tree (each build's program finds its own sim/libtiepie.so):
//   bench/chart/bench_uishare [windows] [--before <bin dir>]
#include "support_station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

constexpr int WindowMs = 50;

struct Stats {
    double median = 0, p99 = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.99), v.back()};
}

qint64 monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of one thread in ns (first field of schedstat), -1 when gone.
qint64 threadCpuNs(qint64 pid, qint64 tid)
{
    QFile f(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toLongLong();
}

// CPU time of all the process's threads in ns.
qint64 processCpuNs(qint64 pid)
{
    qint64 sum = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks)
        sum += std::max<qint64>(0, threadCpuNs(pid, t.toLongLong()));
    return sum;
}

// Shares of a core of the UI thread over `windows` windows of WindowMs each; this process
// sleeps in between.
std::vector<double> sampleShares(qint64 pid, int windows, double &processShare)
{
    std::vector<double> shares;
    const qint64 p0 = processCpuNs(pid), w0 = monoNs();
    qint64 cpu = threadCpuNs(pid, pid), wall = w0;
    for (int k = 0; k < windows; ++k) {
        timespec pause{0, WindowMs * 1000000L};
        nanosleep(&pause, nullptr);
        const qint64 c = threadCpuNs(pid, pid), w = monoNs();
        if (c < 0) break;
        shares.push_back(double(c - cpu) / double(w - wall));
        cpu = c;
        wall = w;
    }
    processShare = double(processCpuNs(pid) - p0) / double(monoNs() - w0);
    return shares;
}

qint64 records(systest::Station &st)
{
    return qint64(st.sim().status().value(QStringLiteral("records")).toDouble());
}

bool measure(const QString &binDir, const char *label, int windows)
{
    // That build's program, simulator and instrument library.
    qputenv("VRT_BIN_DIR", binDir.toLocal8Bit());
    qputenv("LD_LIBRARY_PATH", (binDir + QStringLiteral("/sim")).toLocal8Bit());
    systest::Station st(1);
    // 10 ms at 5 MHz: records of 50 000 samples.
    if (!st.start({QStringLiteral("[ADCSetup]"), QStringLiteral("SamplefreqDC=5000000"),
                   QStringLiteral("ZeitDCms=10")}) ||
        !st.waitForRx(QStringLiteral("A"), 1, 30000)) {
        std::printf("%s: the program did not start\n", label);
        return false;
    }
    const qint64 pid = st.program().processId();
    QTest::qWait(2000); // start-up done
    double idleProcess = 0;
    const std::vector<double> idle = sampleShares(pid, windows, idleProcess);

    // The variac at 2 % of the range per second: the ramp reaches the element's limit after
    // about half a minute, well after the windows.
    st.sim().control("slew 2");
    st.sim().control("panel C+1"); // element "1 +"
    QTest::qWait(1000);
    st.sim().control("panel S"); // start: the autostart ramp
    if (!QTest::qWaitFor(
            [&] { return st.sim().status().value(QStringLiteral("measuring")).toBool(); }, 20000)) {
        std::printf("%s: no series\n", label);
        return false;
    }
    QTest::qWait(1000);
    const qint64 r0 = records(st), c0 = threadCpuNs(pid, pid), w0 = monoNs();
    double busyProcess = 0;
    const std::vector<double> busy = sampleShares(pid, windows, busyProcess);
    const qint64 r1 = records(st), c1 = threadCpuNs(pid, pid), w1 = monoNs();
    st.sim().control("panel S");
    // A limit stop within the windows would leave idle windows in the series' figures.
    const bool limitStop = st.logLines().filter(QStringLiteral("Grenzwerte")).size() > 0;
    st.stopProgram();

    const double seconds = double(w1 - w0) / 1e9;
    const double rate = double(r1 - r0) / seconds;
    const Stats i = stats(idle), b = stats(busy);
    std::printf("%s (%s)\n", label, qPrintable(binDir));
    std::printf("  floor, program idle:     UI thread %5.1f / %5.1f / %5.1f %% of a core "
                "(median/p99/max over %zu windows of %d ms); process %5.1f %%\n",
                100 * i.median, 100 * i.p99, 100 * i.max, idle.size(), WindowMs, 100 * idleProcess);
    std::printf("  series, 50 000 samples:  UI thread %5.1f / %5.1f / %5.1f %% of a core "
                "(median/p99/max over %zu windows); process %5.1f %%\n",
                100 * b.median, 100 * b.p99, 100 * b.max, busy.size(), 100 * busyProcess);
    std::printf(
        "  %.1f records/s made ready by the simulator; UI thread %.2f ms CPU per record%s\n", rate,
        r1 > r0 ? double(c1 - c0) / 1e6 / double(r1 - r0) : 0.0,
        limitStop ? "  (limit stop within the windows: fewer windows next time)" : "");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int windows = 240;
    QString before;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--before" && i + 1 < argc)
            before = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]).toInt() > 0)
            windows = QByteArray(argv[i]).toInt();
    }
    std::printf("UI thread's share of a core, series at the fastest rate, records of 50 000 "
                "samples; load average before: %s",
                [] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll().left(15).toStdString() + "\n"
                                                       : std::string("?\n");
                }()
                    .c_str());
    const QString self =
        QDir(qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR))).absolutePath();
    if (!before.isEmpty()) measure(QDir(before).absolutePath(), "before", windows);
    measure(self, "this build", windows);
    return 0;
}
