#pragma once
// The characteristic curve as the storage writes it: a copy taken once per store, so that
// every file of one series holds the same points even while a new series is being measured.
#include <QString>
#include <vector>

namespace formats
{

struct SeriesCurve {
    // The number of points (CurveLastIndex + 1); -1 for a curve without points, which the
    // curve file's COUNT line writes as it is. The files hold max(count, 0) points.
    int count = -1;
    std::vector<double> U, I; // max(count, 0) values each, units of the curve
    // Capacitance (pF) of each point's record, NaN where it was not compensated; empty where
    // the buffers carry no such array.
    std::vector<double> C;
    QString unitU, unitI;

    int points() const { return count > 0 ? count : 0; }
};

} // namespace formats
