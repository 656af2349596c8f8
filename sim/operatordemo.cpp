/*
 * Runs a scripted operator as a small timed state machine. Each step either sends a panel line and
 * waits a fixed delay through after(), or waits through expect() for a unit command that starts
 * with one of several prefixes, with a timeout callback. The host calls tick() once nextWakeNs()
 * is reached and passes every received command to onCommand(). Both run at most one pending
 * callback and clear it before calling it, so the callback can arm the next step. The knobs are
 * worked in order by beginKnob, knobStep and knobUndo; then pressStart and onStartCommand make
 * sure autostart is on and wait for the ramp to end.
 */
#include "operatordemo.h"

namespace sim
{

namespace
{
// Converts milliseconds to nanoseconds for after(), so a delay of 800 becomes 800'000'000 ns on
// the same clock as now.
constexpr int64_t kMs = 1'000'000;
// The retry counters are pre-incremented and compared with greater-than, so the fifth attempt
// fails: four retries are allowed.
constexpr int kMaxRetries = 4;
} // namespace

// Order matters: beginKnob walks m_knobs by index and setCurrentRange writes index 1, so knob A
// must stay second.
OperatorDemo::OperatorDemo(SendPanel send, View view)
    : m_send(std::move(send)), m_view(std::move(view))
{
    // Voltage range "2 kV", current range "1 mA", element "1 +". Knobs A and B start on the
    // limits and C on the element in a fresh station setup.
    m_knobs = {{'B', 3, "VR", "", true, "voltage range 2 kV"},
               {'A', 6, "IR", "", true, "current range 1 mA"},
               {'C', 1, "BR", "RR", false, "element 1 +"}};
}

void OperatorDemo::setCurrentRange(int index)
{
    // Names by index, from 0 = "10 uA" to 12 = "100 mA"; index 6 is the 1 mA the constructor
    // starts with.
    static const char *const names[] = {"10 uA",  "20 uA", "50 uA", "100 uA", "200 uA",
                                        "500 uA", "1 mA",  "2 mA",  "5 mA",   "10 mA",
                                        "20 mA",  "50 mA", "100 mA"};
    m_knobs[1].target = index;
    m_knobs[1].label = std::string("current range ") + names[index];
}

void OperatorDemo::start(int64_t now)
{
    m_now = now;
    m_phase = Phase::Running;
    m_failure.clear();
    m_expect.clear();
    m_step = "getting ready";
    // Nothing is sent at once: the first knob begins on the tick() that reaches now + 800 ms.
    after(800, [this] { beginKnob(0); });
}

void OperatorDemo::stop()
{
    m_phase = Phase::Idle;
    // A wake time of INT64_MAX means tick() never fires, and nextWakeNs() reports exactly that to
    // the host.
    m_wakeNs = INT64_MAX;
    m_onWake = nullptr;
    m_expect.clear();
}

std::string OperatorDemo::state() const
{
    switch (m_phase) {
    case Phase::Idle:
        return "idle";
    case Phase::Running:
        return "running: " + m_step;
    case Phase::Done:
        return "done";
    case Phase::Failed:
        return "failed: " + m_failure;
    }
    return "idle";
}

void OperatorDemo::after(int64_t delayMs, std::function<void()> fn)
{
    // A new delay cancels any command wait, so only one wait is pending at a time; expect() relies
    // on this.
    m_expect.clear();
    m_wakeNs = m_now + delayMs * kMs;
    m_onWake = std::move(fn);
}

void OperatorDemo::expect(std::vector<std::string> prefixes, int64_t timeoutMs,
                          std::function<void(const std::string &)> onMatch,
                          std::function<void()> onTimeout)
{
    // The timeout is armed first because after() clears m_expect; swapping these lines would lose
    // the prefixes.
    after(timeoutMs, std::move(onTimeout));
    m_expect = std::move(prefixes);
    m_onMatch = std::move(onMatch);
}

void OperatorDemo::send(const std::string &line)
{
    m_send(line);
}

void OperatorDemo::tick(int64_t now)
{
    m_now = now;
    if (m_phase != Phase::Running || now < m_wakeNs) return;
    // The callback is moved out and both slots cleared before it runs, so it can call after() or
    // expect() without its new wait being wiped afterwards.
    auto fn = std::move(m_onWake);
    m_wakeNs = INT64_MAX;
    m_onWake = nullptr;
    m_expect.clear();
    if (fn) fn();
}

void OperatorDemo::onCommand(const std::string &cmd, int64_t now)
{
    m_now = now;
    if (m_phase != Phase::Running || m_expect.empty()) return;
    for (const std::string &p : m_expect) {
        // rfind(p, 0) == 0 holds only when cmd starts with p, so the prefix "S" matches any
        // command beginning with S.
        if (cmd.rfind(p, 0) == 0) {
            auto fn = std::move(m_onMatch);
            m_expect.clear();
            m_wakeNs = INT64_MAX;
            m_onWake = nullptr;
            fn(cmd);
            return;
        }
    }
}

int OperatorDemo::unitValue(char knob) const
{
    // Takes a fresh view on every call: 'A' reads the current range, 'B' the voltage range and any
    // other name the element.
    const Station::UnitView v = m_view();
    switch (knob) {
    case 'A':
        return v.currentRange;
    case 'B':
        return v.voltageRange;
    default:
        return v.element;
    }
}

void OperatorDemo::beginKnob(size_t index)
{
    if (index >= m_knobs.size()) {
        m_step = "pressing S";
        m_retries = 0;
        after(500, [this] { pressStart(); });
        return;
    }
    m_knob = index;
    m_retries = 0;
    const Knob &k = m_knobs[index];
    m_step = k.label;
    // A knob whose default mode is its other parameter gets one push to switch modes, but only
    // when it is off target; a knob already on target goes straight to knobStep, which moves on.
    if (k.pushFirst && unitValue(k.name) != k.target) {
        send(std::string(1, k.name));
        after(300, [this] { knobStep(); });
    } else {
        knobStep();
    }
}

void OperatorDemo::knobStep()
{
    const Knob &k = m_knobs[m_knob];
    const int current = unitValue(k.name);
    if (current == k.target) {
        after(400, [this] { beginKnob(m_knob + 1); });
        return;
    }
    // One click toward the target per step. For example, with A at 4 and target 6 it sends "A+1",
    // waits for an IR command and repeats 250 ms later.
    const int dir = k.target > current ? 1 : -1;
    send(std::string(1, k.name) + (dir > 0 ? "+1" : "-1"));
    std::vector<std::string> watch{k.token};
    if (*k.other) watch.emplace_back(k.other);
    expect(
        watch, 1000,
        [this, dir](const std::string &cmd) {
            // A command for the knob's own parameter confirms the click. One for the other
            // parameter, or no command within 1 s, counts as the wrong mode and is undone.
            if (cmd.rfind(m_knobs[m_knob].token, 0) == 0)
                after(250, [this] { knobStep(); });
            else
                knobUndo(dir);
        },
        [this, dir] { knobUndo(dir); });
}

// The turn moved the knob's other parameter (a limit, or the rate): turn it back, switch the
// knob over with a push and try again.
void OperatorDemo::knobUndo(int direction)
{
    const Knob &k = m_knobs[m_knob];
    // beginKnob resets m_retries, so each knob gets its own four undo attempts.
    if (++m_retries > kMaxRetries) {
        fail(std::string("knob ") + k.name + " does not reach the " + k.label);
        return;
    }
    // The undo click goes opposite to the failed one. The push 300 ms later switches the mode, and
    // knobStep then starts again from the unit's present value.
    send(std::string(1, k.name) + (direction > 0 ? "-1" : "+1"));
    after(300, [this] {
        send(std::string(1, m_knobs[m_knob].name));
        after(300, [this] { knobStep(); });
    });
}

void OperatorDemo::pressStart()
{
    // Records whether an S command came before the O; onStartCommand uses it to tell autostart
    // from manual mode.
    m_sawSetpoint = false;
    send("S");
    expect(
        {"S", "O"}, 3000, [this](const std::string &cmd) { onStartCommand(cmd); },
        [this] { fail("no start command after S"); });
}

void OperatorDemo::onStartCommand(const std::string &cmd)
{
    if (cmd[0] == 'S') { // autostart sends its start value before "O"
        m_sawSetpoint = true;
        expect(
            {"O"}, 3000, [this](const std::string &c) { onStartCommand(c); },
            [this] { fail("no start command after S"); });
        return;
    }
    // An O after an S command means autostart. Only the X that ends the series remains to wait
    // for, and it sets Done.
    if (m_sawSetpoint) {
        m_step = "autostart ramp";
        expect(
            {"X"}, 180'000, [this](const std::string &) { m_phase = Phase::Done; },
            [this] { fail("the ramp did not end within 180 s"); });
        return;
    }
    // Manual setpoint mode: stop again, switch knob D to the start value, start anew.
    if (++m_retries > kMaxRetries) {
        fail("autostart could not be selected");
        return;
    }
    m_step = "switching to autostart";
    // The chain is: S after 800 ms to stop, D 600 ms later, then pressStart 400 ms after that,
    // which clears m_sawSetpoint and waits again.
    after(800, [this] {
        send("S");
        after(600, [this] {
            send("D");
            after(400, [this] { pressStart(); });
        });
    });
}

void OperatorDemo::fail(const std::string &why)
{
    // Clears both waits so that no callback runs after a failure; state() then reports m_failure.
    m_phase = Phase::Failed;
    m_failure = why;
    m_wakeNs = INT64_MAX;
    m_onWake = nullptr;
    m_expect.clear();
}

} // namespace sim
