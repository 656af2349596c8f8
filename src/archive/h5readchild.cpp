// ReadH5Archive: the archive is read by a child process of this one. The HDF5 library's parser
// trusts much of what a file declares, and on some damaged files it reads or writes past its
// buffers (found by fuzzing, inside the library: attribute and object header messages); in a
// child such a fault ends the child, not the program. The child hands the records over in the
// spill file's framing, which this process reads with the spill reader and its checks.
#include "archive/h5archive.h"

#include "archive/h5common.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Present in sanitizer builds only: their report on a fault is the parent's business (a fuzzer
// would keep the input as its own crash), not the child's.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

namespace archive
{
namespace
{

constexpr int Refused = 10;    // the child's exit code: the file refused, the reason handed over
constexpr int HandedOver = 11; // the records handed over
// A child that neither reads nor writes for this long is taken to hang in the file's structure
// (a loop in its metadata); a large archive keeps it reading.
constexpr auto Stalled = std::chrono::seconds(30);

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// The child keeps only the pipe that tells the parent it has ended: the program's other
// descriptors (the device port, the guard's socket, the log) must not outlive the program in it,
// or the guard would not see a killed program's end while a read is running.
void dropInheritedDescriptors(int keep)
{
    ::close_range(3, unsigned(keep) - 1, 0);
    ::close_range(unsigned(keep) + 1, ~0U, 0);
}

[[noreturn]] void runChild(const QString &path, const QString &records, const QString &note,
                           int keep)
{
    dropInheritedDescriptors(keep);
    for (const int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        std::signal(s, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    ArchiveFile a;
    QString why;
    int code = 1;
    if (!h5::ReadHere(path, a, &why)) {
        code = writeText(note, why.toUtf8()) ? Refused : 2;
    } else {
        SpillWriter w;
        bool ok = w.open(records, a.info);
        for (const SpillRecord &r : a.records)
            ok = ok && w.append(r.h, r.u.data(), r.i.data());
        w.close();
        ok = ok && writeText(note, QByteArray::number(a.missing));
        code = ok ? HandedOver : 3;
    }
    ::_exit(code);
}

// What the child has done so far: bytes it has read (the kernel's count) and written.
qint64 doneBy(pid_t pid, const QByteArray &records)
{
    qint64 done = 0;
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (io.open(QIODevice::ReadOnly))
        for (const QByteArray &line : io.readAll().split('\n'))
            if (line.startsWith("rchar:")) done = line.mid(6).trimmed().toLongLong();
    struct stat st {
    };
    if (::stat(records.constData(), &st) == 0) done += qint64(st.st_size);
    return done;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

bool ReadH5Archive(const QString &path, ArchiveFile &out, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error) *error = path + QStringLiteral(": ") + why;
        return false;
    };
    QTemporaryDir dir;
    if (!dir.isValid()) return fail(QStringLiteral("nicht lesbar (kein Zwischenordner)"));
    const QString records = dir.filePath(QStringLiteral("records.spill"));
    const QString note = dir.filePath(QStringLiteral("note"));
    // The child holds the pipe's write end until it ends: its end wakes this process at once.
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(QStringLiteral("nicht lesbar (pipe)"));
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return fail(QStringLiteral("nicht lesbar (fork)"));
    }
    if (pid == 0) {
        ::close(ends[0]);
        runChild(path, records, note, ends[1]);
    }
    ::close(ends[1]);

    const QByteArray recordsName = QFile::encodeName(records);
    int status = 0;
    qint64 seen = -1;
    auto progress = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{ends[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        const pid_t w = ::waitpid(pid, &status, ready > 0 ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) {
            ::close(ends[0]);
            return fail(QStringLiteral("nicht lesbar (waitpid)"));
        }
        const qint64 done = doneBy(pid, recordsName);
        const auto now = std::chrono::steady_clock::now();
        if (done != seen) {
            seen = done;
            progress = now;
        } else if (now - progress > Stalled) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(ends[0]);
            return fail(QStringLiteral("beschädigt: das Lesen kommt nicht voran"));
        }
    }
    ::close(ends[0]);
    if (WIFSIGNALED(status))
        return fail(
            QStringLiteral("beschädigt: das Lesen bricht ab (Signal %1)").arg(WTERMSIG(status)));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == Refused) {
        if (error) *error = QString::fromUtf8(readFile(note));
        return false;
    }
    if (code != HandedOver)
        return fail(QStringLiteral("beschädigt: das Lesen bricht ab (%1)").arg(code));

    bool number = false;
    const quint64 missing = readFile(note).toULongLong(&number);
    SpillReader r;
    if (!number || !r.open(records)) return fail(QStringLiteral("nicht lesbar"));
    ArchiveFile a;
    a.info = r.info();
    a.missing = missing;
    SpillRecord rec;
    while (r.next(rec)) {
        rec.h.series = a.info.series;
        a.records.push_back(std::move(rec));
    }
    if (r.refused() || r.tornBytes() > 0) return fail(QStringLiteral("nicht lesbar"));
    out = std::move(a);
    return true;
}

} // namespace archive
