#pragma once
// THS3Thread: the acquisition thread, the instrument's only user after InitScope. It polls the
// oscilloscope, converts each record, checks the limits, drives the autostart ramp, builds the
// characteristic curve and publishes the record for the display. It never waits for the UI.
#include "core/curvewindow.h"
#include "scope/archivepush.h"
#include "scope/compensation.h"
#include "scope/recordprocessing.h"
#include "scope/replay.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace archive
{
struct ArchiveFile;
}

namespace scope
{

class THS3Thread : public QThread
{
    Q_OBJECT
public:
    // Not started on construction (the "suspended" state); the raw buffers are allocated here,
    // once, at full size.
    explicit THS3Thread(QObject *parent = nullptr);
    ~THS3Thread() override;

    // Before start(): the thread plays this archive instead of asking the instrument (which it
    // never touches then); the series runs while the records play.
    void setReplay(std::shared_ptr<const archive::ArchiveFile> file,
                   std::shared_ptr<ReplayControl> control);
    // Step by step: plays the next record.
    void replayStep();

    // True while the thread waits in a timer pause.
    bool inPause() const { return pause_.load(std::memory_order_acquire); }
    // Ends a timer pause at once (the shutdown does this before its terminate request).
    void cancelPause();
    // The terminate request: the thread finishes its pass and ends; pauses end at once.
    void requestEnd();

    // Waits `us` microseconds: a busy wait on the counter with Sleep_or_Waitmues = 1, else a
    // timed wait that cancelPause and requestEnd cut short. A thread under a real-time policy
    // never spins: the kernel throttles a real-time thread that keeps its processor (50 ms of
    // every second by default) and starves everything else on that processor meanwhile, while
    // its timed wait ends within microseconds anyway. Acquisition thread only.
    void PauseMicroseconds(std::int64_t us);

    // Passes of the thread's loop so far: a thread that waits for a series makes none.
    std::uint64_t passes() const { return passes_.load(std::memory_order_relaxed); }

    // How the thread is scheduled (status, tests, benchmarks).
    enum class Scheduling {
        Starting,    // not yet applied
        Asking,      // asking RealtimeKit (timed pauses meanwhile)
        Normal,      // a nice value, or unchanged
        Fifo,        // SCHED_FIFO of its own right (root)
        RealtimeKit, // SCHED_RR granted by RealtimeKit
    };
    Scheduling scheduling() const { return scheduling_.load(std::memory_order_acquire); }
    // The thread's id for the kernel (0 until it runs).
    pid_t kernelThreadId() const { return tid_.load(std::memory_order_acquire); }

protected:
    void run() override;

private:
    void runRecords();
    void runReplay();
    bool replayWait(std::int64_t offsetNs, std::int64_t start, quint64 &stepsTaken);
    bool endRequested() const;
    void busyWaitMicroseconds(std::int64_t us) const;
    void timedWait(std::int64_t us);
    void noteArmed();
    bool mayArm() const;
    void waitForSeries();
    void calibrate();
    void processRecord(bool &violation);
    // What converts a record's codes: its length, frequency, ranges, zero codes and factors.
    struct CodesScale {
        qint32 length = 0;
        double sampleFrequency = 0;
        qint32 rangeU = 0, rangeI = 0;
        qint32 offsetU = 0, offsetI = 0;
        float fU = 0, fI = 0;
    };
    void processCodes(const CodesScale &r, bool &violation);
    void limitViolation(qint32 m, double u, double i, bool &violation);
    void applyPriority();
    void askRealtimeKit();
    bool realtime() const { return realtime_.load(std::memory_order_acquire); }

    std::atomic<bool> pause_{false};
    std::atomic<bool> end_{false};
    std::atomic<bool> ran_{false}; // set as run() returns
    std::atomic<std::uint64_t> passes_{0};
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    bool cancel_ = false; // guarded by waitMutex_

    // Acquisition thread only.
    std::vector<quint16> rawU_, rawI_;
    CompensationScratch compensation_;
    bool calibrationPending_ = true;
    ChannelCalibration calU_, calI_;
    std::int64_t t0_ = 0;
    // Set while the thread runs under a real-time policy or may be given one at any moment
    // (RealtimeKit is being asked): its pauses are timed waits then, never a spin.
    std::atomic<bool> realtime_{false};
    std::atomic<Scheduling> scheduling_{Scheduling::Starting};
    std::atomic<pid_t> tid_{0};
    std::thread realtimeKitRequest_; // the bus call, off the record path
    // What the record in the instrument was armed with: later timing changes apply to the
    // record after it.
    double armedFrequency_ = 0;
    qint32 armedLength_ = 0;
    core::CurveWriter curve_;
    ArchivePush archive_;
    std::shared_ptr<const archive::ArchiveFile> replay_;
    std::shared_ptr<ReplayControl> replayControl_;
    qint64 replayPosition_ = -1; // the replayed record's place in the file, -1 live
};

} // namespace scope
