// The interlock's stop, end to end through real parts: the simulator's I/O module (Modbus TCP on
// loopback) opens its interlock input; the handler's link reads it on its own thread and sends
// "X" through the device link's fast path; the simulator's unit stamps the "X" when it reads it.
// Both stamps are the simulator's (CLOCK_MONOTONIC). Beside it the limit stop's path: "X" sent
// by SendCommand on a non-UI thread, stamped here before the call and by the unit on arrival.
// Also the poll cycle achieved and the module's round trip alone (one read of the inputs).
//
// Run from the build tree: bench/handler/bench_interlock_stop [openings] [cycle ms]
#include "controlclient.h"
#include "handler/modbuslink.h"
#include "links/devicelink.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void print(const char *name, std::vector<double> v, const char *unit = "ms")
{
    if (v.empty()) {
        std::printf("  %-52s no samples\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    const double p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    std::printf("  %-52s median %7.2f %s  p99 %7.2f %s  max %7.2f %s  (n=%zu)\n", name,
                v[v.size() / 2], unit, p99, unit, v.back(), unit, v.size());
}

// The stamp of the first event of `kind` with `text` in the simulator's events after `fromNs`.
struct Events {
    sim::ControlClient &client;
    QJsonArray all;
    void take()
    {
        std::string answer, error;
        if (!client.ask("events", answer, error)) return;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(QByteArray::fromStdString(answer)).array())
            all.append(v);
    }
    std::int64_t find(const char *kind, const char *text, std::int64_t fromNs) const
    {
        for (const QJsonValue &v : all) {
            const QJsonObject o = v.toObject();
            const auto t = std::int64_t(o.value("t_ns").toDouble());
            if (t >= fromNs && o.value("kind").toString() == QLatin1String(kind) &&
                o.value("text").toString() == QLatin1String(text))
                return t;
        }
        return -1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const int cycleMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir dir;
    QProcess simulator;
    simulator.start(QStringLiteral(VRT_BIN_DIR "/sim/vrt900-sim"),
                    {QStringLiteral("--run-dir"), dir.path() + QStringLiteral("/run")});
    if (!simulator.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const QString ready = QString::fromUtf8(simulator.readLine()).trimmed();
    const QString io = ready.section(QStringLiteral("iomodule="), 1).section(u' ', 0, 0);
    sim::ControlClient control((dir.path() + QStringLiteral("/run/control")).toStdString());
    auto ask = [&control](const std::string &c) {
        std::string answer, error;
        return control.ask(c, answer, error) && answer == "ok";
    };

    links::PortSettings port;
    port.port = dir.path() + QStringLiteral("/run/messgeraet");
    links::DeviceLink device(port);
    if (!device.OpenDevicePort()) {
        std::fprintf(stderr, "the unit's port did not open\n");
        return 1;
    }
    handler::HandlerSettings hs;
    hs.active = true;
    hs.address = io.section(u':', 0, 0);
    hs.port = io.section(u':', 1).toInt();
    hs.cycleMs = cycleMs;
    handler::ModbusLink link(hs, [&device] { device.SendCommand(QStringLiteral("X")); });
    link.setArmed(true);

    std::vector<double> interlock, limit, roundTrip;
    double cyclesPerS = 0;
    int missed = 0;
    std::thread driver([&] {
        Events events{control, {}};
        link.start();
        if (!waitUntil([&] { return link.interlockClosed(); }, 5000)) {
            std::fprintf(stderr, "the module was not read\n");
        } else {
            const std::uint64_t c0 = link.cycles();
            const std::int64_t t0 = nowNs();
            for (int i = 0; i < n; ++i) {
                ask("io interlock close");
                waitUntil([&] { return link.interlockClosed(); }, 2000);
                roundTrip.push_back(double(link.lastRoundTripNs()) / 1e6);
                // Opened at a point of the cycle that varies from one opening to the next.
                std::this_thread::sleep_for(std::chrono::microseconds(300 + 731 * (i % 13)));
                const std::int64_t from = nowNs();
                ask("io interlock open");
                std::int64_t opened = -1, stopped = -1;
                waitUntil(
                    [&] {
                        events.take();
                        opened = events.find("io", "INTERLOCK 0", from);
                        stopped = events.find("rx", "X", std::max(opened, from));
                        return opened >= 0 && stopped >= 0;
                    },
                    2000);
                if (opened < 0 || stopped < 0)
                    ++missed;
                else
                    interlock.push_back(double(stopped - opened) / 1e6);
                events.all = {};
            }
            cyclesPerS = double(link.cycles() - c0) / (double(nowNs() - t0) / 1e9);
            for (int i = 0; i < n; ++i) {
                const std::int64_t sent = nowNs();
                device.SendCommand(QStringLiteral("X"));
                std::int64_t got = -1;
                waitUntil(
                    [&] {
                        events.take();
                        got = events.find("rx", "X", sent);
                        return got >= 0;
                    },
                    2000);
                if (got >= 0) limit.push_back(double(got - sent) / 1e6);
                events.all = {};
                std::this_thread::sleep_for(std::chrono::microseconds(700 + 37 * (i % 17)));
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    link.stop();
    device.CloseDevicePort();
    simulator.terminate();
    simulator.waitForFinished(5000);

    std::printf("Interlock stop, poll cycle %d ms, %d openings (%d without an \"X\")\n", cycleMs, n,
                missed);
    print("interlock opened at the module -> \"X\" at the unit", interlock);
    print("limit stop path: SendCommand(\"X\") -> \"X\" at the unit", limit);
    print("module round trip alone (one read of the inputs)", roundTrip);
    std::printf("  poll cycles achieved: %.1f per second (%.2f ms a cycle)\n", cyclesPerS,
                cyclesPerS > 0 ? 1000.0 / cyclesPerS : 0.0);
    return missed == 0 ? 0 : 1;
}
