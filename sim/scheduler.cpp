// The pulse scheduler: applies the HV pulses on the mains schedule, triggers the armed scope at
// each applied pulse, writes the record into the shared block and raises data-ready when the
// record's time has passed. Runs on its own thread with absolute monotonic deadlines.
#include "station.h"

#include "scopemath.h"
#include "waveform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>

namespace sim
{

namespace
{

std::chrono::steady_clock::time_point toTimePoint(int64_t ns)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

// Precise wake-ups: no timer slack, and a real-time priority where the system grants one.
void tuneSchedulerThread()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param p{};
    p.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p); // refused without rights: fine
}

} // namespace

void Station::requestQuit()
{
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_cv.notify_all();
}

int64_t Station::nextDueLocked() const
{
    int64_t due = m_pendingReadyNs;
    if (m_measuring) due = std::min({due, m_nextPulseNs, m_singleEndNs});
    return due;
}

void Station::runScheduler()
{
    static_assert(std::is_same_v<std::chrono::steady_clock::duration, std::chrono::nanoseconds>);
    tuneSchedulerThread();
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        const int64_t due = nextDueLocked();
        if (due == kNone) {
            m_cv.wait(lock);
            continue;
        }
        int64_t now = monotonicNs();
        if (now < due) {
            m_cv.wait_until(lock, toTimePoint(due));
            continue; // the state may have changed meanwhile
        }
        if (m_pendingReadyNs <= now) finishRecordLocked(now);
        if (m_measuring && m_singleEndNs <= now) {
            stopMeasuring(now);
            pushUnsolicited("Z0");
        }
        if (m_measuring && m_nextPulseNs <= now) applyPulseLocked(lock, now);
    }
}

void Station::finishRecordLocked(int64_t now)
{
    const uint64_t seq = m_pendingSeq;
    m_pendingReadyNs = kNone;
    m_pendingSeq = 0;
    // Re-armed or stopped meanwhile: this record is nobody's any more.
    if (!m_shm || m_shm->armedSeq.load(std::memory_order_acquire) != seq) return;
    m_shm->readyNs.store(now, std::memory_order_relaxed);
    m_shm->recordsMade.fetch_add(1, std::memory_order_relaxed);
    m_shm->readySeq.store(seq, std::memory_order_release);
    ++m_records;
    m_log.add(now, "record", std::to_string(m_records));
}

void Station::applyPulseLocked(std::unique_lock<std::mutex> &lock, int64_t now)
{
    const int64_t tp = m_nextPulseNs;
    const int64_t pulseNs = m_ac ? 2 * kHalfWaveNs : kHalfWaveNs;
    const bool single = m_rate == kRateSingle;
    ++m_pulses;
    advanceVariac(tp);
    const ElementModel element = m_elements[size_t(m_element)];
    const double peak = m_variac * fullScaleVolts();

    int64_t stopNs = std::numeric_limits<int64_t>::max();
    if (single) {
        // One pulse; the unit reports the end once it has died away and been captured.
        stopNs = tp + pulseNs;
        m_nextPulseNs = kNone;
        m_singleEndNs = tp + pulseNs + 100'000'000;
    } else {
        m_nextPulseNs = tp + pulseSpacingNs();
        while (m_nextPulseNs <= now) // a stalled scheduler skips the pulses it missed
            m_nextPulseNs += pulseSpacingNs();
    }
    if (pulsePeakCurrent(element, peak, m_ac) > 1.2 * fullScaleAmperes()) {
        stopNs = tp + pulseNs;
        stopMeasuring(now);
        pushUnsolicited("ZE2");
    }

    if (!m_shm || m_noTrigger) return;
    const uint64_t seq = m_shm->armedSeq.load(std::memory_order_acquire);
    const ScopeConfig &cfg = m_shm->config;
    if (seq == 0 || seq == m_lastTriggeredSeq ||
        cfg.triggerEnabled.load(std::memory_order_relaxed) == 0)
        return;

    RecordRequest req;
    req.triggerNs = tp;
    req.sampleFrequency = cfg.sampleFrequency.load(std::memory_order_relaxed);
    req.length =
        std::clamp<uint64_t>(cfg.recordLength.load(std::memory_order_relaxed), 1, kMaxRecordLength);
    req.preSampleRatio = std::clamp(cfg.preSampleRatio.load(std::memory_order_relaxed), 0.0, 1.0);
    for (int ch = 0; ch < 2; ++ch) {
        req.scopeRange[ch] = cfg.range[ch].load(std::memory_order_relaxed);
        req.coupling[ch] = cfg.coupling[ch].load(std::memory_order_relaxed);
    }
    req.resolution = cfg.resolution.load(std::memory_order_relaxed);
    req.ac = m_ac;
    req.firstPulseNs = m_firstPulseNs;
    req.periods = ratePeriods(m_rate);
    req.single = single;
    req.stopNs = stopNs;
    req.peakAtTrigger = peak;
    req.targetPeak = m_setpoint / 1000.0 * fullScaleVolts();
    req.slewVoltsPerSecond = m_slewPerSecond * fullScaleVolts();
    req.voltageFullScale = fullScaleVolts();
    req.currentFullScale = fullScaleAmperes();
    req.element = element;
    req.noiseFraction = m_noise;
    req.noiseSeed = m_seed * 0x9E3779B97F4A7C15ull + m_triggers;

    m_lastTriggeredSeq = seq;
    ++m_triggers;
    const int64_t firedNs = monotonicNs();
    m_shm->scheduledNs.store(tp, std::memory_order_relaxed);
    m_shm->triggerNs.store(firedNs, std::memory_order_relaxed);
    m_shm->triggeredSeq.store(seq, std::memory_order_release);
    m_log.add(firedNs, "trigger", std::to_string(tp));

    RecordSlot &slot = m_shm->slots[seq % 2];
    const double pre = std::floor(req.preSampleRatio * double(req.length));
    const int64_t readyNs =
        tp + int64_t(std::llround((double(req.length) - pre) / req.sampleFrequency * 1e9));

    // Samples are written without the lock so commands are answered meanwhile.
    lock.unlock();
    generateRecord(req, slot.data[0], slot.data[1]);
    slot.length.store(req.length, std::memory_order_relaxed);
    slot.resolution.store(scope::resolutionAtOrAbove(req.resolution), std::memory_order_relaxed);
    slot.seq.store(seq, std::memory_order_release);
    lock.lock();

    m_pendingSeq = seq;
    m_pendingReadyNs = readyNs;
}

} // namespace sim
