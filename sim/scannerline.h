// A barcode scanner in serial mode: a third pty line (link `scanner` in the run folder) on which
// the control command `scan TEXT` puts TEXT and CR, as a scanner sends a label it has read.
// Whatever the client writes to it is read and dropped.
#pragma once

#include "eventlog.h"
#include "ptyline.h"

#include <poll.h>
#include <string>
#include <vector>

namespace sim
{

class ScannerLine
{
public:
    ScannerLine(const std::string &runDir, EventLog &log);

    bool plug() { return m_line.plug(); }
    void unplug() { m_line.unplug(); }
    PtyLine &line() { return m_line; }
    const PtyLine &line() const { return m_line; }

    // The control command's arguments: TEXT + CR on the line; stamped as event `scan`.
    std::string command(const std::string &text);

    // The poll loop: adds the line's descriptors, then handles what poll reported on them.
    void addPollFds(std::vector<pollfd> &fds);
    void onPoll(const std::vector<pollfd> &fds);

private:
    PtyLine m_line;
    EventLog &m_log;
    size_t m_index = 0; // of the master's entry in the poll set; the watch follows it
};

} // namespace sim
