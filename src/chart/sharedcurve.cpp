#include "chart/sharedcurve.h"
#include "core/curvewindow.h"
#include "core/samples.h"
#include "core/sharedstate.h"

#include <algorithm>

namespace chart
{

// Reads the window of the curve the display shows; the writer never touches a window the UI
// holds, so the copy is consistent however far the series has run.
formats::SeriesCurve seriesCurveFromShared()
{
    formats::SeriesCurve c;
    const core::TMaxwerte &m = core::buffers().Maxwerte;
    const core::CurveWindow w = core::publishedCurve();
    // Every published point, the newest included; an empty curve is -1, which the curve
    // file's COUNT line shows as it is.
    c.count = w.count > 0 ? w.count : -1;
    const qsizetype n = c.points();
    if (n > 0 && w.U && w.I) {
        c.U.assign(w.U, w.U + n);
        c.I.assign(w.I, w.I + n);
        if (w.C) c.C.assign(w.C, w.C + n);
    }
    c.unitU = m.CurveUnitU.get();
    c.unitI = m.CurveUnitI.get();
    return c;
}

} // namespace chart
