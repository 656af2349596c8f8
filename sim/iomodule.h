// The handler's digital I/O module: a Modbus TCP server on loopback (libmodbus' server side) on a
// thread of its own, with 8 inputs (discrete inputs: 0 START, 1 INTERLOCK) and 16 outputs (coils:
// 0 BEREIT, 1 BUSY, 2 TESTENDE, 3 IO, 4 NIO, 5..8 KLASSE1..4, 9 HV-EIN), set and read through the
// control socket. Fault switches: exception answers, answers of a wrong length, late answers,
// silence, and the link cut (connections closed and refused).
#pragma once

#include "eventlog.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

typedef struct _modbus modbus_t;

namespace sim
{

class IoModule
{
public:
    static constexpr int kInputs = 8;
    static constexpr int kOutputs = 16;
    static constexpr int kStart = 0;
    static constexpr int kInterlock = 1;

    explicit IoModule(EventLog &log) : m_log(log) {}
    ~IoModule();

    // Listens on 127.0.0.1:port (0: a free port the system picks); false with the reason.
    bool start(int port, std::string &error);
    void stop();
    int port() const { return m_port; }

    // One "io …" control command; the answer line.
    std::string command(const std::string &args);
    // JSON members for `status`: "io":{…}.
    std::string statusJson();

private:
    enum class Fault { None, Exception, WrongLength, Late, Silent };

    void run();
    bool listen();
    void closeListen();
    void closeClients();
    void serve(int fd);
    void setInput(int n, bool on, const char *what);
    std::string outputsText();

    EventLog &m_log;
    std::thread m_thread;
    int m_wakeFd = -1;
    int m_listenFd = -1;
    int m_port = 0;
    modbus_t *m_ctx = nullptr;
    std::atomic<bool> m_quit{false};

    std::mutex m_mutex; // everything below, between the control socket and the server thread
    std::array<uint8_t, kInputs> m_inputs{};
    std::array<uint8_t, kOutputs> m_outputs{};
    Fault m_fault = Fault::None;
    int m_lateMs = 0;
    bool m_cut = false;
    int64_t m_cutUntilNs = 0;   // 0: until "io link"
    int64_t m_startOffAtNs = 0; // the end of a START pulse
    uint64_t m_requests = 0;
    int m_clients = 0;
    std::array<int, 8> m_clientFds{};
};

} // namespace sim
