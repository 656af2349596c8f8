#include "core/samples.h"
#include "core/sharedstate.h"
#include "curve/seriescurve.h"

#include <algorithm>

namespace curve
{

// Reads the curve the acquisition thread publishes: the count first (acquire), then the
// points below it, which the thread does not rewrite once counted.
SeriesCurve seriesCurveFromShared()
{
    SeriesCurve c;
    const core::SharedBuffers &b = core::buffers();
    const core::TMaxwerte &m = b.Maxwerte;
    const int available = b.isAllocated() ? int(std::min(m.CurveU.size(), m.CurveI.size())) : 0;
    c.count = std::min(core::CurveLastIndex.load(std::memory_order_acquire), available);
    const qsizetype n = c.points();
    c.U.assign(m.CurveU.begin(), m.CurveU.begin() + n);
    c.I.assign(m.CurveI.begin(), m.CurveI.begin() + n);
    c.unitU = m.CurveUnitU.get();
    c.unitI = m.CurveUnitI.get();
    return c;
}

} // namespace curve
