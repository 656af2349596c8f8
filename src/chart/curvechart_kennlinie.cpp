// The characteristic curve on screen: a copy of the shared curve window taken at each plot step,
// and how far that window moved on since the last copy, so the curve maps only its new points
// and only the new points are copied.
#include "chart/curvechart.h"

#include "chart/arraycurve.h"
#include "core/publication.h"
#include "core/sharedstate.h"

#include <algorithm>

namespace chart
{

namespace
{
constexpr auto acq = std::memory_order_acquire;
}

int CurveChart::droppedSinceShown(const core::CurveWindow &w, int n) const
{
    // The writer appends after the window and moves its start on; it moves the kept points to
    // the start of the room only now and then (the start goes back) and a reset begins a new
    // epoch. Otherwise the window is the shown one without its first (start - shown start)
    // points, followed by new ones; the ends of the overlap are checked against the copy.
    if (n <= 0 || !w.U || !w.I || kennStart_ < 0 ||
        core::buffers().Maxwerte.CurveU.data() != kennBase_ ||
        core::CurveLastIndex.state(acq).epoch != kennEpoch_ ||
        (w.Record != nullptr) != kennRecords_)
        return -1;
    const qint64 d = (w.U - kennBase_) - kennStart_;
    const qint64 overlap = kennShown_ - d;
    if (d < 0 || overlap < 0 || overlap > n) return -1;
    if (overlap > 0) {
        const size_t first = kennFirst_ + size_t(d), last = kennFirst_ + size_t(kennShown_ - 1);
        if (kennU_[first] != w.U[0] || kennI_[first] != w.I[0] ||
            kennU_[last] != w.U[overlap - 1] || kennI_[last] != w.I[overlap - 1])
            return -1;
    }
    return int(d);
}

void CurveChart::ShowKennlinie()
{
    const core::CurveWindow w = core::publishedCurve();
    const int n = std::max(0, w.count);
    const int dropped = droppedSinceShown(w, n);
    // Room for two of the longest curves: the copy moves on through it as the window does, and
    // only once per room's worth of moves are its points moved back to the front.
    const size_t room = 2 * size_t(std::max(n, core::MaxCurvePoints));
    if (kennU_.size() < room) {
        kennU_.resize(room);
        kennI_.resize(room);
    }
    if (kennRecord_.size() < room) kennRecord_.resize(room, core::NoCurveRecord);
    // The points of the last copy still in the window are there already.
    int kept = 0;
    size_t first = 0;
    if (dropped >= 0) {
        kept = kennShown_ - dropped;
        first = kennFirst_ + size_t(dropped);
        if (first + size_t(n) > kennU_.size()) {
            const auto toFront = [&](auto &v) {
                std::copy(v.begin() + qsizetype(first), v.begin() + qsizetype(first) + kept,
                          v.begin());
            };
            toFront(kennU_);
            toFront(kennI_);
            toFront(kennRecord_);
            first = 0;
        }
    }
    if (n > kept) {
        const auto at = [&](auto &v) { return v.begin() + qsizetype(first) + kept; };
        std::copy(w.U + kept, w.U + n, at(kennU_));
        std::copy(w.I + kept, w.I + n, at(kennI_));
        if (w.Record)
            std::copy(w.Record + kept, w.Record + n, at(kennRecord_));
        else
            std::fill_n(at(kennRecord_), n - kept, core::NoCurveRecord);
    }
    stats_.curvePointsCopied += n - kept;
    kennBase_ = core::buffers().Maxwerte.CurveU.data();
    kennEpoch_ = core::CurveLastIndex.state(acq).epoch;
    kennStart_ = n > 0 && w.U ? w.U - kennBase_ : -1;
    kennShown_ = n;
    kennFirst_ = first;
    kennRecords_ = w.Record != nullptr;
    kennlinie_->setData(&kennU_, &kennI_, n, dropped, int(first));
}

} // namespace chart
