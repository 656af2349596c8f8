// libtiepie.so: the scope calls (see libtiepie.cpp).
#include "tiepiestate.h"

#include "scopemath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tiepie;

extern "C" {

uint32_t ScpSetMeasureMode(TpHandle h, uint32_t mode)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    // Every call locks the shared library state first. An invalid handle makes it return 0.
    if (!scopeFor(h)) return 0;
    // Only measure modes 1 and 2 are accepted. Any other value sets InvalidValue and returns the
    // mode already in effect.
    if (mode == 1 || mode == 2)
        st.settings.measureMode = mode;
    else
        setStatus(kTpStatusInvalidValue);
    return st.settings.measureMode;
}

double ScpGetSampleFrequencyMax(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return scopeFor(h) ? sim::scope::kClockHz : 0.0;
}

uint64_t ScpGetRecordLengthMax(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return scopeFor(h) ? sim::scope::kRecordLengthMax : 0;
}

uint16_t DevTrGetInputIndexById(TpHandle h, uint32_t id)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    // 0xFFFF is the "no input" answer. Only the EXT1 trigger input exists, at index 0.
    if (!scopeFor(h)) return 0xFFFF;
    if (id != kTpTriggerInputExt1) {
        setStatus(kTpStatusInvalidTriggerInput);
        return 0xFFFF;
    }
    return 0;
}

TpBool DevTrInSetEnabled(TpHandle h, uint16_t input, TpBool enable)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    if (input != 0) {
        setStatus(kTpStatusInvalidTriggerInput);
        return 0;
    }
    st.settings.triggerEnabled = enable != 0;
    return st.settings.triggerEnabled ? 1 : 0;
}

uint64_t DevTrInSetKind(TpHandle h, uint16_t input, uint64_t kind)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    if (input != 0) {
        setStatus(kTpStatusInvalidTriggerInput);
        return 0;
    }
    // One bit per kind (rising, falling, either, ...); several bits or none are not a kind.
    if (kind == 0 || (kind & (kind - 1)) != 0 || kind > 0x80)
        setStatus(kTpStatusInvalidValue);
    else
        st.settings.triggerKind = kind;
    return st.settings.triggerKind;
}

TpBool ScpChSetEnabled(TpHandle h, uint16_t ch, TpBool enable)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!channelFor(h, ch)) return 0;
    // channelFor is checked before ch is used as an index. The result echoes the request.
    st.settings.channelEnabled[ch] = enable != 0;
    return enable ? 1 : 0;
}

TpBool ScpChTrSetEnabled(TpHandle h, uint16_t ch, TpBool enable)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!channelFor(h, ch)) return 0;
    st.settings.channelTrigger[ch] = enable != 0;
    return enable ? 1 : 0;
}

TpBool ScpChSetAutoRanging(TpHandle h, uint16_t ch, TpBool enable)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!channelFor(h, ch)) return 0;
    // The simulated inputs keep the range they are given.
    if (enable) setStatus(kTpStatusNotSupported);
    return 0;
}

double ScpChSetRange(TpHandle h, uint16_t ch, double range)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!channelFor(h, ch)) return 0;
    const double r = sim::scope::rangeAtOrAbove(range);
    // The range chosen by rangeAtOrAbove is stored and returned. Zero, negative, NaN or above the
    // largest range sets ValueClipped; any other change of value sets ValueModified.
    if (!(range > 0) || range > sim::scope::kRanges.back())
        setStatus(kTpStatusValueClipped);
    else if (r != range)
        setStatus(kTpStatusValueModified);
    st.settings.range[ch] = r;
    return r;
}

uint64_t ScpChSetCoupling(TpHandle h, uint16_t ch, uint64_t coupling)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!channelFor(h, ch)) return 0;
    // Only DC volt and AC volt coupling are accepted. Anything else leaves the old coupling and
    // sets InvalidValue.
    if (coupling == sim::scope::kCouplingDcVolt || coupling == sim::scope::kCouplingAcVolt)
        st.settings.coupling[ch] = coupling;
    else
        setStatus(kTpStatusInvalidValue);
    return st.settings.coupling[ch];
}

double ScpSetTriggerTimeOut(TpHandle h, double timeout)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    // Any negative timeout is stored as -1, so -0.5 becomes -1.
    st.settings.triggerTimeout = timeout < 0 ? -1.0 : timeout;
    return st.settings.triggerTimeout;
}

uint8_t ScpSetResolution(TpHandle h, uint8_t bits)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    const uint8_t r = sim::scope::resolutionAtOrAbove(bits);
    // A resolution of 0, or one above the highest, sets ValueClipped.
    if (bits > sim::scope::kResolutions.back() || bits == 0)
        setStatus(kTpStatusValueClipped);
    else if (r != bits)
        setStatus(kTpStatusValueModified);
    st.settings.resolution = r;
    return r;
}

double ScpVerifySampleFrequency(TpHandle h, double frequency)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    int32_t status = kTpStatusSuccess;
    // verifyFrequency reports its status through the out parameter. The Verify call only reports
    // the frequency, while ScpSetSampleFrequency also stores it.
    const double f = verifyFrequency(frequency, status);
    setStatus(status);
    return f;
}

double ScpSetSampleFrequency(TpHandle h, double frequency)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    int32_t status = kTpStatusSuccess;
    st.settings.sampleFrequency = verifyFrequency(frequency, status);
    setStatus(status);
    return st.settings.sampleFrequency;
}

double ScpGetSampleFrequency(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return scopeFor(h) ? st.settings.sampleFrequency : 0.0;
}

uint64_t ScpSetRecordLength(TpHandle h, uint64_t length)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    // A length of 0 becomes 1, and anything above the maximum becomes the maximum, both with
    // ValueClipped.
    const uint64_t n = std::clamp<uint64_t>(length, 1, sim::scope::kRecordLengthMax);
    if (n != length) setStatus(kTpStatusValueClipped);
    st.settings.recordLength = n;
    return n;
}

double ScpSetPreSampleRatio(TpHandle h, double ratio)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    // A value above 1 is taken as a percentage, which is what station setups hand over.
    double r = ratio;
    // For example, 25 becomes 0.25 with ValueModified.
    if (r > 1) {
        r /= 100;
        setStatus(kTpStatusValueModified);
    }
    // Negative values and NaN end as 0, and values still above 1 end as 1, with ValueClipped.
    if (!(r >= 0) || r > 1) {
        r = std::clamp(std::isnan(r) ? 0.0 : r, 0.0, 1.0);
        setStatus(kTpStatusValueClipped);
    }
    st.settings.preSampleRatio = r;
    return r;
}

uint64_t ScpGetRecordLength(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return scopeFor(h) ? st.settings.recordLength : 0;
}

TpBool ScpStart(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    // The settings are written before the release store of armedSeq, so the station sees them
    // complete once it sees the arming. The sequence number comes from the shared counter plus
    // one, so it is never 0, the value that means disarmed.
    writeConfig(*st.shm, st.settings);
    st.seq = st.shm->seqCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    st.shm->armedSeq.store(st.seq, std::memory_order_release);
    st.running = true;
    return 1;
}

TpBool ScpStop(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    uint64_t expected = st.seq;
    // armedSeq is cleared only if it still holds this arming's number, so an arming made later is
    // left in place.
    st.shm->armedSeq.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    st.running = false;
    return 1;
}

TpBool ScpIsRunning(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return scopeFor(h) && st.running ? 1 : 0;
}

TpBool ScpIsTriggered(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h) || !st.running) return 0;
    // Only the current arming's number counts, so a trigger left over from an earlier arming is
    // ignored.
    return st.shm->triggeredSeq.load(std::memory_order_acquire) == st.seq ? 1 : 0;
}

TpBool ScpIsDataReady(TpHandle h)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h) || !st.running) return 0;
    return st.shm->readySeq.load(std::memory_order_acquire) == st.seq ? 1 : 0;
}

uint64_t ScpGetDataRaw2Ch(TpHandle h, uint16_t *buffer0, uint16_t *buffer1, uint64_t start,
                          uint64_t count)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!scopeFor(h)) return 0;
    const uint64_t seq = st.seq;
    // Records alternate between two slots by sequence parity, so sequence 7 reads slot 1. Both
    // readySeq and the slot's own number must match the arming, or NotAvailable is returned.
    const sim::RecordSlot &slot = st.shm->slots[seq % 2];
    if (seq == 0 || st.shm->readySeq.load(std::memory_order_acquire) != seq ||
        slot.seq.load(std::memory_order_acquire) != seq) {
        setStatus(kTpStatusNotAvailable);
        return 0;
    }
    const uint64_t length = slot.length.load(std::memory_order_relaxed);
    if (start >= length) {
        setStatus(kTpStatusInvalidValue);
        return 0;
    }
    // With length 1000, start 900 and count 200, 100 samples are copied and ValueClipped is set. A
    // null buffer skips that channel.
    const uint64_t n = std::min(count, length - start);
    if (buffer0) std::memcpy(buffer0, slot.data[0] + start, n * sizeof(uint16_t));
    if (buffer1) std::memcpy(buffer1, slot.data[1] + start, n * sizeof(uint16_t));
    if (n < count) setStatus(kTpStatusValueClipped);
    return n;
}

int64_t ScpChGetDataRawValueMin(TpHandle h, uint16_t ch)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    // The raw limits follow the resolution currently set.
    return channelFor(h, ch) ? sim::scope::rawMin(st.settings.resolution) : 0;
}

int64_t ScpChGetDataRawValueZero(TpHandle h, uint16_t ch)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return channelFor(h, ch) ? sim::scope::rawZero(st.settings.resolution) : 0;
}

int64_t ScpChGetDataRawValueMax(TpHandle h, uint16_t ch)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return channelFor(h, ch) ? sim::scope::rawMax(st.settings.resolution) : 0;
}

TpBool ScpChIsRangeMaxReachable(TpHandle h, uint16_t ch)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    // channelFor is called only for its check; the answer is always 0.
    channelFor(h, ch);
    return 0;
}

uint64_t ScpChGetCoupling(TpHandle h, uint16_t ch)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return channelFor(h, ch) ? st.settings.coupling[ch] : 0;
}

double ScpChGetRange(TpHandle h, uint16_t ch)
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    return channelFor(h, ch) ? st.settings.range[ch] : 0.0;
}

} // extern "C"
