// The characteristic curve on screen: a copy of the shared curve window taken at each plot step,
// and how far that window moved on since the last copy, so the curve maps only its new points.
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
        core::CurveLastIndex.state(acq).epoch != kennEpoch_)
        return -1;
    const qint64 d = (w.U - kennBase_) - kennStart_;
    const qint64 overlap = kennShown_ - d;
    if (d < 0 || overlap < 0 || overlap > n) return -1;
    if (overlap > 0) {
        const size_t first = size_t(d), last = size_t(kennShown_ - 1);
        if (kennU_[first] != w.U[0] || kennI_[first] != w.I[0] ||
            kennU_[last] != w.U[overlap - 1] || kennI_[last] != w.I[overlap - 1])
            return -1;
    }
    return int(d);
}

void CurveChart::ShowKennlinie()
{
    const core::CurveWindow w = core::publishedCurve();
    const size_t n = size_t(std::max(0, w.count));
    const int dropped = droppedSinceShown(w, int(n));
    kennBase_ = core::buffers().Maxwerte.CurveU.data();
    kennEpoch_ = core::CurveLastIndex.state(acq).epoch;
    kennStart_ = n > 0 && w.U ? w.U - kennBase_ : -1;
    kennShown_ = int(n);
    if (kennU_.size() < n) {
        kennU_.resize(std::max(n, size_t(core::MaxCurvePoints)));
        kennI_.resize(kennU_.size());
    }
    if (kennRecord_.size() < kennU_.size()) kennRecord_.resize(kennU_.size(), core::NoCurveRecord);
    if (n > 0) {
        std::copy(w.U, w.U + n, kennU_.begin());
        std::copy(w.I, w.I + n, kennI_.begin());
        if (w.Record)
            std::copy(w.Record, w.Record + n, kennRecord_.begin());
        else
            std::fill_n(kennRecord_.begin(), n, core::NoCurveRecord);
    }
    kennlinie_->setData(&kennU_, &kennI_, int(n), dropped);
}

} // namespace chart
