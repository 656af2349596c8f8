// INITiate to the first command at the unit: the real program and the simulator, a client on
// loopback holding the station in remote. For each sample the client sends "INIT", the time is
// taken on CLOCK_MONOTONIC (the simulator's event clock) and the simulator's "O" (start) is
// looked up; "ABOR" and the series' end follow before the next sample.
#include "remotestation.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// The times of the simulator's received "O" events after `fromNs`.
std::vector<qint64> startTimes(systest::Station &st, qint64 fromNs)
{
    std::vector<qint64> t;
    for (const QJsonValue &v : st.events()) {
        const QJsonObject e = v.toObject();
        const qint64 ns = qint64(e.value(QStringLiteral("t_ns")).toDouble());
        if (e.value(QStringLiteral("kind")).toString() == QStringLiteral("rx") &&
            e.value(QStringLiteral("text")).toString() == QStringLiteral("O") && ns >= fromNs)
            t.push_back(ns);
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    systest::Station st;
    QTcpSocket s;
    quint16 port = 0;
    if (!benchremote::StartRemoteStation(st, s, port)) return 1;
    st.sim().control("dut 1+ resistor r=1e13");
    benchremote::Query(s, "SYST:REM;:ELEM 1;:VOLT:MODE AUTO;*OPC?");
    std::vector<double> us;
    for (int i = 0; i < samples; ++i) {
        // A start right after a stop may find the unit still reporting the stopped series
        // ("series running"): that sample is taken again.
        qint64 sent = 0;
        int tries = 0;
        for (;;) {
            sent = systest::MonotonicNs();
            s.write("INIT\n");
            const QByteArray err = benchremote::Query(s, "SYST:ERR?");
            if (err.startsWith("0,")) break;
            if (++tries > 100 || !err.startsWith("-221,")) {
                std::fprintf(stderr, "sample %d: %s\n", i, err.constData());
                return 1;
            }
        }
        std::vector<qint64> t;
        if (!QTest::qWaitFor([&] { return !(t = startTimes(st, sent)).empty(); }, 10000)) {
            std::fprintf(stderr, "sample %d: no start at the unit\n", i);
            return 1;
        }
        us.push_back(double(t.front() - sent) / 1000.0);
        s.write("ABOR\n");
        if (benchremote::Query(s, "*OPC?") != "1") return 1;
        // The unit may still report the stopped series for a moment: the next start waits.
        if (!QTest::qWaitFor([&] { return benchremote::Query(s, "STAT:MEAS?") == "0"; }, 10000))
            return 1;
    }
    std::sort(us.begin(), us.end());
    const size_t n = us.size();
    std::printf(
        "INIT -> \"O\" at the unit (simulator), %zu samples: median %.1f us   p99 %.1f us   "
        "max %.1f us\n",
        n, us[n / 2], us[std::min(n - 1, size_t(std::ceil(0.99 * double(n))) - 1)], us.back());
    st.stopProgram();
    return 0;
}
