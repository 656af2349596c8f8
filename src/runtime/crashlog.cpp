/*
 * Logs a fatal signal as one line in the current log file. RefreshCrashLog runs on a normal
 * thread: it copies the log path and the UTC offset into whichever of the two static slots is not
 * published, then publishes that slot's index with a release store. The handler acquire-loads the
 * index and reads only that slot, so it never sees a half-written path. The handler builds its
 * line in a fixed buffer, writes it with open/write, then restores the default action and
 * re-raises the signal.
 */
#include "runtime/crashlog.h"

#include "runtime/logfile.h"

#include <QDateTime>
#include <QFile>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace runtime
{
namespace
{

// Two slots: the handler reads the one published last, the UI thread fills the other.
struct Prepared {
    // NUL-terminated, as open(2) needs; RefreshCrashLog refuses paths that would not fit.
    char path[4096] = {};
    long utcOffsetS = 0;
};
std::array<Prepared, 2> gSlots;
// -1 until the first successful refresh; until then the handler writes nothing.
std::atomic<int> gCurrent{-1};

constexpr int Signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Async-signal-safe text building.
struct Line {
    char text[160];
    size_t n = 0;
    void add(const char *s)
    {
        // Stops at 160 bytes instead of overflowing; a longer line is cut off.
        while (*s && n < sizeof(text))
            text[n++] = *s++;
    }
    // Emits v in decimal, zero-padded to width: v = 7 with width 2 collects "7", then "0", and
    // writes them reversed as "07".
    void digits(long v, int width)
    {
        char d[20];
        int k = 0;
        do {
            d[k++] = char('0' + v % 10);
            v /= 10;
        } while (v > 0 && k < 20);
        while (k < width && k < 20)
            d[k++] = '0';
        while (k > 0 && n < sizeof(text))
            text[n++] = d[--k];
    }
};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "?";
    }
}

void onFatalSignal(int sig)
{
    // clock_gettime, open and write may change errno.
    const int saved = errno;
    const int slot = gCurrent.load(std::memory_order_acquire);
    if (slot >= 0) {
        const Prepared &p = gSlots[size_t(slot)];
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const long day = 86400;
        // Local seconds of the day. With an offset of 3600 and 23:30:00 UTC (84600 s): 88200 %
        // 86400 = 1800, which is 00:30:00. The negative fix-up covers a negative remainder.
        long s = long((now.tv_sec + p.utcOffsetS) % day);
        if (s < 0) s += day;
        // The log's own line layout: time;kind padded to 10;text
        Line l;
        l.digits(s / 3600, 2);
        l.add(":");
        l.digits(s / 60 % 60, 2);
        l.add(":");
        l.digits(s % 60, 2);
        l.add(":");
        l.digits(now.tv_nsec / 1000000, 3);
        l.add(";Absturz   ;Programm beendet durch Signal ");
        l.digits(sig, 1);
        l.add(" (");
        l.add(signalName(sig));
        l.add(")\r\n");
        // No O_CREAT, so a log file that does not exist is not created.
        const int fd = ::open(p.path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            // The result is ignored, because the handler has no further recourse.
            [[maybe_unused]] const ssize_t w = ::write(fd, l.text, l.n);
            ::close(fd);
        }
    }
    errno = saved;
    // The default action, as if there had been no handler (a core dump where one is wanted).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

void RefreshCrashLog()
{
    const QByteArray path = QFile::encodeName(CurrentLogFileName());
    // An empty or too-long path leaves the previously published slot in use.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(Prepared::path)) return;
    // Fills the slot that is not published: if gCurrent is 0 it fills 1; if it is 1 or -1 it fills
    // 0.
    const int next = gCurrent.load(std::memory_order_acquire) == 0 ? 1 : 0;
    Prepared &p = gSlots[size_t(next)];
    // The +1 copies the terminating NUL that QByteArray keeps behind its data.
    std::memcpy(p.path, path.constData(), size_t(path.size()) + 1);
    p.utcOffsetS = QDateTime::currentDateTime().offsetFromUtc();
    gCurrent.store(next, std::memory_order_release);
}

void InstallCrashLog()
{
    RefreshCrashLog();
    struct sigaction sa {
    };
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action before the handler runs, so a fault inside the
    // handler ends the process instead of recursing; SA_NODEFER lets the re-raised signal be
    // delivered at once.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int s : Signals)
        ::sigaction(s, &sa, nullptr);
}

} // namespace runtime
