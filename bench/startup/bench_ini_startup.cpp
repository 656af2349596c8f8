// The INI work of a whole start-up (environment and program settings) on an empty and on a
// full program INI: wall time and how often the file is written to disk. Disk writes are
// counted from the outside with inotify, so the figure does not trust the code it measures.
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "settings/programsettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

// Counts files closed after writing or renamed into the folder.
class WriteCounter
{
public:
    explicit WriteCounter(const QString &dir)
    {
        fd_ = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { close(fd_); }
    int drain(const QString &name)
    {
        int n = 0;
        alignas(inotify_event) char buf[65536];
        for (;;) {
            const ssize_t len = read(fd_, buf, sizeof buf);
            if (len <= 0)
                break;
            for (char *p = buf; p < buf + len;) {
                auto *ev = reinterpret_cast<inotify_event *>(p);
                if (ev->len && name == QString::fromLocal8Bit(ev->name))
                    ++n;
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return n;
    }

private:
    int fd_;
};

struct Result {
    double ms;
    int writes;
};

Result runOnce(const QString &base, const QString &program)
{
    WriteCounter counter(base + QStringLiteral("/Config"));
    QElapsedTimer t;
    t.start();
    runtime::StartupOptions o;
    o.workingDir = base;
    o.programFilePath = program;
    o.arguments << QStringLiteral("BENCH"); // lets several runs hold no instance lock
    runtime::Startup(o);
    settings::LoadProgramSettings();
    runtime::CloseProgramIni();
    const double ms = t.nsecsElapsed() / 1e6;
    runtime::Shutdown();
    return {ms, counter.drain(QStringLiteral("TALVEK.INI"))};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    runtime::SetMessageBoxHook([](const QString &, const QString &, const QStringList &) { return 1; });
    QTemporaryDir tmp;
    const QString program = tmp.path() + QStringLiteral("/bin/vrtbench");
    constexpr int kRuns = 15;

    std::vector<double> emptyMs, fullMs;
    int emptyWrites = 0, fullWrites = 0;
    for (int i = 0; i < kRuns; ++i) {
        const QString base = tmp.path() + QStringLiteral("/empty%1/VRT").arg(i);
        QDir().mkpath(base + QStringLiteral("/Config"));
        QFile(base + QStringLiteral("/Config/TALVEK.INI")).open(QIODevice::WriteOnly);
        const Result r = runOnce(base, program);
        emptyMs.push_back(r.ms);
        emptyWrites = r.writes;
        // The same folder again: now every key is present.
        const Result f = runOnce(base, program);
        fullMs.push_back(f.ms);
        fullWrites = f.writes;
    }
    // Floor: one plain rewrite of the full file, the least a start-up that writes must cost.
    const QString full = tmp.path() + QStringLiteral("/empty0/VRT/Config/TALVEK.INI");
    QFile in(full);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    std::vector<double> floorMs;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        QFile out(tmp.path() + QStringLiteral("/floor.ini"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        out.close();
        floorMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("INI start-up work (%d runs, median), INI of %lld bytes when full\n", kRuns,
                static_cast<long long>(bytes.size()));
    std::printf("  empty INI: %8.2f ms, %3d file writes\n", median(emptyMs), emptyWrites);
    std::printf("  full INI:  %8.2f ms, %3d file writes\n", median(fullMs), fullWrites);
    std::printf("  floor (one plain write of the full file): %.3f ms\n", median(floorMs));
    return 0;
}
