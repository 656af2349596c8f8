#pragma once
// A stored series played through the acquisition thread in place of the instrument: the
// records of an archive, at the recorded pace, faster, or one by one, go through the same
// conversion, limit check, curve and publication as live records, with the station's current
// settings. The instrument is not touched.
#include <QtGlobal>
#include <atomic>

namespace scope
{

struct ReplayControl {
    // 1: the recorded pace; above 1 that much faster; 0 or below: one record per step().
    std::atomic<double> speed{1.0};
    std::atomic<quint64> steps{0};     // step requests so far (THS3Thread::replayStep)
    std::atomic<qint32> played{0};     // records played so far
    std::atomic<bool> finished{false}; // every record played, the limit stopped it, or ended
};

} // namespace scope
