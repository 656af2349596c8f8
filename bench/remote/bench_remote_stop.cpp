// The limit stop's path with the remote server busy: the real program and the simulator, a
// client on loopback starting series that the voltage limit stops at their first record. The
// latency runs from the simulator raising data-ready of the violating record to the "X"
// arriving at the simulator (both on the simulator's CLOCK_MONOTONIC). Taken once quietly and
// once while hostile clients keep at the server: 100 connections at once, lines over 64 KiB,
// binary bytes, half lines, a client that never reads its answers (each reopened when the
// server closes it).
//
// Run from the build tree: bench/remote/bench_remote_stop [samples per phase]
#include "remotestation.h"

#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// The clients of the hostile table; each one is opened again once the server has closed it.
class Hostile
{
public:
    Hostile(quint16 port, int count) : port_(port)
    {
        for (int i = 0; i < count; ++i)
            sockets_.push_back(std::make_unique<QTcpSocket>());
        QObject::connect(&again_, &QTimer::timeout, [this] { reopen(); });
    }
    void start()
    {
        reopen();
        again_.start(200);
    }
    void stop()
    {
        again_.stop();
        sockets_.clear();
    }
    int reopened() const { return reopened_; }

private:
    void reopen()
    {
        for (size_t i = 0; i < sockets_.size(); ++i) {
            QTcpSocket &s = *sockets_[i];
            if (s.state() == QAbstractSocket::UnconnectedState) {
                s.abort();
                s.setReadBufferSize(0);
                s.connectToHost(QHostAddress::LocalHost, port_);
                sent_.resize(sockets_.size());
                sent_[i] = false;
                ++reopened_;
                continue;
            }
            if (s.state() != QAbstractSocket::ConnectedState || sent_[i]) continue;
            sent_[i] = true;
            switch (i % 5) {
            case 0:
                s.write(QByteArray(80 * 1024, 'Z') + '\n');
                break;
            case 1:
                s.write(QByteArray("\x00\x01\xfe\xff*IDN?\n", 10));
                break;
            case 2:
                s.write("*IDN?"); // never finished
                break;
            case 3:
                s.setReadBufferSize(1); // never reads
                for (int k = 0; k < 2000; ++k)
                    s.write("FETC:CURV?;*IDN?;*IDN?\n");
                break;
            default:
                break; // only holds a connection
            }
        }
    }

    quint16 port_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
    std::vector<bool> sent_;
    QTimer again_;
    int reopened_ = 0;
};

struct Figures {
    std::vector<double> ms;
    double at(double p) const
    {
        if (ms.empty()) return 0;
        return ms[std::min(ms.size() - 1, size_t(std::ceil(p * double(ms.size()))) - 1)];
    }
};

// Each "X" after `fromNs` paired with the data-ready of the record before it.
Figures stopLatencies(systest::Station &st, qint64 fromNs)
{
    Figures f;
    qint64 lastRecord = -1;
    for (const QJsonValue &v : st.events()) {
        const QJsonObject e = v.toObject();
        const qint64 ns = qint64(e.value(QStringLiteral("t_ns")).toDouble());
        if (ns < fromNs) continue;
        const QString kind = e.value(QStringLiteral("kind")).toString();
        if (kind == QStringLiteral("record")) {
            lastRecord = ns;
        } else if (kind == QStringLiteral("rx") &&
                   e.value(QStringLiteral("text")).toString() == QStringLiteral("X") &&
                   lastRecord >= 0) {
            f.ms.push_back(double(ns - lastRecord) / 1e6);
            lastRecord = -1;
        }
    }
    std::sort(f.ms.begin(), f.ms.end());
    return f;
}

// Series started by the client, each stopped by the limit; false when one did not end.
bool runSeries(QTcpSocket &client, int samples)
{
    for (int i = 0; i < samples; ++i) {
        const QByteArray opc = benchremote::Query(client, "INIT;*OPC?");
        const QByteArray err = benchremote::Query(client, "SYST:ERR?");
        if (opc != "1" || !err.startsWith("0,")) {
            std::fprintf(stderr, "series %d: *OPC? %s, %s\n", i, opc.constData(), err.constData());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    systest::Station st;
    QTcpSocket client; // connected first: the one that controls
    quint16 port = 0;
    if (!benchremote::StartRemoteStation(st, client, port)) return 1;
    // 1 kV on a high resistance: the voltage limit of 10 % (200 V) stops at the first record.
    st.sim().control("dut 1+ resistor r=1e12");
    st.sim().control("slew 0");
    benchremote::Query(client,
                       "SYST:REM;:VOLT:RANG 3;:CURR:RANG 6;:ELEM 1;:VOLT:MODE MAN;:VOLT:SETP 50;"
                       ":VOLT:LIM 10;*OPC?");
    const QByteArray err = benchremote::Query(client, "SYST:ERR?");
    if (!err.startsWith("0,")) {
        std::fprintf(stderr, "settings refused: %s\n", err.constData());
        return 1;
    }

    const qint64 quietFrom = systest::MonotonicNs();
    if (!runSeries(client, samples)) return 1;
    const Figures quiet = stopLatencies(st, quietFrom);

    Hostile hostile(port, 99);
    hostile.start();
    // The table at work before the first sample: the server has closed some already.
    if (!QTest::qWaitFor([&] { return hostile.reopened() > 150; }, 30000)) {
        std::fprintf(stderr, "the hostile clients were not closed and reopened\n");
        return 1;
    }
    const qint64 busyFrom = systest::MonotonicNs();
    const int reopenedBefore = hostile.reopened();
    if (!runSeries(client, samples)) return 1;
    const int reopenedDuring = hostile.reopened() - reopenedBefore;
    const Figures busy = stopLatencies(st, busyFrom);
    hostile.stop();
    if (benchremote::Query(client, "*IDN?").isEmpty()) return 1;

    std::printf(
        "limit stop: data-ready of the violating record -> \"X\" at the unit (simulator)\n");
    std::printf("  %-34s %6s %10s %10s %10s\n", "", "n", "median ms", "p99 ms", "max ms");
    std::printf("  %-34s %6zu %10.3f %10.3f %10.3f\n", "quiet", quiet.ms.size(), quiet.at(0.5),
                quiet.at(0.99), quiet.ms.empty() ? 0.0 : quiet.ms.back());
    std::printf("  %-34s %6zu %10.3f %10.3f %10.3f\n", "hostile clients at the server",
                busy.ms.size(), busy.at(0.5), busy.at(0.99),
                busy.ms.empty() ? 0.0 : busy.ms.back());
    std::printf("  (hostile connections closed by the server and reopened meanwhile: %d)\n",
                reopenedDuring);
    st.stopProgram();
    return 0;
}
