// The station behind the two seams: the test unit (settings, measuring state, error codes), the
// HV source with its variac, the element under test, and the pulse scheduler that triggers the
// scope and delivers its records through the shared block.
#pragma once

#include "eventlog.h"
#include "model.h"
#include "shmlayout.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace sim
{

class Station
{
public:
    Station(uint64_t seed, int64_t mainsT0Ns, EventLog &log);

    void setScope(SharedScope *shm) { m_shm = shm; }
    // Called (from any thread) when unsolicited answers wait in takeUnsolicited().
    void setWake(std::function<void()> wake) { m_wake = std::move(wake); }

    // One command of the device line, without its ";": the answer lines (without CR LF).
    std::vector<std::string> command(const std::string &cmd);
    // Answers the unit sends by itself (end of a single measurement, trips, injected errors).
    std::vector<std::string> takeUnsolicited();

    // Control interface.
    void injectError(int code); // 1 safety loop, 2 fault current, 4 communication, 6 variac
    void setNoTrigger(bool on);
    void setSplitAnswers(bool on);
    bool splitAnswers() const;
    void clearFaults();
    bool configureElement(int index, const std::string &kind, const std::string &params,
                          std::string &error);
    bool setSlew(double percentPerSecond);
    bool setNoise(double fraction);
    // The station's part of the "status" object: comma-separated JSON members, no braces.
    std::string statusMembers();

    struct UnitView {
        int currentRange, voltageRange, rate, element, setpoint;
        bool measuring;
    };
    UnitView unitView();

    // Body of the scheduler thread; returns after requestQuit().
    void runScheduler();
    void requestQuit();

private:
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

    std::string settingsLine() const;
    void startMeasuring(int64_t now);
    void stopMeasuring(int64_t now);
    void advanceVariac(int64_t now);
    double fullScaleVolts() const { return kVoltageRangesV[size_t(m_voltageRange)]; }
    double fullScaleAmperes() const { return kCurrentRangesA[size_t(m_currentRange)]; }
    int64_t pulseSpacingNs() const;
    void pushUnsolicited(std::string line);
    int64_t nextDueLocked() const;
    void applyPulseLocked(std::unique_lock<std::mutex> &lock, int64_t now);
    void finishRecordLocked(int64_t now);

    EventLog &m_log;
    SharedScope *m_shm = nullptr;
    std::function<void()> m_wake;
    const uint64_t m_seed;
    const int64_t m_mainsT0Ns;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_quit = false;

    // Test unit settings.
    int m_currentRange = 0;
    int m_voltageRange = 0;
    int m_rate = 0;
    int m_element = 0;
    int m_setpoint = 0; // tenths of a percent
    bool m_measuring = false;

    // Variac: output as a fraction of the voltage range, moving towards the setpoint.
    double m_variac = 0;
    double m_stopVariac = 0; // the variac when the last measurement stopped
    int64_t m_variacNs = 0;
    double m_slewPerSecond = 0.2;

    // Faults.
    int m_errorCode = 0; // injected error, 0 = none
    bool m_noTrigger = false;
    bool m_split = false;

    std::array<ElementModel, kElementCount> m_elements;
    double m_noise = 0.001;

    // Measurement schedule.
    bool m_ac = false;
    int64_t m_firstPulseNs = kNone;
    int64_t m_nextPulseNs = kNone;
    int64_t m_singleEndNs = kNone;
    uint64_t m_pulses = 0;
    uint64_t m_records = 0;
    uint64_t m_triggers = 0;

    // Scope: the arming that triggered last and the record waiting for its end.
    uint64_t m_lastTriggeredSeq = 0;
    uint64_t m_pendingSeq = 0;
    int64_t m_pendingReadyNs = kNone;

    std::vector<std::string> m_unsolicited;
};

} // namespace sim
