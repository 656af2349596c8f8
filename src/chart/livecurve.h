#pragma once
// The characteristic curve of the running series as the reference comparison reads it: the one
// place that knows where the live curve's points are kept.
namespace chart
{

struct LiveCurve {
    const double *U = nullptr; // units of the curve's ranges
    const double *I = nullptr;
    int count = 0;
    // Every place taken: new points now move the window instead of adding to it.
    bool full = false;
    double voltageFactor = 1, currentFactor = 1; // to volts / amperes
};

// UI thread. Points below the count are final (the writer publishes the count after them).
LiveCurve liveCurve();

} // namespace chart
