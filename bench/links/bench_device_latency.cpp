// Latency of SendCommand called on a non-UI thread until the bytes arrive at the other end of a
// pty pair, with the UI thread idle and with it blocked 40 ms out of every 100 ms; next to it the
// floor of a plain write() on the pty. Then the time from pulling the line (socat ended) to the
// port being closed, and the CPU the process used meanwhile.
//
// Run from the build tree: bench/links/bench_device_latency [commands]
#include "links/devicelink.h"
#include "runtime/environment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

double us(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

int openRaw(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Pty {
    explicit Pty(const QString &d) : dir(d) {}
    QString dir;
    QProcess socat;
    QString a() const { return dir + "/a"; }
    QString b() const { return dir + "/b"; }
    bool start()
    {
        socat.start("socat", {"pty,raw,echo=0,link=" + a(), "pty,raw,echo=0,link=" + b()});
        return socat.waitForStarted(5000) &&
               waitUntil([this] { return QFileInfo::exists(a()) && QFileInfo::exists(b()); }, 5000);
    }
    void stop()
    {
        socat.terminate();
        socat.waitForFinished(5000);
    }
};

// Counts ';' arriving at fd and stamps each arrival.
class Receiver
{
public:
    explicit Receiver(int fd, int expected) : fd_(fd), stamps_(size_t(expected))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Receiver() { thread_.join(); }
    int count() const { return count_.load(std::memory_order_acquire); }
    Clock::time_point stamp(int i) const { return stamps_[size_t(i)]; }

private:
    void run()
    {
        char buf[256];
        while (count_.load() < int(stamps_.size())) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            const auto now = Clock::now();
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] == ';') {
                    stamps_[size_t(count_.load())] = now;
                    count_.fetch_add(1, std::memory_order_release);
                }
        }
    }
    int fd_;
    std::vector<Clock::time_point> stamps_;
    std::atomic<int> count_{0};
    std::thread thread_;
};

struct Figures {
    double median, p99, max;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))], v.back()};
}

void print(const char *name, const Figures &f)
{
    std::printf("  %-44s median %8.1f us   p99 %8.1f us   max %8.1f us\n", name, f.median, f.p99,
                f.max);
}

// One command at a time from a sender thread; the UI thread runs its event loop meanwhile,
// blocked for blockMs out of every 100 ms when blockMs > 0.
std::vector<double> measure(QCoreApplication &app, const std::function<void(int)> &send, int fd,
                            int n, int blockMs)
{
    Receiver receiver(fd, n);
    std::vector<double> latencies(static_cast<size_t>(n), 0.0);
    QTimer blocker;
    if (blockMs > 0) {
        QObject::connect(&blocker, &QTimer::timeout, [blockMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
        });
        blocker.start(100);
    }
    std::thread sender([&] {
        for (int i = 0; i < n; ++i) {
            const auto t0 = Clock::now();
            send(i);
            waitUntil([&] { return receiver.count() > i; }, 5000);
            latencies[size_t(i)] = us(receiver.stamp(i) - t0);
            // Spread the commands over the UI thread's blocked and free phases.
            std::this_thread::sleep_for(std::chrono::microseconds(700 + 37 * (i % 17)));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    sender.join();
    blocker.stop();
    return latencies;
}

double cpuSeconds()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    Pty pty(dir.path());
    if (!pty.start()) {
        std::fprintf(stderr, "socat did not start\n");
        return 1;
    }
    const int peer = openRaw(pty.b());

    links::PortSettings settings;
    settings.port = pty.a();
    auto link = std::make_unique<links::DeviceLink>(settings);
    if (!link->OpenDevicePort()) {
        std::fprintf(stderr, "port did not open\n");
        return 1;
    }

    std::printf("SendCommand on a non-UI thread -> bytes at the other pty end, %d commands\n", n);
    const int floorFd = openRaw(pty.a() + "");
    // Floor: a plain write() of the same bytes on a second descriptor of the same pty.
    print("floor: write() on the pty",
          figures(measure(
              app,
              [&](int i) {
                  const QByteArray c = "S" + QByteArray::number(i % 1000) + ";";
                  (void)!::write(floorFd, c.constData(), size_t(c.size()));
              },
              peer, n, 0)));
    ::close(floorFd);
    auto viaLink = [&](int i) { link->SendCommand("S" + QString::number(i % 1000)); };
    print("SendCommand, UI thread idle", figures(measure(app, viaLink, peer, n, 0)));
    print("SendCommand, UI thread blocked 40 of 100 ms",
          figures(measure(app, viaLink, peer, n, 40)));

    // The line pulled: from ending socat to the port closed, and the CPU used meanwhile.
    ::close(peer);
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    pty.socat.terminate();
    waitUntil([&] { return !link->isOpen(); }, 5000);
    const auto closedAfter = Clock::now() - t0;
    const double cpuUsed = cpuSeconds() - cpu0;
    pty.socat.waitForFinished(5000);
    std::printf("Line pulled (socat terminated) -> port closed: %.1f ms, process CPU meanwhile "
                "%.1f ms, port losses %d\n",
                us(closedAfter) / 1000.0, cpuUsed * 1000.0, link->portLossCount());
    // And idle afterwards: no spinning on a dead port.
    const double cpu1 = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("CPU in the 500 ms after closing: %.1f ms\n", (cpuSeconds() - cpu1) * 1000.0);
    link.reset();
    return 0;
}
