// vrt900-sim: the run folder with its two lines, the shared scope block and the control socket,
// served by one poll loop on the main thread; the pulse scheduler runs on its own thread.
#pragma once

#include "eventlog.h"
#include "iomodule.h"
#include "operatordemo.h"
#include "ptyline.h"
#include "scannerline.h"
#include "shmlayout.h"
#include "station.h"
#include "waveform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sim
{

class Simulator
{
public:
    Simulator(std::string runDir, uint64_t seed);
    ~Simulator();

    // Creates everything in the run folder; false with a message on failure.
    bool setUp(std::string &error);
    // Serves until SIGTERM or SIGINT; then removes what setUp made.
    int run();

    // The "ready" line printed once everything is in place.
    std::string readyLine() const;
    const std::string &controlPath() const { return m_controlPath; }
    // The I/O module's TCP port (before setUp; 0: a free port).
    void setModbusPort(int port) { m_modbusPort = port; }

private:
    struct Piece {
        std::string bytes;
        int64_t notBeforeNs;
        std::string txText; // set on the piece that completes an answer line
        const char *kind;
    };
    struct Timer {
        int64_t dueNs;
        std::function<void()> fn;
    };

    void tearDown();
    void onDeviceInput(int64_t now);
    void onPanelInput();
    void sendAnswer(const std::string &line);
    void sendGarbage(int count);
    void sendPanelLine(const std::string &line);
    void pumpDeviceOutput(int64_t now);
    void runTimers(int64_t now);
    int64_t nextWakeNs() const;
    void acceptControl();
    void onControlInput(int fd);
    std::string controlCommand(const std::string &line);
    std::string faultCommand(const std::string &args);
    std::string statusJson();
    void unplugFor(PtyLine &line, int64_t ms);
    void silentFor(int64_t ms);
    void endSilence();

    std::string m_dir;
    uint64_t m_seed;
    EventLog m_log;
    Station m_station;
    PtyLine m_device;
    PtyLine m_panel;
    ScannerLine m_scanner;
    std::unique_ptr<OperatorDemo> m_demo;
    IoModule m_io{m_log};
    int m_modbusPort = 0;
    SplitMix m_rng;

    SharedScope *m_shm = nullptr;
    std::string m_shmPath;
    std::string m_controlPath;
    int m_controlFd = -1;
    int m_wakeFd = -1;
    int m_signalFd = -1;
    std::map<int, std::string> m_clients;
    std::thread m_scheduler;

    std::string m_deviceIn;
    bool m_discarding = false;
    std::deque<Piece> m_deviceOut;
    int64_t m_deviceOutLastNs = 0;
    // The unit's controller hangs until then (0: it answers): it hears no command and sends
    // nothing, while the HV source goes on as it was set.
    int64_t m_silentUntilNs = 0;
    std::vector<Timer> m_timers;
    std::string m_notice;
    uint64_t m_noticeSeq = 0;
    bool m_setUp = false;
    bool m_createdDir = false;
};

} // namespace sim
