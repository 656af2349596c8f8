// Figures of the acquisition thread against the simulated station:
//  - stop latency: from the simulator raising data-ready of a violating record to the "X;"
//    arriving at the simulator (both stamped by the simulator's monotonic clock), over many
//    violations, with the UI thread idle and with it blocked 40 ms out of every 100 ms;
//  - records lost: records the simulator made ready vs records the thread processed, at the
//    fastest pulse rate.
//
//   LD_LIBRARY_PATH=<build>/sim bench_scope_station [--violations N] [--lost-seconds S]
//                                                   [--busy-wait] [--scan-priority P]
//
// Run as a normal user, the thread's real-time priority comes from RealtimeKit (bench/README).
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "scope/acquisition.h"
#include "scope/hs3thread.h"
#include "stationfixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <unistd.h>

using scopetest::Station;
using scopetest::StationOptions;

namespace
{

// Lets the UI thread handle its events (and the blocking timer) until `cond` holds.
template <typename Cond> bool waitUntil(Cond cond, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// What else kept the machine busy meanwhile (1, 5 and 15 minute load averages).
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readLine()).section(u' ', 0, 2);
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty()) return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

bool prepare(Station &st, const StationOptions &o, int rate, double voltageLimit)
{
    const QString error = st.start(o);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "station: %s\n", qPrintable(error));
        return false;
    }
    st.setRanges(3, 3); // 2 kV, 100 µA
    st.send(QStringLiteral("BR1"));
    st.send(QStringLiteral("RR%1").arg(rate));
    st.send(QStringLiteral("S500")); // peak 1.0 kV
    core::VoltageLimitValue.store(voltageLimit);
    core::CurrentLimitValue.store(1e9);
    st.startThread();
    if (!waitUntil([] { return !core::HS3ThreadEnded.load(); }, 10000)) return false;
    // What the thread was given (a normal user's request to RealtimeKit takes a moment).
    using S = scope::THS3Thread::Scheduling;
    const scope::THS3Thread *t = scope::Acquisition::thread();
    waitUntil([t] { return t->scheduling() != S::Starting && t->scheduling() != S::Asking; },
              10000);
    sched_param p{};
    const int policy = sched_getscheduler(t->kernelThreadId()) & ~SCHED_RESET_ON_FORK;
    sched_getparam(t->kernelThreadId(), &p);
    const char *how = t->scheduling() == S::Fifo          ? "SCHED_FIFO of its own right"
                      : t->scheduling() == S::RealtimeKit ? "SCHED_RR from RealtimeKit"
                                                          : "no real-time policy";
    std::printf("acquisition thread: %s (policy %s, priority %d, uid %u)\n", how,
                policy == SCHED_FIFO ? "FIFO" : policy == SCHED_RR ? "RR" : "OTHER",
                p.sched_priority, unsigned(getuid()));
    std::fflush(stdout);
    return true;
}

void stopLatency(const StationOptions &o, int violations, bool blockUi)
{
    Station st;
    if (!prepare(st, o, 1, 0.8)) return;
    QTimer blocker;
    if (blockUi) {
        QObject::connect(&blocker, &QTimer::timeout, [] {
            const qint64 end = runtime::Ticks() + 40 * runtime::TicksPerMs;
            while (runtime::Ticks() < end) {
            }
        });
        blocker.start(100);
    }
    int done = 0;
    for (int v = 0; v < violations; ++v) {
        st.seriesStart(false);
        if (!waitUntil([] { return core::LimitStop.load(); }, 10000) ||
            !waitUntil([] { return !core::Beimmessen.load(); }, 10000)) {
            std::fprintf(stderr, "violation %d did not happen\n", v);
            break;
        }
        ++done;
        if (v % 50 == 49) st.events(); // keeps the simulator's list short
    }
    blocker.stop();

    // Each "X" paired with the data-ready of the record before it: at the simulator (its read
    // of the line) and, for the program's own share, when the thread had written it.
    std::vector<double> atSim, written;
    const QList<qint64> writes = st.stopWrittenNs();
    qsizetype w = 0;
    qint64 lastRecord = -1;
    for (const scopetest::SimEvent &e : st.events()) {
        if (e.kind == QLatin1String("record"))
            lastRecord = e.tNs;
        else if (e.kind == QLatin1String("rx") && e.text == QLatin1String("X") && lastRecord >= 0) {
            atSim.push_back(double(e.tNs - lastRecord) / 1e6);
            while (w < writes.size() && writes[w] < lastRecord)
                ++w;
            if (w < writes.size()) written.push_back(double(writes[w++] - lastRecord) / 1e6);
            lastRecord = -1;
        }
    }
    std::sort(atSim.begin(), atSim.end());
    std::sort(written.begin(), written.end());
    const char *ui = blockUi ? "UI blocked 40 ms of 100" : "UI idle";
    std::printf("stop latency, %s (%d violations, %zu messages), load average %s:\n", ui, done,
                size_t(st.errorMessages().size()), qPrintable(loadAverage()));
    std::printf("  at the simulator  n=%4zu  median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                atSim.size(), percentile(atSim, 0.5), percentile(atSim, 0.99),
                atSim.empty() ? 0.0 : atSim.back());
    std::printf("  written by thread n=%4zu  median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                written.size(), percentile(written, 0.5), percentile(written, 0.99),
                written.empty() ? 0.0 : written.back());
    std::fflush(stdout);
}

void recordsLost(const StationOptions &o, int seconds)
{
    Station st;
    if (!prepare(st, o, 0, 1e9)) // "1 aus 1": a pulse every half-wave
        return;
    st.seriesStart(false);
    waitUntil([] { return core::Beimmessen.load(); }, 10000);
    QDeadlineTimer end(qint64(seconds) * 1000);
    qint64 processed = 0;
    while (!end.hasExpired()) {
        waitUntil([] { return false; }, 1000);
        processed += core::ScanCount.exchange(0); // as the status line takes them
        st.events();                              // keeps the simulator's list short
        if (st.simStatusInt("pulses") == 0)
            std::fprintf(stderr, "simulator status lost after %lld processed\n",
                         (long long)processed);
    }
    st.send(QStringLiteral("X"));
    waitUntil([] { return !core::Beimmessen.load(); }, 10000);
    const qint64 records = st.simStatusInt("records");
    waitUntil([&] { return processed + core::ScanCount.load() >= records; }, 5000);
    processed += core::ScanCount.exchange(0);
    std::printf("records over %d s at the fastest rate: made ready %lld, processed %lld, lost "
                "%lld; pulses %lld, triggers %lld, published %d\n",
                seconds, (long long)records, (long long)processed, (long long)(records - processed),
                (long long)st.simStatusInt("pulses"), (long long)st.simStatusInt("triggers"),
                st.publications());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int violations = 200;
    int lostSeconds = 600;
    StationOptions o;
    o.scanPriority = 6;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--violations") && i + 1 < args.size())
            violations = args[++i].toInt();
        else if (args[i] == QLatin1String("--lost-seconds") && i + 1 < args.size())
            lostSeconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--busy-wait"))
            o.sleepOrWait = 1;
        else if (args[i] == QLatin1String("--scan-priority") && i + 1 < args.size())
            o.scanPriority = args[++i].toInt();
    }
    std::printf("acquisition thread: %s, ScanPriority %d\n",
                o.sleepOrWait ? "busy waits" : "timer pauses", o.scanPriority);
    std::fflush(stdout);
    if (violations > 0) {
        stopLatency(o, violations, false);
        stopLatency(o, violations, true);
    }
    if (lostSeconds > 0) recordsLost(o, lostSeconds);
    return 0;
}
