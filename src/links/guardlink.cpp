/*
 * Starts a helper guard process and talks to it over a Unix SOCK_SEQPACKET socket pair. start()
 * spawns the guard with its end of the pair as descriptor GuardSocketFd and waits for its Ready
 * byte. After that, holdPort(), dropPort() and bye() send one-byte messages, and holdPort()
 * attaches a descriptor by SCM_RIGHTS. Each public method takes mutex_ and send() expects it held,
 * so socket_, pid_, byeSaid_ and every message change under one lock. A socket_ of -1 means no
 * guard: ended() resets it after the guard stops by itself, so start() may run again, while bye()
 * sets byeSaid_ for good.
 */
#include "links/guardlink.h"

#include "links/guardprotocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so the guard gets this process's environment.
extern char **environ;

namespace links
{
namespace
{

// Builds a one-line reason such as "socketpair: " plus the system's text; the code is a parameter
// because posix_spawn returns its error instead of setting errno.
QString errnoText(const char *what, int error)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(error));
}

// Waits for one readable byte (or the end) on fd until the deadline: the byte, 0 at the end or
// on an error, -1 when the deadline passed.
int receiveByte(int fd, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        // A signal retries the poll with whatever time the deadline has left, so an interruption
        // neither ends nor extends the wait.
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return -1;
        if (n < 0) return 0;
        char c = 0;
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        // A peer that closed its end makes recv return 0, which is passed on as the end.
        return r == 1 ? int(static_cast<unsigned char>(c)) : 0;
    }
}

} // namespace

GuardLink::~GuardLink()
{
    QMutexLocker lock(&mutex_);
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

QString GuardLink::besideProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vrt900-guard");
}

bool GuardLink::running() const
{
    QMutexLocker lock(&mutex_);
    return socket_ >= 0;
}

pid_t GuardLink::pid() const
{
    QMutexLocker lock(&mutex_);
    return pid_;
}

int GuardLink::endFd() const
{
    QMutexLocker lock(&mutex_);
    // Each call opens a new pidfd that the caller must close; -1 before start(), after bye() and
    // when the syscall fails.
    if (socket_ < 0 || byeSaid_) return -1;
#ifdef SYS_pidfd_open
    // pidfds are close-on-exec from the start.
    return int(::syscall(SYS_pidfd_open, pid_, 0));
#else
    return -1;
#endif
}

bool GuardLink::ended(QString *how)
{
    QMutexLocker lock(&mutex_);
    // After bye() the guard was already waited for or given up, so it is never reported here.
    if (socket_ < 0 || byeSaid_) return false;
    int status = 0;
    pid_t r;
    // WNOHANG turns this into a check: r is pid_ once reaped, 0 while the guard runs, and -1 when
    // this process cannot reap it.
    do
        r = ::waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false; // still running
    if (r < 0) {
        // Not ours to reap (reaped elsewhere): its end shows as the socket's hang-up.
        pollfd p{socket_, 0, 0};
        // POLLHUP and POLLERR are reported even with no events requested, and the zero timeout
        // makes this an instant check.
        if (::poll(&p, 1, 0) != 1 || !(p.revents & (POLLHUP | POLLERR))) return false;
    }
    if (how) {
        if (r < 0)
            *how = QStringLiteral("ended (not reaped here)");
        else if (WIFSIGNALED(status))
            *how = QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
        else
            *how = QStringLiteral("ended with status %1").arg(WEXITSTATUS(status));
    }
    ::close(socket_);
    // With both fields reset, running() is false and start() spawns a new guard.
    socket_ = -1;
    pid_ = -1;
    return true;
}

bool GuardLink::start(const QString &program, QString *why)
{
    QMutexLocker lock(&mutex_);
    // A guard already linked is kept and why is left untouched.
    if (socket_ >= 0) return true;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        if (why) *why = errnoText("socketpair", errno);
        return false;
    }
    // The guard's end becomes its descriptor 3; dup2 onto itself would keep close-on-exec.
    if (sv[1] == guard::GuardSocketFd) {
        const int moved = ::fcntl(sv[1], F_DUPFD_CLOEXEC, guard::GuardSocketFd + 1);
        ::close(sv[1]);
        sv[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, sv[1], guard::GuardSocketFd);
    // The guard's standard input is /dev/null, so it never reads from the program's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // These signals return to their default action and the mask is emptied, so the guard does not
    // inherit this process's ignored or blocked signals.
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID; // else the guard calls setsid itself
#endif
    posix_spawnattr_setflags(&attr, flags);

    const QByteArray path = QFile::encodeName(program);
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        if (why) *why = errnoText(path.constData(), rc);
        return false;
    }
    const int answer = receiveByte(sv[0], QDeadlineTimer(ReadyTimeoutMs));
    if (answer != guard::Ready) {
        ::close(sv[0]);
        // Only a guard that gave no answer may still be running, so only it is killed before the
        // blocking waitpid.
        if (answer < 0) ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (why) {
            if (answer < 0)
                *why = program + QStringLiteral(": no answer");
            else if (WIFEXITED(status))
                *why = program + QStringLiteral(": ended with status %1").arg(WEXITSTATUS(status));
            else
                *why = program + QStringLiteral(": ended by signal %1").arg(WTERMSIG(status));
        }
        return false;
    }
    // socket_ and pid_ are set only after Ready, so a failed start leaves running() false.
    socket_ = sv[0];
    pid_ = pid;
    return true;
}

bool GuardLink::send(char message, int fd)
{
    // Called with mutex_ held.
    if (byeSaid_) return true;
    if (socket_ < 0) return false;
    iovec iov{&message, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The control buffer is aligned for cmsghdr and attached only when fd >= 0, so plain messages
    // carry no ancillary data.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        // memcpy is used because CMSG_DATA need not be aligned for an int.
        std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL makes a send to a vanished guard fail with EPIPE instead of raising
        // SIGPIPE; on a sequenced packet socket one byte sent is the whole message.
        const ssize_t n = ::sendmsg(socket_, &msg, MSG_NOSIGNAL);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool GuardLink::holdPort(int fd)
{
    QMutexLocker lock(&mutex_);
    // The guard gets its own duplicate of fd; the caller still owns and closes its descriptor.
    return send(guard::HoldPort, fd);
}

bool GuardLink::dropPort()
{
    QMutexLocker lock(&mutex_);
    if (byeSaid_) return true;
    // Answered once the guard's duplicate is closed: the port can be opened again at once.
    return send(guard::DropPort) &&
           receiveByte(socket_, QDeadlineTimer(DropTimeoutMs)) == guard::DropPort;
}

void GuardLink::bye()
{
    QMutexLocker lock(&mutex_);
    if (socket_ < 0 || byeSaid_) return;
    if (send(guard::Bye)) {
        // The guard ends at once; its end closes its side of the pair.
        const QDeadlineTimer deadline(ReadyTimeoutMs);
        // Bytes are drained and discarded until the guard's end (0) or the deadline (-1).
        while (receiveByte(socket_, deadline) > 0) {
        }
        // The guard is reaped only if it ended before the deadline, so a hung guard cannot block
        // shutdown.
        if (!deadline.hasExpired()) ::waitpid(pid_, nullptr, 0);
    }
    // Set even when Bye could not be sent, so every later message is skipped as done.
    byeSaid_ = true;
    ::close(socket_);
    socket_ = -1;
}

} // namespace links
