/*
 * Names the four element figures, reads their values and bounds out of ElementFigures, and judges
 * them against configured limits. CheckLimits walks the figures in AllFigures order and gives each
 * a CheckFault. The first failing fault ends the walk; without one, the first open fault leaves
 * the verdict undecided. CheckReason joins a figure's name with its fault text, and OverallVerdict
 * merges this result with the reference comparison's.
 */
#include "analysis/figurecheck.h"

namespace analysis
{

namespace
{

// A figure equal to its limit must not fail on the last bit of an interpolation.
constexpr double LimitSlack = 1e-12;

int indexOf(Figure f)
{
    // The enum's order matches AllFigures, so this is also the index into FigureLimits.
    return int(f);
}

} // namespace

QString FigureKey(Figure f)
{
    switch (f) {
    case Figure::UBeiIref:
        return QStringLiteral("UBeiIref");
    case Figure::ILeck:
        return QStringLiteral("ILeck");
    case Figure::Alpha:
        return QStringLiteral("Alpha");
    case Figure::RDyn:
        return QStringLiteral("RDyn");
    }
    // Reached only for a value outside the four enumerators, which gets an empty string.
    return QString();
}

QString FigureName(Figure f)
{
    switch (f) {
    case Figure::UBeiIref:
        return QStringLiteral("U bei Iref");
    case Figure::ILeck:
        return QStringLiteral("I Leck");
    case Figure::Alpha:
        return QStringLiteral("Alpha");
    case Figure::RDyn:
        return QStringLiteral("R dyn");
    }
    return QString();
}

QString FigureUnit(Figure f)
{
    switch (f) {
    case Figure::UBeiIref:
        return QStringLiteral("V");
    case Figure::ILeck:
        return QStringLiteral("A");
    case Figure::Alpha:
        return QString();
    case Figure::RDyn:
        return QStringLiteral("Ohm");
    }
    return QString();
}

double FigureValue(const ElementFigures &e, Figure f)
{
    switch (f) {
    case Figure::UBeiIref:
        return e.UBeiIref;
    case Figure::ILeck:
        return e.ILeck;
    case Figure::Alpha:
        return e.Alpha;
    case Figure::RDyn:
        return e.RDyn;
    }
    return NotReached;
}

double FigureBound(const ElementFigures &e, Figure f)
{
    // Only ILeck can be known as a bound; every other figure has none.
    return f == Figure::ILeck ? e.ILeckBound : NotReached;
}

namespace
{

bool above(double v, double limit)
{
    // A non-finite limit never triggers, and the slack scales with the limit. Against a limit of
    // 100, 100 + 5e-11 is not above it, since the threshold is 100 + 1e-10. A NaN value compares
    // false and is never above.
    return std::isfinite(limit) && v > limit + LimitSlack * std::abs(limit);
}

bool below(double v, double limit)
{
    return std::isfinite(limit) && v < limit - LimitSlack * std::abs(limit);
}

// A figure that lies somewhere in [0, bound).
CheckFault boundFault(double bound, const FigureLimit &l)
{
    // A positive minimum decides alone. A bound at or below it puts every possible value under Min
    // (bound 2e-7 against Min 5e-7), while a bound above Min leaves the figure undecided.
    if (std::isfinite(l.min) && l.min > 0) {
        if (!below(l.min, bound)) return CheckFault::BelowMin;
        return CheckFault::Unresolved;
    }
    // Without a positive minimum only Max matters: a bound of 2e-7 under Max 1e-6 passes, while a
    // bound above Max could hide a value on either side.
    return above(bound, l.max) ? CheckFault::Unresolved : CheckFault::None;
}

} // namespace

CheckResult CheckLimits(const ElementFigures &e, const FigureLimits &limits, SeriesEnd end)
{
    CheckResult r;
    CheckResult open; // the first figure that keeps the verdict at "—"
    for (Figure f : AllFigures) {
        const FigureLimit &l = limits[size_t(indexOf(f))];
        if (!l.configured()) continue;
        r.configured = true;
        CheckFault fault = CheckFault::None;
        const double v = FigureValue(e, f);
        const double bound = FigureBound(e, f);
        // A broken setting wins first, then a bound, then a missing value, whose fault depends on
        // how the series ended; LimitStop and RampEnd count as a real failure to reach.
        if (l.broken)
            fault = CheckFault::BrokenLimit;
        else if (Reached(bound))
            fault = boundFault(bound, l);
        else if (!Reached(v))
            fault = end == SeriesEnd::Running   ? CheckFault::Pending
                    : end == SeriesEnd::Stopped ? CheckFault::EndedEarly
                                                : CheckFault::NotReached;
        else if (below(v, l.min))
            fault = CheckFault::BelowMin;
        else if (above(v, l.max))
            fault = CheckFault::AboveMax;

        // These four faults fail at once and name this figure; BrokenLimit, Pending and EndedEarly
        // only keep the verdict open.
        if (fault == CheckFault::BelowMin || fault == CheckFault::AboveMax ||
            fault == CheckFault::NotReached || fault == CheckFault::Unresolved) {
            r.verdict = Verdict::Fail;
            r.figure = indexOf(f);
            r.fault = fault;
            return r;
        }
        // Only the first open figure is kept for the reason, but later figures are still checked
        // for a failure.
        if (fault != CheckFault::None && open.figure < 0) {
            open.figure = indexOf(f);
            open.fault = fault;
        }
    }
    // With nothing configured, the default result is returned: verdict None and no figure.
    if (!r.configured) return r;
    if (open.figure >= 0) {
        r.figure = open.figure;
        r.fault = open.fault;
        return r;
    }
    r.verdict = Verdict::Pass;
    return r;
}

QString CheckFaultText(CheckFault f)
{
    switch (f) {
    case CheckFault::BelowMin:
        // Each text starts with a space or a colon, so it reads directly after FigureName.
        return QStringLiteral(" unter Min");
    case CheckFault::AboveMax:
        return QStringLiteral(" über Max");
    case CheckFault::NotReached:
        return QStringLiteral(" nicht erreicht");
    case CheckFault::EndedEarly:
        return QStringLiteral(" nicht erreicht (Serie vorzeitig beendet)");
    case CheckFault::Pending:
        return QStringLiteral(" noch nicht erreicht");
    case CheckFault::BrokenLimit:
        return QStringLiteral(": Grenzwert ungültig");
    case CheckFault::Unresolved:
        return QStringLiteral(" unter der Auflösung, Grenzwert nicht prüfbar");
    case CheckFault::None:
        break;
    }
    return QString();
}

QString CheckReason(const CheckResult &r)
{
    // Checks the index before AllFigures is read, and gives no reason for None.
    if (r.figure < 0 || r.figure >= FigureCount || r.fault == CheckFault::None) return QString();
    return FigureName(AllFigures[size_t(r.figure)]) + CheckFaultText(r.fault);
}

Verdict OverallVerdict(CheckState reference, CheckState limits)
{
    const CheckState checks[] = {reference, limits};
    bool any = false, allPass = true;
    for (const CheckState &c : checks) {
        // An unconfigured check neither passes nor fails; with both unconfigured, any stays false
        // and the result is None.
        if (!c.configured) continue;
        any = true;
        if (c.verdict == Verdict::Fail) return Verdict::Fail;
        allPass = allPass && c.verdict == Verdict::Pass;
    }
    return any && allPass ? Verdict::Pass : Verdict::None;
}

} // namespace analysis
