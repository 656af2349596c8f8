/*
 * Simulates the test unit behind the device line. command() trims one command, takes m_mutex,
 * brings the variac up to the present and answers with protocol lines. Starting or stopping a
 * measurement rewrites the pulse schedule and notifies m_cv, which the scheduler thread waits on.
 * Injected errors are queued by pushUnsolicited, the wake callback is fired, and takeUnsolicited
 * drains the queue. The control setters change faults, slew, noise and element models under the
 * same mutex. startMeasuring, stopMeasuring, advanceVariac and pushUnsolicited take no lock of
 * their own, so their callers must already hold m_mutex.
 */
#include "station.h"

#include "waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim
{

namespace
{

// Digits only, at least one; large values saturate so that clamping still applies.
bool parseNumber(const std::string &text, long &value)
{
    // An empty string is rejected here, so a command made only of its letters never parses as a
    // number.
    if (text.empty()) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        // Saturating at 1e9 keeps the long from overflowing. "S99999999999" ends at 1000000000,
        // and the caller's clamp then turns it into 1000.
        value = std::min<long>(value * 10 + (ch - '0'), 1'000'000'000L);
    }
    return true;
}

std::string jsonDouble(double v)
{
    char buf[64];
    // "%.6g" keeps six significant digits, so 1234.5678 prints as "1234.57". The 64-byte buffer
    // holds any such result.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

} // namespace

Station::Station(uint64_t seed, int64_t mainsT0Ns, EventLog &log)
    : m_log(log), m_seed(seed), m_mainsT0Ns(mainsT0Ns)
{
    // The variac clock starts at the mains origin, so the first advanceVariac ramps over the time
    // since then.
    m_variacNs = mainsT0Ns;
    m_elements[0] = defaultVaristor(); // "Aus": nothing is connected, never driven
    m_elements[1] = defaultVaristor();
    m_elements[2] = defaultVaristor();
    // Slots 3 and 4 get the avalanche default and the others the varistor default. Slot 0 is never
    // configurable, since configureElement accepts only 1 to kElementCount-1.
    m_elements[3] = defaultAvalanche();
    m_elements[4] = defaultAvalanche();
    m_elements[5] = defaultVaristor();
}

std::string Station::settingsLine() const
{
    // For example, measuring on VR2 IR1 RR0 BR3 at setpoint 250 gives "Z1 VR2 IR1 RR0 BR3 S250".
    return std::string(m_measuring ? "Z1" : "Z0") + " VR" + std::to_string(m_voltageRange) + " IR" +
           std::to_string(m_currentRange) + " RR" + std::to_string(m_rate) + " BR" +
           std::to_string(m_element) + " S" + std::to_string(m_setpoint);
}

std::vector<std::string> Station::command(const std::string &raw)
{
    // Blanks around a command are tolerated; CR and LF never reach here.
    const auto first = raw.find_first_not_of(" \t");
    // "  O \t" becomes "O". A command of blanks only becomes empty and falls through to ZE4.
    const std::string cmd = first == std::string::npos
                                ? std::string()
                                : raw.substr(first, raw.find_last_not_of(" \t") - first + 1);

    std::unique_lock lock(m_mutex);
    const int64_t now = monotonicNs();
    // The variac is advanced before any setting changes. advanceVariac ramps towards the current
    // m_setpoint over the whole elapsed interval, so a new S value must not apply to time that has
    // already passed.
    advanceVariac(now);
    long v = 0;
    auto select = [&](int &field, int count, const char *token) -> std::vector<std::string> {
        // The parsed number is clamped into the table and the stored value is echoed back. With
        // four ranges, "IR99" stores 3 and answers "IR3".
        field = int(std::clamp<long>(v, 0, count - 1));
        return {token + std::to_string(field)};
    };

    if (cmd == "A") return {settingsLine()};
    // A two-letter command needs at least one digit after it. "IRx" fails the parse, misses the S
    // branch and is answered ZE4.
    if (cmd.size() > 2 && parseNumber(cmd.substr(2), v)) {
        const std::string t = cmd.substr(0, 2);
        if (t == "IR") return select(m_currentRange, int(kCurrentRangesA.size()), "IR");
        if (t == "VR") return select(m_voltageRange, int(kVoltageRangesV.size()), "VR");
        if (t == "RR") return select(m_rate, kRateCount, "RR");
        if (t == "BR") {
            auto answer = select(m_element, kElementCount, "BR");
            // Selecting element 0 ends a running measurement. Switching between the AC element and
            // a DC element restarts it, so the pulse grid matches the new kind.
            if (m_measuring && m_element == 0) // nothing left to measure
                stopMeasuring(now);
            else if (m_measuring && (m_element == kElementAc) != m_ac)
                startMeasuring(now); // DC pulses and the AC sine run on different schedules
            return answer;
        }
    }
    if (cmd.size() > 1 && cmd[0] == 'S' && parseNumber(cmd.substr(1), v)) {
        // The setpoint is kept in tenths of a percent, 0 to 1000, so "S1500" is stored and echoed
        // as S1000. The notify wakes the scheduler so it sees the new target.
        m_setpoint = int(std::clamp<long>(v, 0, 1000));
        m_cv.notify_all();
        return {"S" + std::to_string(m_setpoint)};
    }
    if (cmd == "O") {
        // "O" is refused with ZE0 while no element is selected, and with ZE plus the code while an
        // injected error stands. If a measurement already runs, its schedule is left as it is.
        if (m_element == 0) return {"ZE0"};
        if (m_errorCode != 0) return {"ZE" + std::to_string(m_errorCode)};
        if (!m_measuring) startMeasuring(now);
        return {"Z1"};
    }
    if (cmd == "X") {
        // A stop is always taken, whatever fault is set.
        stopMeasuring(now);
        return {"Z0"};
    }
    if (cmd == "B0") {
        // B0 stops and zeroes the setpoint, after which the variac falls at the slew rate rather
        // than at once.
        stopMeasuring(now);
        m_setpoint = 0;
        return {"Z0 S0"};
    }
    return {"ZE4"};
}

std::vector<std::string> Station::takeUnsolicited()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // The swap empties the queue in one step and returns the lines in the order they were pushed.
    out.swap(m_unsolicited);
    return out;
}

void Station::pushUnsolicited(std::string line)
{
    m_unsolicited.push_back(std::move(line));
    // m_wake runs while m_mutex is held, and std::mutex is not recursive. The callback therefore
    // must not call a Station method that locks.
    if (m_wake) m_wake();
}

void Station::startMeasuring(int64_t now)
{
    m_measuring = true;
    m_ac = m_element == kElementAc;
    // Pulses start on the mains: the next half-wave (DC) or the next period (AC), at least a
    // millisecond ahead so the scheduler is never late for the first one.
    const int64_t grid = m_ac ? 2 * kHalfWaveNs : kHalfWaveNs;
    // The time since the mains origin, plus a 1 ms lead, is rounded up to the grid by ceiling
    // division. With a 10 ms grid, t0 = 0 and now = 23.5 ms: since = 24.5 ms, so the first pulse
    // falls at 30 ms.
    const int64_t since = now + 1'000'000 - m_mainsT0Ns;
    m_firstPulseNs = m_mainsT0Ns + (since + grid - 1) / grid * grid;
    m_nextPulseNs = m_firstPulseNs;
    m_singleEndNs = kNone;
    m_cv.notify_all();
}

void Station::stopMeasuring(int64_t now)
{
    // The stop value is recorded only when a measurement actually ends. A stop while idle keeps
    // the previous stop value.
    if (m_measuring) {
        advanceVariac(now);
        m_stopVariac = m_variac;
    }
    m_measuring = false;
    m_nextPulseNs = kNone;
    m_singleEndNs = kNone;
    m_cv.notify_all();
}

void Station::advanceVariac(int64_t now)
{
    // For example, setpoint 250 gives a target of 0.25 of the voltage range.
    const double target = m_setpoint / 1000.0;
    // A slew of 0 makes the variac jump straight to the target.
    if (m_slewPerSecond <= 0) {
        m_variac = target;
    } else if (now > m_variacNs) {
        // With the default 0.2 per second and 500 ms elapsed, the step is 0.1, so the variac moves
        // from 0 to 0.1 towards a target of 0.25. The min and max stop it from overshooting the
        // target.
        const double step = m_slewPerSecond * double(now - m_variacNs) * 1e-9;
        m_variac = m_variac < target ? std::min(target, m_variac + step)
                                     : std::max(target, m_variac - step);
    }
    // The timestamp never moves backwards, so an older "now" cannot make the next step count the
    // same time twice.
    m_variacNs = std::max(m_variacNs, now);
}

int64_t Station::pulseSpacingNs() const
{
    // Pulses are spaced by whole half-waves on DC and whole periods on AC. With ratePeriods 3 on
    // AC, the spacing is 6 half-waves.
    return (m_ac ? 2 : 1) * kHalfWaveNs * ratePeriods(m_rate);
}

void Station::injectError(int code)
{
    std::lock_guard lock(m_mutex);
    // The code stays in force until clearFaults. While idle it only makes later "O" commands fail;
    // while measuring it stops the measurement and announces ZE plus the code unsolicited.
    m_errorCode = code;
    if (m_measuring) {
        stopMeasuring(monotonicNs());
        pushUnsolicited("ZE" + std::to_string(code));
    }
}

void Station::setNoTrigger(bool on)
{
    std::lock_guard lock(m_mutex);
    m_noTrigger = on;
}

void Station::setSplitAnswers(bool on)
{
    std::lock_guard lock(m_mutex);
    m_split = on;
}

bool Station::splitAnswers() const
{
    std::lock_guard lock(m_mutex);
    return m_split;
}

void Station::clearFaults()
{
    std::lock_guard lock(m_mutex);
    // Clearing the faults does not restart a measurement that an injected error stopped.
    m_errorCode = 0;
    m_noTrigger = false;
    m_split = false;
}

bool Station::configureElement(int index, const std::string &kind, const std::string &params,
                               std::string &error)
{
    // Index 0 stands for no element and cannot be configured.
    if (index < 1 || index >= kElementCount) {
        error = "element must be 1..5 (1+, 1-, 2+, 2-, ~)";
        return false;
    }
    ElementModel m;
    // The parameters are parsed into a local model before the lock is taken, so a failed parse
    // leaves the old model in place.
    if (!sim::configureElement(m, kind, params, error)) return false;
    std::lock_guard lock(m_mutex);
    m_elements[size_t(index)] = m;
    return true;
}

bool Station::setSlew(double percentPerSecond)
{
    // The negated comparison also rejects NaN. The variac is advanced first so the time already
    // elapsed uses the old rate. For example, 20 %/s is stored as 0.2 per second.
    if (!(percentPerSecond >= 0) || !std::isfinite(percentPerSecond)) return false;
    std::lock_guard lock(m_mutex);
    advanceVariac(monotonicNs());
    m_slewPerSecond = percentPerSecond / 100.0;
    return true;
}

bool Station::setNoise(double fraction)
{
    // NaN fails this comparison too. Only 0 to 0.1 is accepted.
    if (!(fraction >= 0 && fraction <= 0.1)) return false;
    std::lock_guard lock(m_mutex);
    m_noise = fraction;
    return true;
}

Station::UnitView Station::unitView()
{
    std::lock_guard lock(m_mutex);
    return {m_currentRange, m_voltageRange, m_rate, m_element, m_setpoint, m_measuring};
}

std::string Station::statusMembers()
{
    std::lock_guard lock(m_mutex);
    advanceVariac(monotonicNs());
    // The table is indexed by the error code, and only codes 1 to 6 reach it.
    static const char *const errorNames[7] = {"", "safety", "current", "", "comm", "", "variac"};
    std::string faults;
    auto addFault = [&](const char *name) {
        faults += std::string(faults.empty() ? "" : ",") + "\"" + name + "\"";
    };
    if (m_errorCode > 0 && m_errorCode < 7) addFault(errorNames[m_errorCode]);
    if (m_noTrigger) addFault("notrigger");
    if (m_split) addFault("split");
    // The scope counts as armed while armedSeq is nonzero; ScpStart sets it and ScpStop clears it
    // to 0. The result is false before setScope gives a block.
    const bool armed = m_shm && m_shm->armedSeq.load(std::memory_order_acquire) != 0;
    // kNone is written as JSON null.
    auto ns = [](int64_t v) { return v == kNone ? std::string("null") : std::to_string(v); };
    return "\"measuring\":" + std::string(m_measuring ? "true" : "false") +
           ",\"setpoint\":" + std::to_string(m_setpoint) +
           ",\"voltage_range\":" + std::to_string(m_voltageRange) +
           ",\"current_range\":" + std::to_string(m_currentRange) +
           ",\"rate\":" + std::to_string(m_rate) + ",\"element\":" + std::to_string(m_element) +
           ",\"peak_volts\":" + jsonDouble(m_variac * fullScaleVolts()) +
           ",\"stop_peak_volts\":" + jsonDouble(m_stopVariac * fullScaleVolts()) +
           ",\"target_volts\":" + jsonDouble(m_setpoint / 1000.0 * fullScaleVolts()) +
           ",\"slew_percent_per_s\":" + jsonDouble(m_slewPerSecond * 100) +
           ",\"noise\":" + jsonDouble(m_noise) + ",\"pulses\":" + std::to_string(m_pulses) +
           ",\"triggers\":" + std::to_string(m_triggers) +
           ",\"records\":" + std::to_string(m_records) +
           ",\"armed\":" + (armed ? "true" : "false") + ",\"faults\":[" + faults + "]" +
           ",\"seed\":" + std::to_string(m_seed) +
           ",\"mains_t0_ns\":" + std::to_string(m_mainsT0Ns) +
           ",\"first_pulse_ns\":" + ns(m_measuring ? m_firstPulseNs : kNone) +
           ",\"pulse_spacing_ns\":" + std::to_string(pulseSpacingNs()) + ",\"elements\":[" +
           [&] {
               std::string s;
               // The loop starts at 1 so the no-element slot is left out.
               for (size_t i = 1; i < m_elements.size(); ++i)
                   s += (i > 1 ? "," : "") + jsonString(m_elements[i].describe());
               return s;
           }() +
           "]";
}

} // namespace sim
