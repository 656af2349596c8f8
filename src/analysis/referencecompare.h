#pragma once
// A series against a reference curve: the relative voltage deviation of each curve point from
// the reference's voltage at the same current, and the verdict on it. Pure code; values in
// volts and amperes (the live curve is scaled by its unit factors on the way in).
#include <QString>
#include <vector>

namespace analysis
{

// Fewer compared points than this give no verdict.
inline constexpr int MinComparedPoints = 5;

// The reference prepared for look-ups: points with a positive current and a finite voltage,
// at or above the floor (floorShare times the highest current), sorted by current, points of
// equal current merged into their mean voltage. The voltage between two points is linear in
// log-current, the natural axis for elements whose current rises by decades over a small
// voltage step. Curve points below the floor lie outside the span and are not compared.
class ReferenceCurve
{
public:
    ReferenceCurve() = default;
    ReferenceCurve(const double *U, const double *I, int n, double floorShare = 0);

    bool empty() const { return U_.empty(); }
    int size() const { return int(U_.size()); }
    double current(int k) const { return I_[size_t(k)]; }
    double voltage(int k) const { return U_[size_t(k)]; }
    double minCurrent() const { return I_.front(); }
    double maxCurrent() const { return I_.back(); }
    // The current below which points were left out (0 without a floor).
    double floorCurrent() const { return floor_; }

    // The reference voltage at that current; false outside the reference's current span
    // (a single point spans only its own current).
    bool voltageAt(double current, double &voltage) const;

private:
    std::vector<double> I_, logI_, U_;
    double floor_ = 0;
};

// Figures of one series.
struct DeviationFigures {
    int compared = 0;        // curve points inside the reference's current span
    double maxPercent = 0;   // the deviation of largest magnitude, with its sign
    double rmsPercent = 0;   // root mean square over the compared points
    double currentAtMax = 0; // amperes, where maxPercent was found
    // Volts: the highest voltage the curve reached while its current had stayed below the
    // reference's span (0: none), and the reference's voltage where its span starts.
    double voltageBelowSpan = 0;
    double spanStartVoltage = 0;
};

enum class Verdict { None, Pass, Fail };

// The element did not conduct where the reference does: the curve went past the voltage at
// which the band's upper edge reaches the span's lowest current (the comparison threshold)
// while every point so far had stayed below that current. Such a curve passes the band on the wrong
// side and has no point to compare.
bool NonConducting(const DeviationFigures &f, double tolerancePercent);

// "n.i.O." for a non-conducting element; else "i.O." when at least MinComparedPoints were
// compared and |maxPercent| is within the tolerance, "n.i.O." otherwise, "—" with too few
// points.
Verdict VerdictFor(const DeviationFigures &f, double tolerancePercent);
QString VerdictText(Verdict v);
// Why (German, empty for "i.O."): "leitet nicht im Referenzbereich", "Abweichung über der
// Toleranz", "weniger als 5 Punkte verglichen".
QString VerdictReason(const DeviationFigures &f, double tolerancePercent);

// Follows a curve that grows point by point: each call adds the points it has not seen.
class DeviationTracker
{
public:
    void reset();
    // Points 0 .. count-1 of the curve, values in their units times the factors. A shorter
    // curve than last time (a new series), or `rewritten` (a full curve that moved on), starts
    // the figures again from its first point.
    void update(const ReferenceCurve &ref, const double *U, const double *I, int count,
                double voltageFactor, double currentFactor, bool rewritten = false);
    const DeviationFigures &figures() const { return f_; }
    int seen() const { return seen_; }

private:
    void add(const ReferenceCurve &ref, double u, double i);

    DeviationFigures f_;
    bool reachedSpan_ = false; // a point at or above the span's lowest current was seen
    double sumSquares_ = 0;
    int seen_ = 0;
};

// The figures of a whole curve at once.
DeviationFigures CompareWithReference(const ReferenceCurve &ref, const double *U, const double *I,
                                      int count, double voltageFactor = 1,
                                      double currentFactor = 1);

} // namespace analysis
