/*
 * Puts scanned labels on the scanner's pty line: command() logs a `scan` event and writes TEXT
 * plus CR. In each poll round addPollFds() and then onPoll() must see the same vector, because
 * onPoll finds the master's and the watch's entries by the index addPollFds recorded.
 */
#include "scannerline.h"

namespace sim
{

ScannerLine::ScannerLine(const std::string &runDir, EventLog &log)
    : m_line(runDir + "/scanner"), m_log(log)
{
}

std::string ScannerLine::command(const std::string &text)
{
    if (!m_line.plugged()) return "error scanner unplugged";
    // Stamped as handed to the line: the client cannot have it any earlier.
    m_log.add(monotonicNs(), "scan", text);
    m_line.write(text + "\r");
    m_line.flush();
    return "ok";
}

void ScannerLine::addPollFds(std::vector<pollfd> &fds)
{
    m_index = fds.size();
    fds.push_back(
        {m_line.masterFd(), short(POLLIN | (m_line.hasPendingOutput() ? POLLOUT : 0)), 0});
    fds.push_back({m_line.watchFd(), POLLIN, 0}); // -1 (ignored) while unplugged
}

void ScannerLine::onPoll(const std::vector<pollfd> &fds)
{
    if (fds.size() < m_index + 2) return;
    if (fds[m_index].revents & POLLOUT) m_line.flush();
    // What the client writes is read only to drain the line, and is dropped.
    if (fds[m_index].revents & POLLIN) m_line.read();
    if (fds[m_index + 1].revents & POLLIN) m_line.onWatch();
}

} // namespace sim
