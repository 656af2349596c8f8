#pragma once
// The range of a plottable's keys or values as QCustomPlot asks for it when it rescales an
// axis: the finite values in the sign domain asked for; `found` false when there is none.
#include <cmath>
#include <qcustomplot.h>

namespace chart
{

template <typename ValueAt>
QCPRange FiniteRange(int n, QCP::SignDomain domain, bool &found, ValueAt valueAt)
{
    found = false;
    QCPRange r;
    for (int k = 0; k < n; ++k) {
        const double v = valueAt(k);
        if (!std::isfinite(v) || (domain == QCP::sdPositive && v <= 0) ||
            (domain == QCP::sdNegative && v >= 0))
            continue;
        if (!found) {
            r = QCPRange(v, v);
            found = true;
        } else {
            r.expand(v);
        }
    }
    return r;
}

} // namespace chart
