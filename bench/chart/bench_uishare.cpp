// The UI thread's CPU per record while the program runs a series at the simulator's fastest
// rate (50 records/s) with records of 50 000 samples (5 MHz, 10 ms): with the characteristic
// curve off, and shown at 1 000 and at 10 000 points (a full curve, which drops its oldest
// point at every record), next to the same program idle and, for this build, the floor of the
// window around the chart (the chart hidden, VRT900_HIDE_CHART). The program runs offscreen
// as a separate process, as the system tests start it; its UI thread is the process's main
// thread, whose CPU time comes from /proc/<pid>/task/<pid>/schedstat (ns), sampled every
// 20 ms (one record): median/p99/max over the windows, and the CPU over the records the
// simulator made ready meanwhile. The variac runs at 0.2 % of the range per second so the
// ramp stays below the element's limit for the 200 s a full curve takes.
//
// With --before <bin dir> the same is measured first for another build's vrt900 (for example
// main's, before this change), then for this one, in the same run.
//
// Run from the build tree (each build's program finds its own sim/libtiepie.so):
//   bench/chart/bench_uishare [windows, default 250] [--before <bin dir>]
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

qint64 records(systest::Station &st)
{
    return qint64(st.sim().status().value(QStringLiteral("records")).toDouble());
}

// One record at the simulator's fastest rate (50 records/s): the window of the per-record
// figures. Windows are not aligned with the records; their median and p99 are those of a
// record's share.
constexpr int RecordMs = 20;

// The UI thread's CPU in each of `windows` windows of RecordMs, in ms.
std::vector<double> sampleRecords(qint64 pid, int windows, qint64 &cpuNs, qint64 &wallNs)
{
    std::vector<double> cpu;
    const qint64 c0 = threadCpuNs(pid, pid), w0 = monoNs();
    qint64 c = c0;
    for (int k = 0; k < windows; ++k) {
        timespec pause{0, RecordMs * 1000000L};
        nanosleep(&pause, nullptr);
        const qint64 now = threadCpuNs(pid, pid);
        if (now < 0) break;
        cpu.push_back(double(now - c) / 1e6);
        c = now;
    }
    cpuNs = c - c0;
    wallNs = monoNs() - w0;
    return cpu;
}

// A series with the curve shown or not and the chart shown or hidden; at each of `atPoints`
// (records into the series, one curve point each) the UI thread's CPU per record is sampled.
bool measureSeries(const QString &binDir, const char *label, int windows, bool curve,
                   bool hideChart, const std::vector<int> &atPoints)
{
    qputenv("VRT_BIN_DIR", binDir.toLocal8Bit());
    qputenv("LD_LIBRARY_PATH", (binDir + QStringLiteral("/sim")).toLocal8Bit());
    systest::Station st(1);
    if (hideChart)
        st.setProgramEnvironment(QStringLiteral("VRT900_HIDE_CHART"), QStringLiteral("1"));
    // 10 ms at 5 MHz: records of 50 000 samples.
    QStringList ini{QStringLiteral("[ADCSetup]"), QStringLiteral("SamplefreqDC=5000000"),
                    QStringLiteral("ZeitDCms=10")};
    if (!curve) ini << QStringLiteral("[Programm]") << QStringLiteral("KennlinieAnzeigen=0");
    if (!st.start(ini) || !st.waitForRx(QStringLiteral("A"), 1, 30000)) {
        std::printf("  %s: the program did not start\n", label);
        return false;
    }
    const qint64 pid = st.program().processId();
    QTest::qWait(2000); // start-up done
    // The variac slow enough that the ramp stays below the element's limit for the 10 000
    // records a full curve needs (200 s at 50 records/s).
    st.sim().control("slew 0.2");
    st.sim().control("panel C+1"); // element "1 +"
    QTest::qWait(1000);
    st.sim().control("panel S"); // start: the autostart ramp
    if (!QTest::qWaitFor(
            [&] { return st.sim().status().value(QStringLiteral("measuring")).toBool(); }, 20000)) {
        std::printf("  %s: no series\n", label);
        return false;
    }
    const qint64 first = records(st);
    bool ok = true;
    for (const int points : atPoints) {
        // Until the series has made that many records (a curve point each).
        if (!QTest::qWaitFor([&] { return records(st) - first >= points; }, 400000)) {
            std::printf("  %s: the series did not reach %d records\n", label, points);
            ok = false;
            break;
        }
        const qint64 r0 = records(st);
        qint64 cpuNs = 0, wallNs = 0;
        const std::vector<double> perRecord = sampleRecords(pid, windows, cpuNs, wallNs);
        const qint64 r1 = records(st);
        const Stats b = stats(perRecord);
        const bool limitStop = st.logLines().filter(QStringLiteral("Grenzwerte")).size() > 0;
        std::printf("  %-34s %d points: UI thread %6.3f / %6.3f / %6.3f ms CPU per record "
                    "(median/p99/max over %zu windows of %d ms); %.3f ms per record made "
                    "ready (%.1f records/s)%s\n",
                    label, curve ? points : 0, b.median, b.p99, b.max, perRecord.size(), RecordMs,
                    r1 > r0 ? double(cpuNs) / 1e6 / double(r1 - r0) : 0.0,
                    double(r1 - r0) / (double(wallNs) / 1e9),
                    limitStop ? "  (limit stop: figures not valid)" : "");
        std::fflush(stdout);
    }
    st.sim().control("panel S");
    st.stopProgram();
    return ok;
}

bool measure(const QString &binDir, const char *label, int windows, bool floor)
{
    std::printf("%s (%s)\n", label, qPrintable(binDir));
    // Idle: no series, nothing to draw.
    {
        qputenv("VRT_BIN_DIR", binDir.toLocal8Bit());
        qputenv("LD_LIBRARY_PATH", (binDir + QStringLiteral("/sim")).toLocal8Bit());
        systest::Station st(1);
        if (!st.start({}) || !st.waitForRx(QStringLiteral("A"), 1, 30000)) {
            std::printf("  the program did not start\n");
            return false;
        }
        QTest::qWait(2000);
        qint64 cpuNs = 0, wallNs = 0;
        const Stats i = stats(sampleRecords(st.program().processId(), windows, cpuNs, wallNs));
        std::printf("  %-34s           UI thread %6.3f / %6.3f / %6.3f ms CPU per %d ms\n",
                    "program idle:", i.median, i.p99, i.max, RecordMs);
        st.stopProgram();
    }
    bool ok = measureSeries(binDir, "curve off:", windows, false, false, {300});
    ok = measureSeries(binDir, "curve shown:", windows, true, false, {1000, 10000}) && ok;
    if (floor)
        ok = measureSeries(binDir, "chart hidden (floor):", windows, true, true, {1000}) && ok;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int windows = 250;
    QString before;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--before" && i + 1 < argc)
            before = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]).toInt() > 0)
            windows = QByteArray(argv[i]).toInt();
    }
    std::printf("UI thread's CPU per record, series at the fastest rate, records of 50 000 "
                "samples, with the characteristic curve off, at 1 000 and at 10 000 points; "
                "load average before: %s",
                [] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll().left(15).toStdString() + "\n"
                                                       : std::string("?\n");
                }()
                    .c_str());
    const QString self =
        QDir(qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR))).absolutePath();
    // The floor needs a program that hides its chart on request: this build's.
    if (!before.isEmpty()) measure(QDir(before).absolutePath(), "before", windows, false);
    measure(self, "this build", windows, true);
    return 0;
}
