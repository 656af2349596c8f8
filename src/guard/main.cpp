// vrt900-guard: started by vrt900 at start-up (see src/links/guardlink.h), never by hand.
//
// It holds a duplicate of the open device port and watches the program through its end of a
// socket pair (descriptor 3). When the program's process ends without having said goodbye
// (killed, crashed), the socket reports its end and the guard writes the stop commands on the
// port, with the shutdown's pauses, then ends. It never reads from the port.
#include "links/guardprotocol.h"
#include "links/stopcommands.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{

using namespace links::guard;

constexpr int WriteTimeoutMs = 1000; // as the device link's own bound on a full output queue

int gPort = -1;

void dropPort()
{
    if (gPort >= 0) ::close(gPort);
    gPort = -1;
}

void holdPort(int fd)
{
    dropPort();
    gPort = fd;
}

void pauseMs(int ms)
{
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
    }
}

// Writes all of bytes, waiting (bounded) while the output queue is full. False when the port
// refused them.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    int waitedMs = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if ((n < 0 && errno != EAGAIN) || waitedMs >= WriteTimeoutMs) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
        waitedMs += 10;
    }
    return true;
}

// The program ended without its shutdown: the stop commands as the shutdown sends them.
void stopTheUnit(const std::vector<QByteArray> &commands)
{
    if (gPort < 0) return;
    for (const QByteArray &c : commands) {
        if (!writeAll(gPort, c)) {
            std::fprintf(stderr, "vrt900-guard: the device port refused the stop commands\n");
            return;
        }
        pauseMs(links::StopCommandPauseMs);
    }
    ::tcdrain(gPort);
}

// One message of the program. False when the program has ended (or said goodbye: *bye).
bool receive(bool *bye)
{
    char c = 0;
    iovec iov{&c, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do
        n = ::recvmsg(GuardSocketFd, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    int passed = -1;
    for (cmsghdr *h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof(int));
            if (passed < 0)
                passed = fd;
            else
                ::close(fd);
        }
    }
    if (c == HoldPort && passed >= 0) {
        holdPort(passed);
        return true;
    }
    if (passed >= 0) ::close(passed);
    if (c == DropPort) {
        dropPort();
        // The program waits for this before it closes its own descriptor.
        if (::send(GuardSocketFd, &DropPort, 1, MSG_NOSIGNAL) != 1) return false;
    }
    if (c == Bye) {
        *bye = true;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **)
{
    struct stat st {
    };
    if (argc != 1 || ::fstat(GuardSocketFd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fprintf(stderr, "vrt900-guard is started by vrt900 itself, not by hand.\n");
        return 2;
    }
    // Only the program's end, not the terminal's Ctrl+C or hang-up, ends the guard.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (::getsid(0) != ::getpid()) ::setsid();
    // Nothing else of the program's is held open here (a port, a pty, a lock).
    ::close_range(GuardSocketFd + 1, ~0U, 0);

    // Framed now, before anything can go wrong.
    std::vector<QByteArray> commands;
    for (std::string_view c : links::StopCommands)
        commands.push_back(
            links::FrameDeviceCommand(QString::fromLatin1(c.data(), qsizetype(c.size()))));

    if (::send(GuardSocketFd, &Ready, 1, MSG_NOSIGNAL) != 1) return 0;

    bool bye = false;
    for (;;) {
        pollfd p[2] = {{GuardSocketFd, POLLIN, 0}, {gPort, 0, 0}};
        const int n = ::poll(p, gPort >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A port that hung up (the line pulled) can carry nothing: let it go and wait for the
        // next one the program opens.
        if (gPort >= 0 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL))) dropPort();
        if (p[0].revents & POLLIN) {
            if (!receive(&bye)) break;
        } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            break;
        }
    }
    if (!bye) stopTheUnit(commands);
    dropPort();
    return 0;
}
