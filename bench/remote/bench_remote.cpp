// The remote control server's round trips on this machine: *IDN? over 1000 queries beside a
// plain TCP echo (the floor: the same socket path with nothing parsed), and a fetched curve of
// 10 000 points as ASCII and as a binary block. The station behind the server is a stand-in
// that publishes a snapshot as the program does; no series runs.
#include "remote/server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

class Stand : public remote::Station
{
public:
    Stand()
    {
        auto s = std::make_shared<remote::Snapshot>();
        s->maker = QStringLiteral("VRT");
        s->model = QStringLiteral("VRT 900");
        s->serial = QStringLiteral("bench");
        s->version = QStringLiteral("0");
        auto c = std::make_shared<formats::SeriesCurve>();
        c->count = 10000;
        for (int i = 0; i < c->count; ++i) {
            c->U.push_back(1.6 * i / c->count);
            c->I.push_back(0.8 * std::pow(double(i) / c->count, 10));
        }
        s->curve = c;
        snap_ = s;
    }
    std::shared_ptr<const remote::Snapshot> snapshot() const override { return snap_; }
    void perform(const remote::Action &, std::function<void(remote::Outcome)> done) override
    {
        done({});
    }
    void abortNow() override {}

private:
    std::shared_ptr<const remote::Snapshot> snap_;
};

// A plain echo of whole lines on a thread of its own, as the server runs on one.
class Echo : public QThread
{
public:
    quint16 port = 0;
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        ready.release();
        if (!server.waitForNewConnection(10000)) return;
        QTcpSocket *s = server.nextPendingConnection();
        while (s->state() == QAbstractSocket::ConnectedState) {
            if (!s->waitForReadyRead(2000)) break;
            s->write(s->readAll());
            s->flush();
        }
    }
    QSemaphore ready;
};

struct Figures {
    double median, p99, max;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v[n / 2], v[std::min(n - 1, size_t(std::ceil(0.99 * double(n))) - 1)], v.back()};
}

void print(const char *name, const std::vector<double> &us)
{
    const Figures f = figures(us);
    std::printf("  %-40s median %9.1f us   p99 %9.1f us   max %9.1f us   (%zu)\n", name, f.median,
                f.p99, f.max, us.size());
}

// Sends `line`, reads until `done` says the answer is complete; microseconds per round trip.
template <typename Done>
std::vector<double> roundTrips(QTcpSocket &s, const QByteArray &line, int n, Done done)
{
    std::vector<double> us;
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        QByteArray answer;
        t.start();
        s.write(line);
        s.flush();
        while (!done(answer)) {
            if (!s.waitForReadyRead(10000)) return us;
            answer += s.readAll();
        }
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    return us;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto line = [](const QByteArray &a) { return a.endsWith('\n'); };

    std::printf("Remote control round trips on loopback\n");
    {
        Echo echo;
        echo.start();
        echo.ready.acquire();
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, echo.port);
        s.waitForConnected(5000);
        print("plain TCP echo of \"*IDN?\\n\"", roundTrips(s, "*IDN?\n", 1000, line));
        s.disconnectFromHost();
        echo.wait();
    }
    Stand stand;
    remote::Server server(stand, [](const QString &) {});
    remote::ServerConfig c;
    c.port = 0;
    if (!server.start(c).isEmpty()) return 1;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.port());
    s.waitForConnected(5000);
    print("*IDN?", roundTrips(s, "*IDN?\n", 1000, line));
    print("FETC:CURV? 10 000 points, ASCII", roundTrips(s, "FETC:CURV?\n", 200, line));
    s.write("FORM REAL,64\n");
    // "#6160000" + 160 000 bytes + LF
    const auto block = [](const QByteArray &a) {
        return a.startsWith("#6160000") && a.size() >= 8 + 160000 + 1;
    };
    print("FETC:CURV? 10 000 points, binary block", roundTrips(s, "FETC:CURV?\n", 200, block));
    s.disconnectFromHost();
    server.stop();
    return 0;
}
