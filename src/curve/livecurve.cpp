/*
 * Gives the display a view of the curve arrays the acquisition thread fills, without copying them:
 * their pointers, a point count bounded by the arrays and the unit factors of the stored points.
 */
#include "curve/livecurve.h"

#include "core/samples.h"
#include "core/sharedstate.h"
#include "curve/crvreader.h"

#include <algorithm>

namespace curve
{

LiveCurve liveCurve()
{
    LiveCurve c;
    core::TMaxwerte &m = core::buffers().Maxwerte;
    const qint32 last = core::CurveLastIndex.load(std::memory_order_acquire);
    const size_t capacity = std::min(m.CurveU.size(), m.CurveI.size());
    if (capacity == 0) return c;
    c.U = m.CurveU.data();
    c.I = m.CurveI.data();
    // A reset index of -1 gives 0 points and an index past the arrays is cut to their size, e.g.
    // 5000 with a capacity of 4000 gives 4000.
    c.count = int(std::clamp<qint64>(last, 0, qint64(capacity)));
    c.full = c.count >= core::MaxCurvePoints;
    // The units the points were stored in; before the first point, those of the ranges.
    const QString &uu = m.CurveUnitU.ref();
    const QString &ui = m.CurveUnitI.ref();
    c.voltageFactor = VoltageUnitFactor(uu.isEmpty() ? core::VoltageUnit.get() : uu);
    c.currentFactor = CurrentUnitFactor(ui.isEmpty() ? core::CurrentUnit.get() : ui);
    return c;
}

} // namespace curve
