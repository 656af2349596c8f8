// One serial line of the station as a pseudo-terminal under a stable link name. The simulator
// holds the slave side open itself, so a client closing its end never leaves the master in
// EOF/hang-up; "unplugging" closes both sides and removes the link.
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

private:
    std::string m_link;
    std::string m_slavePath;
    int m_master = -1;
    int m_slave = -1;
    std::string m_out;
};

} // namespace sim
