// A scripted operator at the panel's knobs for demonstrations: selects the 2 kV voltage range,
// the 1 mA current range and element "1 +", makes sure autostart is on, presses S and lets the
// ramp run until the program stops the unit. Like a person, it watches what the program sends to
// the unit after each knob action and corrects itself when a knob was in the other mode.
#pragma once

#include "station.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim
{

class OperatorDemo
{
public:
    using SendPanel = std::function<void(const std::string &)>;
    using View = std::function<Station::UnitView()>;

    OperatorDemo(SendPanel send, View view);

    void start(int64_t now);
    // The current range knob A is turned to (index into the unit's list; 6 = "1 mA").
    void setCurrentRange(int index);
    void stop();
    // Every command the unit received (without ";").
    void onCommand(const std::string &cmd, int64_t now);
    void tick(int64_t now);
    // Next time tick() has work, or INT64_MAX.
    int64_t nextWakeNs() const { return m_wakeNs; }
    // "idle", "running: <step>", "done", "failed: <why>".
    std::string state() const;

private:
    struct Knob {
        char name;         // panel code: 'A', 'B', 'C'
        int target;        // index to reach
        const char *token; // command the program sends for this knob's parameter
        const char *other; // command of the knob's other mode, or empty
        bool pushFirst;    // the default mode of this knob is the other one
        std::string label;
    };

    void after(int64_t delayMs, std::function<void()> fn);
    void expect(std::vector<std::string> prefixes, int64_t timeoutMs,
                std::function<void(const std::string &)> onMatch, std::function<void()> onTimeout);
    void send(const std::string &line);
    void beginKnob(size_t index);
    void knobStep();
    void knobUndo(int direction);
    void pressStart();
    void onStartCommand(const std::string &cmd);
    void fail(const std::string &why);
    int unitValue(char knob) const;

    SendPanel m_send;
    View m_view;
    enum class Phase { Idle, Running, Done, Failed } m_phase = Phase::Idle;
    std::string m_step;
    std::string m_failure;
    int64_t m_now = 0;
    int64_t m_wakeNs = INT64_MAX;
    std::function<void()> m_onWake;
    std::vector<std::string> m_expect;
    std::function<void(const std::string &)> m_onMatch;
    std::vector<Knob> m_knobs;
    size_t m_knob = 0;
    int m_retries = 0;
    bool m_sawSetpoint = false;
};

} // namespace sim
