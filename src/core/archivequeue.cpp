/*
 * Sets up the program's archive queue and the series counter.
 */
#include "core/archivequeue.h"

namespace core
{

std::atomic<quint32> SeriesNumber{0};

void ArchiveQueue::allocate(std::size_t slots, std::size_t samples)
{
    // Every slot gets full-size channel buffers up front, so the producer never allocates.
    std::vector<ArchiveRecord> v(slots);
    for (ArchiveRecord &r : v) {
        r.u = std::make_unique<quint16[]>(samples);
        r.i = std::make_unique<quint16[]>(samples);
    }
    slots_ = std::move(v);
    samples_ = samples;
    head_.store(0, std::memory_order_relaxed);
    missing_.store(0, std::memory_order_relaxed);
    // Resetting the counters empties the queue.
    tail_.store(0, std::memory_order_release);
}

ArchiveQueue &archiveQueue()
{
    static ArchiveQueue q;
    return q;
}

} // namespace core
