#include "ptyline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
    // Re-point the link atomically so a client never sees a missing or half-made name.
    const std::string tmp = m_link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), m_link.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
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
