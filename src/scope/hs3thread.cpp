/*
 * Runs the acquisition thread in one of two modes. In live mode it polls the oscilloscope: it arms
 * it for a running series, processes each triggered record and stops it when the series ends or no
 * trigger arrives. In replay mode it plays archived records at a chosen pace or step by step. All
 * pauses go through waitMutex_ and waitCv_. end_ and cancel_ are set under that mutex, so a wait
 * that is about to sleep cannot miss them. The RealtimeKit request runs on a helper thread that
 * the live loop joins before it ends.
 */
#include "scope/hs3thread.h"

#include "archive/h5archive.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "runtime/environment.h"
#include "runtime/strings.h"
#include "scope/compensationstep.h"
#include "scope/libtiepie.h"
#include "scope/realtimekit.h"
#include "scope/scopesettings.h"
#include "scope/scopesetup.h"
#include "scope/scopetiming.h"
#include "scope/tfoadc.h"
#include "scope/threadpriority.h"
#include "settings/programsettings.h"

#include <chrono>
#include <unistd.h>

namespace scope
{
namespace
{

constexpr auto acq = std::memory_order_acquire;
constexpr auto rel = std::memory_order_release;

constexpr std::uint16_t Ch0 = 0; // voltage
constexpr std::uint16_t Ch1 = 1; // current
constexpr std::int64_t PollPauseUs = 100;
// 30 s armed without a trigger makes the loop send "X" and stop the unit.
constexpr double NoTriggerLimitMs = 30000;
// After that stop, the thread waits 100 ms before the next pass.
constexpr std::int64_t StopSettleUs = 100000;
// A bus that does not answer within this long counts as a refusal.
constexpr int RealtimeKitTimeoutMs = 5000;

bool debugTrace()
{
    return runtime::env().DebugModus;
}

// Reads the channel's lowest, zero and highest raw codes, whether the top of the range is
// reachable, its range and its coupling. MakeChannelCalibration derives the scale from these.
ChannelCalibration readCalibration(LibTiePie &lib, TpHandle h, std::uint16_t ch)
{
    const std::int64_t bottom = lib.ScpChGetDataRawValueMin(h, ch);
    const std::int64_t zero = lib.ScpChGetDataRawValueZero(h, ch);
    const std::int64_t top = lib.ScpChGetDataRawValueMax(h, ch);
    const bool reachable = lib.ScpChIsRangeMaxReachable(h, ch) != 0;
    const double range = lib.ScpChGetRange(h, ch);
    const std::uint64_t coupling = lib.ScpChGetCoupling(h, ch);
    return MakeChannelCalibration(bottom, zero, top, reachable, range, coupling);
}

} // namespace

// Both raw buffers are sized to RecordLengthCap here, so no record ever reallocates them.
THS3Thread::THS3Thread(QObject *parent)
    : QThread(parent), rawU_(size_t(RecordLengthCap), 0), rawI_(size_t(RecordLengthCap), 0)
{
    setObjectName(QStringLiteral("HS3Thread")); // the thread's name for debuggers
}

THS3Thread::~THS3Thread()
{
    // The thread is ended and joined before its members are destroyed.
    requestEnd();
    wait();
    // QThread::wait synchronises inside Qt, where ThreadSanitizer cannot see it; this load
    // pairs with the store at the end of run().
    (void)ran_.load(acq);
}

bool THS3Thread::endRequested() const
{
    // The program-wide ending also counts, so the thread stops even without its own request.
    return end_.load(acq) || runtime::ProgramEnding.load(acq);
}

void THS3Thread::requestEnd()
{
    requestInterruption();
    {
        // end_ is stored under the mutex, so a timedWait that has checked its predicate but not
        // yet slept still receives the notify.
        std::lock_guard lock(waitMutex_);
        end_.store(true, rel);
    }
    waitCv_.notify_all();
    core::acquisitionWake().notify();
}

void THS3Thread::cancelPause()
{
    {
        std::lock_guard lock(waitMutex_);
        // Without a running pause nothing is set. A cancel_ left set would end the next pause at
        // once.
        if (!pause_.load(acq)) return;
        cancel_ = true;
    }
    waitCv_.notify_all();
}

void THS3Thread::busyWaitMicroseconds(std::int64_t us) const
{
    const std::int64_t start = runtime::Ticks();
    // The span is in ticks, with ticks per µs = TicksPerMs/1000. Example: 100 µs at 1e6 ticks per
    // ms is 100000 ticks.
    const std::int64_t span = us * (runtime::TicksPerMs / 1000);
    while (runtime::Ticks() - start <= span) {
        // Relaxed order is enough here: the spin only needs to see the flag eventually, not any
        // data published with it.
        if (end_.load(std::memory_order_relaxed)) return;
    }
}

void THS3Thread::PauseMicroseconds(std::int64_t us)
{
    if (settings::programSettings().Sleep_or_Waitmues.load() == 1 && !realtime()) {
        busyWaitMicroseconds(us);
        return;
    }
    timedWait(us);
}

void THS3Thread::timedWait(std::int64_t us)
{
    std::unique_lock lock(waitMutex_);
    pause_.store(true, rel);
    waitCv_.wait_for(lock, std::chrono::microseconds(us),
                     [this] { return cancel_ || end_.load(acq); });
    // Each cancel ends one pause only, because the flag is cleared before the lock is released.
    cancel_ = false;
    pause_.store(false, rel);
}

void THS3Thread::noteArmed()
{
    const ScopeSettings &s = scopeSettings();
    armedFrequency_ = s.AppliedFrequency;
    armedLength_ = s.AppliedLength;
}

// The scope is armed only for a running series that no limit has stopped: an armed scope
// outside a series would only capture records that nobody may see.
bool THS3Thread::mayArm() const
{
    return core::Beimmessen.load(acq) && !core::LimitStop.load(acq);
}

// Sleeps until a series may start (or the thread is to end): no polling while nothing runs.
void THS3Thread::waitForSeries()
{
    core::AcquisitionWake &wake = core::acquisitionWake();
    for (;;) {
        // The generation is taken before the conditions are checked and is handed to waitChanged,
        // so a change made between the check and the wait is tied to this generation.
        const std::uint64_t seen = wake.generation();
        if (mayArm() || endRequested()) return;
        wake.waitChanged(seen, [this] { return endRequested(); });
    }
}

void THS3Thread::run()
{
    if (replay_)
        runReplay();
    else
        runRecords();
    // This release store pairs with the destructor's acquire load.
    ran_.store(true, rel);
}

void THS3Thread::runRecords()
{
    // Without a ready scope, the thread returns without touching HS3ThreadEnded.
    if (!core::ScopeReady.load(acq)) return;
    core::HS3ThreadEnded.store(false, rel);
    const settings::ProgramSettings &ps = settings::programSettings();
    // The cast through quint32 keeps a negative setting from sign-extending into the upper 32 bits
    // of the mask.
    ApplyThreadAffinity(quint64(quint32(ps.ScanAffinity.load())));
    applyPriority();

    LibTiePie &lib = libTiePie();
    const TpHandle h = scopeSettings().ScopeHandle;

    StartScope();
    noteArmed();
    // t0_ starts the no-trigger clock for the record just armed.
    t0_ = runtime::Ticks();
    calibrationPending_ = true;

    while (!isInterruptionRequested() && !endRequested()) {
        passes_.fetch_add(1, std::memory_order_relaxed);
        bool violation = false;
        // Each pass is in one of three states: running and triggered, running and waiting for a
        // trigger, or stopped.
        if (lib.ScpIsRunning(h)) {
            if (lib.ScpIsTriggered(h)) {
                core::LogTraffic(QStringLiteral(" ISTriggered"));
                if (lib.ScpIsDataReady(h) && !core::LimitStop.load(acq)) {
                    processRecord(violation);
                    PauseMicroseconds(ps.Delayafterscan.load());
                }
                // Every triggered pass pauses here, whether or not data was ready.
                PauseMicroseconds(PollPauseUs);
            } else if (!mayArm()) {
                // Armed, but the series is over (or was never started): nothing will come.
                lib.ScpStop(h);
                core::LogTraffic(QStringLiteral(" Stop HS3"));
                // continue skips the trailing poll pause, so the next pass finds the scope stopped
                // and sleeps in waitForSeries at once.
                continue;
            } else {
                const std::int64_t t = runtime::Ticks();
                PauseMicroseconds(PollPauseUs);
                // t is read before the pause, so the pause is not counted. Example: armed at t0_,
                // and 30001 ms later the unit is stopped.
                if (double(t - t0_) / double(runtime::TicksPerMs) > NoTriggerLimitMs) {
                    // Armed for too long without a trigger: the unit is stopped as well.
                    core::SendCommand(QStringLiteral("X"));
                    lib.ScpStop(h);
                    core::LogTraffic(QStringLiteral(" Stop HS3"));
                    // A real-time thread takes a timed wait here instead of spinning, as
                    // PauseMicroseconds does.
                    if (realtime())
                        timedWait(StopSettleUs);
                    else
                        busyWaitMicroseconds(StopSettleUs);
                }
            }
        } else {
            waitForSeries();
            if (endRequested()) break;
            {
                SetScopeTiming();
                lib.ScpStart(h);
                noteArmed();
                core::LogTraffic(QStringLiteral(" Start HS3"));
                // Re-arming restarts the no-trigger clock.
                t0_ = runtime::Ticks();
                core::ScopeSetupChanged.store(false, rel);
            }
        }
        PauseMicroseconds(PollPauseUs);
    }

    lib.ScpStop(h);
    // A joinable std::thread must be joined before it is destroyed, and the helper writes this
    // object's atomics.
    if (realtimeKitRequest_.joinable()) realtimeKitRequest_.join();
    core::NewData.store(false, rel);
    // HS3ThreadEnded is set last, after the scope is stopped and NewData is cleared.
    core::HS3ThreadEnded.store(true, rel);
}

// Level 6 asks for SCHED_FIFO (root) and otherwise takes the strongest nice value allowed at
// once; a normal user then asks RealtimeKit on a helper thread, so the bus never delays the
// records.
void THS3Thread::applyPriority()
{
    // tid_ is stored first, because askRealtimeKit hands it to the bus request.
    tid_.store(pid_t(::gettid()), rel);
    const int level = settings::programSettings().ScanPriority.load();
    const PriorityResult r = ApplyThreadPriority(level);
    if (r.kind == PriorityApplied::RealtimeFifo) {
        realtime_.store(true, rel);
        scheduling_.store(Scheduling::Fifo, rel);
        return;
    }
    if (level == 6)
        askRealtimeKit();
    else
        scheduling_.store(Scheduling::Normal, rel);
}

void THS3Thread::askRealtimeKit()
{
    // Timed pauses from now on: the grant may change this thread's policy at any moment.
    realtime_.store(true, rel);
    scheduling_.store(Scheduling::Asking, rel);
    const pid_t tid = tid_.load(acq);
    realtimeKitRequest_ = std::thread([this, tid] {
        const RealtimeKitGrant g = RequestRealtimeKit(tid, RealtimeKitTimeoutMs);
        // On a refusal, pauses may spin again under the nice value.
        if (!g.granted()) realtime_.store(false, rel); // the nice value stays
        scheduling_.store(g.granted() ? Scheduling::RealtimeKit : Scheduling::Normal, rel);
    });
}

void THS3Thread::calibrate()
{
    LibTiePie &lib = libTiePie();
    ScopeSettings &s = scopeSettings();
    const TpHandle h = s.ScopeHandle;
    calU_ = readCalibration(lib, h, Ch0);
    calI_ = readCalibration(lib, h, Ch1);
    // The voltage channel's zero code goes to Offset_Ch2 and the current channel's to Offset_Ch1.
    s.Offset_Ch2 = qint32(calU_.zero);
    s.Offset_Ch1 = qint32(calI_.zero);
    if (debugTrace()) {
        ScopeLog(
            QStringLiteral("RAW1 : %1 %2 %3").arg(calI_.bottom).arg(s.Offset_Ch1).arg(calI_.top));
        ScopeLog(
            QStringLiteral("RAW0 : %1 %2 %3").arg(calU_.bottom).arg(s.Offset_Ch2).arg(calU_.top));
        ScopeLog(QStringLiteral("Res1 : ") + runtime::FloatToStrDec(calI_.voltsPerCode, 8) +
                 QStringLiteral(" FR1 :") + runtime::FloatToStrDec(calI_.span, 2));
        ScopeLog(QStringLiteral("Res0 : ") + runtime::FloatToStrDec(calU_.voltsPerCode, 8) +
                 QStringLiteral(" FR0 :") + runtime::FloatToStrDec(calU_.span, 2));
    }
    calibrationPending_ = false;
}

void THS3Thread::setReplay(std::shared_ptr<const archive::ArchiveFile> file,
                           std::shared_ptr<ReplayControl> control)
{
    replay_ = std::move(file);
    replayControl_ = std::move(control);
}

void THS3Thread::replayStep()
{
    if (!replayControl_) return;
    {
        std::lock_guard lock(waitMutex_);
        // The step is counted under the mutex, so replayWait cannot check its predicate and then
        // miss this notify.
        replayControl_->steps.fetch_add(1, rel);
    }
    waitCv_.notify_all();
}

// Until the record `offsetNs` after the first is due at the chosen pace (or stepped to);
// false when the thread is to end.
bool THS3Thread::replayWait(std::int64_t offsetNs, std::int64_t start, quint64 &stepsTaken)
{
    ReplayControl &c = *replayControl_;
    // A speed of zero or less means stepping: the wait returns on a new step, on a positive speed
    // or on the end. Each step is consumed once.
    if (c.speed.load(acq) <= 0) {
        std::unique_lock lock(waitMutex_);
        waitCv_.wait(lock, [&] {
            return end_.load(acq) || c.steps.load(acq) > stepsTaken || c.speed.load(acq) > 0;
        });
        if (end_.load(acq)) return false;
        if (c.steps.load(acq) > stepsTaken) ++stepsTaken;
        return true;
    }
    // Ticks are nanoseconds.
    const std::int64_t due = start + std::int64_t(double(offsetNs) / c.speed.load(acq));
    while (!endRequested()) {
        const std::int64_t now = runtime::Ticks();
        if (now >= due) return true;
        // The remaining ns become µs. The +1 keeps a sub-µs remainder from giving a zero wait, and
        // the cap of 100 ms keeps the end checked regularly.
        timedWait(std::min<std::int64_t>((due - now) / 1000 + 1, 100000));
    }
    return false;
}

void THS3Thread::runReplay()
{
    core::HS3ThreadEnded.store(false, rel);
    ReplayControl &c = *replayControl_;
    const std::vector<archive::SpillRecord> &recs = replay_->records;
    // What a series start does; no unit is there to ramp or to report "measuring".
    core::LimitStop.store(false, rel);
    core::Autostart.store(false, rel);
    core::CurveLastIndex.store(-1);
    core::SeriesNumber.fetch_add(1, rel);
    core::Beimmessen.store(true, rel);
    const std::int64_t start = runtime::Ticks();
    // Offsets are measured from the first record's time. An empty archive plays nothing.
    const qint64 first = recs.empty() ? 0 : recs.front().h.timeNs;
    quint64 stepsTaken = 0;
    for (size_t k = 0; k < recs.size(); ++k) {
        const archive::SpillRecord &rec = recs[k];
        if (endRequested() || core::LimitStop.load(acq)) break;
        if (!replayWait(rec.h.timeNs - first, start, stepsTaken)) break;
        const core::ArchiveRecordHeader &h = rec.h;
        // A record whose length is out of range, or whose arrays do not match it, is skipped
        // without counting a scan.
        if (h.length < 1 || h.length > RecordLengthCap || rec.u.size() != size_t(h.length) ||
            rec.i.size() != size_t(h.length))
            continue;
        archive_.claim(h.length, rawU_.data(), rawI_.data());
        std::copy(rec.u.begin(), rec.u.end(), archive_.codesU());
        std::copy(rec.i.begin(), rec.i.end(), archive_.codesI());
        // Replayed calibration takes its codes from the header, with the remaining fields zero.
        calU_ = ChannelCalibration{h.bottomU, h.offsetU, h.topU, 0, 0};
        calI_ = ChannelCalibration{h.bottomI, h.offsetI, h.topI, 0, 0};
        core::ScanCount.fetch_add(1, std::memory_order_acq_rel);
        t0_ = runtime::Ticks();
        bool violation = false;
        // replayPosition_ marks the file position only while the record is processed, and is -1
        // otherwise.
        replayPosition_ = qint64(k);
        processCodes(
            {h.length, h.sampleFrequency, h.rangeU, h.rangeI, h.offsetU, h.offsetI, h.fU, h.fI},
            violation);
        replayPosition_ = -1;
        c.played.fetch_add(1, rel);
    }
    core::Beimmessen.store(false, rel);
    c.finished.store(true, rel);
    {
        std::unique_lock lock(waitMutex_);
        // After the last record, the thread stays alive until requestEnd sets end_. A program-wide
        // ending alone does not end this wait.
        waitCv_.wait(lock, [this] { return end_.load(acq); });
    }
    core::NewData.store(false, rel);
    core::HS3ThreadEnded.store(true, rel);
}

} // namespace scope
