#pragma once
// THS3Thread: the acquisition thread, the instrument's only user after InitScope. It polls the
// oscilloscope, converts each record, checks the limits, drives the autostart ramp, builds the
// characteristic curve and publishes the record for the display. It never waits for the UI.
#include "scope/compensation.h"
#include "scope/recordprocessing.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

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

    // True while the thread waits in a timer pause.
    bool inPause() const { return pause_.load(std::memory_order_acquire); }
    // Ends a timer pause at once (the shutdown does this before its terminate request).
    void cancelPause();
    // The terminate request: the thread finishes its pass and ends; pauses end at once.
    void requestEnd();

    // Waits `us` microseconds: a busy wait on the counter with Sleep_or_Waitmues = 1, else a
    // timed wait that cancelPause and requestEnd cut short. Acquisition thread only.
    void PauseMicroseconds(std::int64_t us);

protected:
    void run() override;

private:
    bool endRequested() const;
    void busyWaitMicroseconds(std::int64_t us) const;
    void noteArmed();
    void calibrate();
    void processRecord(bool &violation);
    void limitViolation(qint32 m, double u, double i, bool &violation);

    std::atomic<bool> pause_{false};
    std::atomic<bool> end_{false};
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    bool cancel_ = false; // guarded by waitMutex_

    // Acquisition thread only.
    std::vector<quint16> rawU_, rawI_;
    CompensationScratch compensation_;
    bool calibrationPending_ = true;
    ChannelCalibration calU_, calI_;
    std::int64_t t0_ = 0;
    // What the record in the instrument was armed with: later timing changes apply to the
    // record after it.
    double armedFrequency_ = 0;
    qint32 armedLength_ = 0;
};

} // namespace scope
