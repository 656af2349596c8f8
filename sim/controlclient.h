// A client of the simulator's control socket: one line out, its answer line back. Used by
// `vrt900-sim --control` and by the panel window; plain POSIX, no Qt.
#pragma once

#include <string>

namespace sim
{

class ControlClient
{
public:
    explicit ControlClient(std::string socketPath);
    ~ControlClient();
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    // Sends one command and waits up to timeoutMs for its answer line (without the newline).
    // Connects on first use and once more after a broken connection. False with a reason in
    // `error` when no answer came.
    bool ask(const std::string &command, std::string &answer, std::string &error,
             int timeoutMs = 5000);

private:
    bool connectNow(std::string &error);
    void disconnect();

    std::string m_path;
    int m_fd = -1;
    std::string m_buffer;
};

} // namespace sim
