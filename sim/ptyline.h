// One serial line of the station as a pseudo-terminal under a stable link name. The simulator
// holds the slave side open itself, so a client closing its end never leaves the master in
// EOF/hang-up; "unplugging" closes both sides and removes the link.
//
// Holding the slave keeps the pty alive between clients, and with it a client's exclusive use
// (TIOCEXCL), which on a real port ends with its last close. So the line watches the slave's
// opens and closes (inotify) and clears the exclusive flag when the last client's descriptor is
// gone: a killed program (and its guard's copy) frees the line, a second program stays refused
// while the first holds it.
#pragma once

#include <cstdint>
#include <string>

namespace sim
{

class PtyLine
{
public:
    explicit PtyLine(std::string linkPath);
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    // Creates a new pty in raw mode and points the link at it; false with errno set on failure.
    bool plug();
    void unplug();
    bool plugged() const { return m_master >= 0; }

    int masterFd() const { return m_master; }
    const std::string &linkPath() const { return m_link; }
    const std::string &slavePath() const { return m_slavePath; }

    // Queues bytes for the client; written as the pty takes them (never blocks).
    void write(const std::string &bytes);
    bool hasPendingOutput() const { return !m_out.empty(); }
    // Call when poll reports the master writable.
    void flush();
    // Reads what the client wrote; empty when nothing is there.
    std::string read();

    // Readable when a client opened or closed the line (-1 while unplugged or unwatched).
    int watchFd() const { return m_watch; }
    // Call when watchFd() is readable.
    void onWatch();
    // Open descriptions of the line held by clients (not counting the simulator's own).
    int clients() const { return m_clients; }

private:
    std::string m_link;
    std::string m_slavePath;
    int m_master = -1;
    int m_slave = -1;
    int m_watch = -1;
    int m_clients = 0;
    std::string m_out;
};

} // namespace sim
