// Time from killing vrt900 (SIGKILL) to its guard's "X" read by the simulator, over N kills of
// a freshly started program (offscreen): the program's process ends, its socket closes, the
// guard wakes and writes on the port it holds, the simulator reads. With --series each kill
// lands in an autostart series at voltage (the scripted operator), else with the unit idle.
// Next to it, the floor of the same hop without the guard: "X;" written straight on the
// simulator's pty by this process until the simulator has read it. Also the guard's pauses
// ("X" -> "S0" -> "B0" at the simulator). Figures only; nothing is asserted.
//
// Run from the build tree: LD_LIBRARY_PATH=sim bench/guard/bench_guard_kill [kills] [--series]
#include "support_station.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <csignal>

namespace
{

struct Stats {
    double median, p99, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) return {0, 0, 0};
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.99), v.back()};
}

void print(const char *what, const std::vector<double> &v)
{
    const Stats s = stats(v);
    std::printf("%-44s n=%3zu  median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", what, v.size(),
                s.median, s.p99, s.max);
}

qint64 rxTime(systest::Station &st, const QString &text, qint64 since)
{
    for (const QJsonValue &v : st.events()) {
        const QJsonObject o = v.toObject();
        const qint64 t = qint64(o.value(QStringLiteral("t_ns")).toDouble());
        if (o.value(QStringLiteral("kind")).toString() == QStringLiteral("rx") &&
            o.value(QStringLiteral("text")).toString() == text && t >= since)
            return t;
    }
    return -1;
}

double residentMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int kills = 20;
    bool series = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--series")
            series = true;
        else if (QByteArray(argv[i]).toInt() > 0)
            kills = QByteArray(argv[i]).toInt();
    }
    std::vector<double> killToX, killToReaped, floorX, xToS0, s0ToB0, rssMb;
    int failed = 0;
    for (int round = 0; round < kills; ++round) {
        systest::Station st(quint64(round + 1));
        if (!st.start() || !st.waitForRx(QStringLiteral("A"), 1, 20000)) {
            std::fprintf(stderr, "round %d: the program did not start (state %d, exit %d)\n",
                         round + 1, int(st.program().state()), st.program().exitCode());
            ++failed;
            continue;
        }
        const qint64 program = st.program().processId();
        qint64 guard = 0;
        (void)QTest::qWaitFor(
            [&] {
                return (guard = systest::ChildPid(program, QStringLiteral("vrt900-guard"))) > 0;
            },
            10000);
        if (series) {
            st.sim().control("operator demo");
            const bool atVoltage = QTest::qWaitFor(
                [&] {
                    const QJsonObject s = st.sim().status();
                    return s.value(QStringLiteral("measuring")).toBool() &&
                           s.value(QStringLiteral("peak_volts")).toDouble() >= 200.0;
                },
                120000);
            if (!atVoltage) {
                std::fprintf(stderr, "round %d: no series at voltage\n", round + 1);
                ++failed;
                continue;
            }
        }
        rssMb.push_back(residentMb(program));
        const qint64 killed = systest::MonotonicNs();
        ::kill(pid_t(program), SIGKILL);
        st.program().waitForFinished(10000);
        const qint64 reaped = systest::MonotonicNs();
        (void)QTest::qWaitFor([&] { return systest::ProcessEnded(guard); }, 10000);
        const qint64 x = rxTime(st, QStringLiteral("X"), killed);
        const qint64 s0 = rxTime(st, QStringLiteral("S0"), killed);
        const qint64 b0 = rxTime(st, QStringLiteral("B0"), killed);
        if (guard <= 0 || x < 0 || s0 < 0 || b0 < 0) {
            std::fprintf(stderr, "round %d: guard %lld, X %lld, S0 %lld, B0 %lld\n", round + 1,
                         guard, x, s0, b0);
            ++failed;
            continue;
        }
        killToX.push_back((x - killed) / 1e6);
        killToReaped.push_back((reaped - killed) / 1e6);
        xToS0.push_back((s0 - x) / 1e6);
        s0ToB0.push_back((b0 - s0) / 1e6);

        // The floor: the same pty and simulator, "X;" written by this process.
        simtest::PtyClient direct;
        if (direct.open(st.sim().devicePath())) {
            const qint64 t0 = systest::MonotonicNs();
            direct.write("X;");
            if (QTest::qWaitFor([&] { return rxTime(st, QStringLiteral("X"), t0) > 0; }, 5000))
                floorX.push_back((rxTime(st, QStringLiteral("X"), t0) - t0) / 1e6);
        }
        std::fprintf(stderr, "round %d: %.3f ms\n", round + 1, killToX.back());
    }
    std::printf("guard: SIGKILL of vrt900 -> \"X\" read by the simulator (%s)\n",
                series ? "in a series at voltage" : "unit idle");
    print("kill -> \"X\" at the simulator", killToX);
    print("kill -> program reaped (QProcess)", killToReaped);
    print("floor: write(\"X;\") on the pty -> read", floorX);
    print("guard's pause \"X\" -> \"S0\"", xToS0);
    print("guard's pause \"S0\" -> \"B0\"", s0ToB0);
    const Stats rss = stats(rssMb);
    std::printf("program's resident size before the kill: median %.0f MB, max %.0f MB\n",
                rss.median, rss.max);
    if (failed) std::printf("rounds without a figure: %d\n", failed);
    return 0;
}
