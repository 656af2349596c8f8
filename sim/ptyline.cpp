#include "ptyline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim
{

PtyLine::PtyLine(std::string linkPath) : m_link(std::move(linkPath)) {}

PtyLine::~PtyLine()
{
    unplug();
}

bool PtyLine::plug()
{
    unplug();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    // Raw before anything is written: a cooked pty would turn the CR of CR LF into LF.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // Watched before anyone else can know the name, so every client's open is seen. Without a
    // watch the line still works; only a killed client's exclusive use outlives it.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) {
        std::fprintf(stderr,
                     "vrt900-sim: %s not watched (%s): a killed client leaves it exclusive\n", name,
                     std::strerror(errno));
        if (watch >= 0) ::close(watch);
        m_watch = -1;
    } else {
        m_watch = watch;
    }
    m_clients = 0;
    // Re-point the link atomically so a client never sees a missing or half-made name.
    const std::string tmp = m_link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), m_link.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        if (m_watch >= 0) ::close(m_watch);
        m_watch = -1;
        ::close(slave);
        ::close(master);
        errno = e;
        return false;
    }
    m_master = master;
    m_slave = slave;
    m_slavePath = name;
    return true;
}

void PtyLine::unplug()
{
    if (m_master < 0) return;
    ::unlink(m_link.c_str());
    if (m_watch >= 0) ::close(m_watch); // first: the closes below are ours
    m_watch = -1;
    m_clients = 0;
    ::close(m_master);
    ::close(m_slave);
    m_master = m_slave = -1;
    m_slavePath.clear();
    m_out.clear();
}

void PtyLine::write(const std::string &bytes)
{
    if (m_master < 0) return; // unplugged: the bytes are lost, as on a pulled cable
    m_out += bytes;
    flush();
}

void PtyLine::flush()
{
    while (m_master >= 0 && !m_out.empty()) {
        const ssize_t n = ::write(m_master, m_out.data(), m_out.size());
        if (n > 0) {
            m_out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && m_out.size() > (1u << 20))
            m_out.clear(); // nobody reads this line: do not hoard
        return;
    }
}

void PtyLine::onWatch()
{
    bool closed = false;
    alignas(inotify_event) char buf[4096];
    while (m_watch >= 0) {
        const ssize_t n = ::read(m_watch, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t pos = 0; pos + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + pos);
            if (e->mask & IN_OPEN) ++m_clients;
            if (e->mask & IN_CLOSE) {
                --m_clients;
                closed = true;
            }
            pos += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    // Only the last close frees the line; a copy of the descriptor (the guard's) counts as the
    // same open, so it keeps the line exclusive until it goes too.
    if (closed && m_clients <= 0) {
        m_clients = 0;
        if (m_slave >= 0) ::ioctl(m_slave, TIOCNXCL);
    }
}

std::string PtyLine::read()
{
    std::string out;
    char buf[4096];
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return out;
}

} // namespace sim
