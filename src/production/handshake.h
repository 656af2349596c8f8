#pragma once
// The handler's handshake, as a state machine without a clock or a line of its own: the caller
// feeds the inputs read from the I/O module, the series' start and end and the time, and reads
// back what to do and which outputs to set.
//
//   Ready --START rises--> (the caller asks the start gate) --series runs--> Testing
//   Testing --series ends--> verdict lines set, TESTENDE on --pulse over--> Ready
//
// A START that rises while a series runs, during the end-of-test pulse or with the interlock
// open is ignored (the caller logs it). The verdict lines stay until the next series starts.
#include "production/bins.h"

#include <cstdint>

namespace production
{

enum class HandlerOutput {
    Bereit,
    Busy,
    Testende,
    Io,
    Nio,
    Klasse1,
    Klasse2,
    Klasse3,
    Klasse4,
    HvEin,
};
inline constexpr int HandlerOutputCount = 10;

// One bit per HandlerOutput.
using OutputBits = std::uint16_t;
inline constexpr OutputBits Bit(HandlerOutput o)
{
    return OutputBits(1u << unsigned(o));
}

class Handshake
{
public:
    enum class State { Ready, Testing, Ending };
    enum class StartAction { None, Start, IgnoredTesting, IgnoredInterlock };

    explicit Handshake(int testEndPulseMs = 200) : pulseMs_(testEndPulseMs) {}

    // The START input as read now; says what its edge asks for. `interlockClosed` is false also
    // while the module cannot be read.
    StartAction startInput(bool start, bool interlockClosed);
    void seriesStarted();
    // The series ended, sorted as given; TESTENDE goes on until `nowMs` + the pulse.
    void seriesEnded(const Sorting &s, std::int64_t nowMs);
    // Ends the pulse once its time has come.
    void tick(std::int64_t nowMs);

    State state() const { return state_; }
    // The outputs for this state; `interlockClosed` and `hvOn` (the unit's high voltage)
    // as now.
    OutputBits outputs(bool interlockClosed, bool hvOn) const;
    // When the pulse ends (meaningful in Ending).
    std::int64_t pulseEndMs() const { return pulseEnd_; }

private:
    int pulseMs_;
    State state_ = State::Ready;
    bool lastStart_ = false;
    Sorting sorting_;
    bool sorted_ = false; // verdict lines set since the last start
    std::int64_t pulseEnd_ = 0;
};

} // namespace production
