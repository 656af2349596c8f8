#include "chart/livecurve.h"

#include "core/curvewindow.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "formats/crvreader.h"

#include <algorithm>

namespace chart
{

LiveCurve liveCurve()
{
    LiveCurve c;
    core::TMaxwerte &m = core::buffers().Maxwerte;
    const core::CurveWindow w = core::publishedCurve();
    if (w.count <= 0 || !w.U || !w.I) return c;
    c.U = w.U;
    c.I = w.I;
    c.count = w.count;
    // A full curve moves its window on with each record instead of growing.
    c.full = m.capacity > 0 && c.count >= m.capacity;
    // The units the points were stored in; before the first point, those of the ranges.
    const QString uu = m.CurveUnitU.get();
    const QString ui = m.CurveUnitI.get();
    c.voltageFactor = formats::VoltageUnitFactor(uu.isEmpty() ? core::VoltageUnit.get() : uu);
    c.currentFactor = formats::CurrentUnitFactor(ui.isEmpty() ? core::CurrentUnit.get() : ui);
    return c;
}

} // namespace chart
