#pragma once
// The record archive's hand-over from the acquisition thread to the archive writer: one
// producer, one consumer, a fixed number of slots allocated once at full size. The producer
// claims the free slot, lets the instrument write the record's codes straight into it and
// commits it when the record is published, so a push costs a header and one release store; no
// lock, no allocation, no copy of the codes. A full queue never waits: the record is counted as
// missing from the archive.
#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace core
{

// Everything about one record but its codes; the spill file and the archive keep it as it is.
struct ArchiveRecordHeader {
    quint32 series = 0;              // SeriesNumber of the series the record belongs to
    quint32 index = 0;               // published records of the series before this one
    qint64 timeNs = 0;               // wall clock at the fetch, ns since 1970 (UTC)
    double sampleFrequency = 0;      // Hz
    qint32 length = 0;               // samples per channel
    qint32 rangeU = 0, rangeI = 0;   // range numbers of the test unit
    qint32 offsetU = 0, offsetI = 0; // raw zero codes
    float fU = 0, fI = 0;            // code difference to volts / current unit
    double setpoint = 0;             // the unit's setpoint at the record (SetpointValue)
    qint32 maxIndex = 0;             // the record's maximum point
    double uMax = 0, iMax = 0;       // its voltage and current
    qint32 maxMethode = 0;
    qint32 compensationMark = 0; // core::CompensationMark
    double capacitancePf = 0;    // the compensation's C, NaN when not applied
    // The channels' code range (the instrument's calibration): what counts as clipped.
    qint32 bottomU = 0, topU = 0, bottomI = 0, topI = 0;
    // The limits the record was checked against (the unit's, in the ranges' units).
    double limitU = 0, limitI = 0;
};

struct ArchiveRecord {
    ArchiveRecordHeader h;
    std::unique_ptr<quint16[]> u, i; // room for the queue's sample capacity each
};

class ArchiveQueue
{
public:
    // UI thread, before the acquisition thread runs (or while it is stopped): `slots` records
    // of up to `samples` codes per channel. Zero slots turns the archive off.
    void allocate(std::size_t slots, std::size_t samples);
    bool enabled() const { return !slots_.empty(); }
    std::size_t capacity() const { return slots_.size(); }
    std::size_t samples() const { return samples_; }

    // Producer. The slot the next commit publishes, or null when the queue is full or off. The
    // same slot is returned until it is committed.
    ArchiveRecord *claim()
    {
        if (slots_.empty()) return nullptr;
        const std::size_t h = head_.load(std::memory_order_relaxed);
        if (h - tail_.load(std::memory_order_acquire) >= slots_.size()) return nullptr;
        return &slots_[h % slots_.size()];
    }
    // Producer: publishes the claimed slot and wakes the consumer.
    void commit()
    {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();
    }
    // Producer: a published record that found no free slot.
    void countMissing(quint32 series)
    {
        missingSeries_.store(series, std::memory_order_relaxed);
        missing_.fetch_add(1, std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();
    }

    // Consumer: the oldest committed record, or null.
    const ArchiveRecord *front() const
    {
        if (slots_.empty()) return nullptr;
        const std::size_t t = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == t) return nullptr;
        return &slots_[t % slots_.size()];
    }
    // Consumer: hands the front slot back to the producer.
    void pop()
    {
        tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Records counted missing since the start, and the series of the last one.
    quint64 missing() const { return missing_.load(std::memory_order_acquire); }
    quint32 missingSeries() const { return missingSeries_.load(std::memory_order_relaxed); }
    // Records committed since the start.
    quint64 committed() const { return head_.load(std::memory_order_acquire); }

    // Consumer's sleep: returns once the wake count differs from `seen` (a commit, a missing
    // record or wake()).
    int wakeCount() const { return wake_.load(std::memory_order_acquire); }
    void waitWake(int seen) const { wake_.wait(seen, std::memory_order_acquire); }
    void wake()
    {
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_all();
    }

private:
    std::vector<ArchiveRecord> slots_;
    std::size_t samples_ = 0;
    alignas(64) std::atomic<std::size_t> head_{0}; // producer writes
    alignas(64) std::atomic<std::size_t> tail_{0}; // consumer writes
    alignas(64) std::atomic<quint64> missing_{0};
    std::atomic<quint32> missingSeries_{0};
    std::atomic<int> wake_{0};
};

// The program's queue (allocated by the app when the archive is on).
ArchiveQueue &archiveQueue();

// Counts series: the device link adds one just before it sets Beimmessen for a new series, so
// a record carries the series it belongs to. Written by the device link's thread only.
extern std::atomic<quint32> SeriesNumber;

} // namespace core
