/*
 * Implements the control-socket client: ask writes one newline-terminated command and then reads
 * until a newline, keeping any bytes after it in m_buffer for the next call. The connection is
 * opened on demand by connectNow and torn down by disconnect, which also empties the buffer, so a
 * new connection never starts with stale answer text.
 */
#include "controlclient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim
{

ControlClient::ControlClient(std::string socketPath) : m_path(std::move(socketPath)) {}

ControlClient::~ControlClient()
{
    disconnect();
}

void ControlClient::disconnect()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

bool ControlClient::connectNow(std::string &error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating zero, copied by memcpy, must both fit in sun_path.
    if (m_path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + m_path;
        return false;
    }
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot connect to " + m_path + ": " + std::strerror(errno);
        disconnect();
        return false;
    }
    return true;
}

bool ControlClient::ask(const std::string &command, std::string &answer, std::string &error,
                        int timeoutMs)
{
    if (command.find('\n') != std::string::npos) {
        error = "a command is one line";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string line = command + "\n";
    // A second attempt happens only after a send failure on a connection that took none of the
    // line's bytes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_fd < 0 && !connectNow(error)) return false;
        // A connection the simulator dropped shows up on the first send; a fresh one is tried
        // once. Nothing of the line has reached the simulator in that case.
        size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::send(m_fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += size_t(n);
        }
        if (sent == line.size()) break;
        error = std::string("cannot send to ") + m_path + ": " + std::strerror(errno);
        disconnect();
        // A partly sent line is not sent again, and the second failure ends the call.
        if (sent > 0 || attempt == 1) return false;
    }
    while (true) {
        const auto eol = m_buffer.find('\n');
        if (eol != std::string::npos) {
            answer = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{m_fd, POLLIN, 0};
        // The remaining time is recomputed on each pass, so all waits together stay within
        // timeoutMs; once the deadline has passed, r is 0 and the call times out.
        const int r = left > 0 ? ::poll(&p, 1, int(left)) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            error = "no answer within " + std::to_string(timeoutMs) + " ms";
            disconnect(); // a late answer must not be taken for the next command's
            return false;
        }
        char chunk[65536];
        // A poll error other than EINTR leaves r negative and is reported through the
        // receive-error path with poll's errno.
        const ssize_t n = r > 0 ? ::recv(m_fd, chunk, sizeof chunk, 0) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n == 0 ? "the simulator closed the connection"
                           : std::string("receive: ") + std::strerror(errno);
            disconnect();
            return false;
        }
        m_buffer.append(chunk, size_t(n));
    }
}

} // namespace sim
