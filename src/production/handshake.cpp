/*
 * Moves the handshake through its states on START edges, the series' start and end, and time
 * ticks, and maps the state and sorting to output bits. After a Start answer the caller must call
 * seriesStarted, and tick must keep coming for Ending to return to Ready.
 */
#include "production/handshake.h"

namespace production
{

Handshake::StartAction Handshake::startInput(bool start, bool interlockClosed)
{
    const bool rising = start && !lastStart_;
    // The last START level is stored even when the edge is ignored, so a START held through a
    // series must drop and rise again.
    lastStart_ = start;
    if (!rising) return StartAction::None;
    if (state_ != State::Ready) return StartAction::IgnoredTesting;
    if (!interlockClosed) return StartAction::IgnoredInterlock;
    return StartAction::Start;
}

void Handshake::seriesStarted()
{
    state_ = State::Testing;
    sorted_ = false;
    sorting_ = {};
}

void Handshake::seriesEnded(const Sorting &s, std::int64_t nowMs)
{
    // An end outside Testing, such as a second end call, changes nothing.
    if (state_ != State::Testing) return;
    sorting_ = s;
    sorted_ = true;
    state_ = State::Ending;
    // Ended at 1000 ms with the 200 ms default, the tick returns to Ready from 1200 ms on.
    pulseEnd_ = nowMs + pulseMs_;
}

void Handshake::tick(std::int64_t nowMs)
{
    if (state_ == State::Ending && nowMs >= pulseEnd_) state_ = State::Ready;
}

OutputBits Handshake::outputs(bool interlockClosed, bool hvOn) const
{
    OutputBits b = 0;
    if (state_ == State::Ready && interlockClosed) b |= Bit(HandlerOutput::Bereit);
    if (state_ == State::Testing) b |= Bit(HandlerOutput::Busy);
    if (state_ == State::Ending) b |= Bit(HandlerOutput::Testende);
    if (sorted_) {
        b |= Bit(sorting_.pass ? HandlerOutput::Io : HandlerOutput::Nio);
        if (sorting_.bin >= 1 && sorting_.bin <= MaxBins)
            b |= Bit(HandlerOutput(int(HandlerOutput::Klasse1) + sorting_.bin - 1));
    }
    if (hvOn) b |= Bit(HandlerOutput::HvEin);
    return b;
}

} // namespace production
