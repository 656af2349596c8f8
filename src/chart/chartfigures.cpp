/*
 * Keeps the figures of the live curve and the verdict on them up to date. update() feeds a tracker
 * from liveCurve(), with targets resolved from the figure settings and the present current range.
 * judge() checks the tracker's figures against the configured limits for the series' present end
 * state, joins that with the reference's verdict into one overall verdict, and emits changed().
 * The reference's signals and changes of the end state seen by followSeriesState() also re-judge,
 * and report() and storeBeside() compute the same figures again for a stored curve and write them
 * to an INI file.
 */
#include "chart/chartfigures.h"

#include "chart/chartreference.h"
#include "chart/livecurve.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "formats/crvreader.h"
#include "runtime/environment.h"
#include "settings/figuresettings.h"

namespace chart
{

namespace
{

constexpr auto acq = std::memory_order_acquire;

} // namespace

ChartFigures::ChartFigures(ChartReference *reference, QObject *parent)
    : QObject(parent), reference_(reference)
{
    // The reference's verdict is one of the checks.
    connect(reference, &ChartReference::verdictChanged, this, &ChartFigures::judge);
    connect(reference, &ChartReference::referenceChanged, this, &ChartFigures::judge);
    // Loads limits and targets at once, so the first judge() already has them.
    applySettings();
}

double ChartFigures::currentRangeAmperes()
{
    // The range number scaled by the unit's factor; with a factor of 0.001, a range number of 10
    // gives 0.01.
    return core::CurrentRangeNumber.load(acq) * formats::CurrentUnitFactor(core::CurrentUnit.get());
}

analysis::FigureTargets ChartFigures::resolvedTargets(double rangeAmperes) const
{
    const settings::FigureSettings &s = settings::figureSettings();
    const auto current = [rangeAmperes](const settings::FigureValue &v) {
        // A percent target is a share of the range: 25 percent of 0.01 gives 0.0025. An absolute
        // value is taken as it is.
        return v.percent ? v.value / 100.0 * rangeAmperes : v.value;
    };
    analysis::FigureTargets t;
    t.Iref = current(s.Iref);
    t.Ialpha1 = current(s.Ialpha1);
    t.Ialpha2 = current(s.Ialpha2);
    t.uLeckRelative = s.ULeck.percent;
    // The leak target is not scaled by the range: a percent value only becomes a fraction, 5
    // giving 0.05, and uLeckRelative tells which kind it is.
    t.uLeck = s.ULeck.percent ? s.ULeck.value / 100.0 : s.ULeck.value;
    return t;
}

void ChartFigures::applySettings()
{
    const settings::FigureSettings &s = settings::figureSettings();
    for (int f = 0; f < analysis::FigureCount; ++f) {
        const settings::FigureLimitSetting &l = s.limits[size_t(f)];
        limits_[size_t(f)] = {l.min, l.max, l.broken};
    }
    rangeAmperes_ = currentRangeAmperes();
    tracker_.setTargets(resolvedTargets(rangeAmperes_));
    // -1 makes the next update() count a full curve as moved, so it is looked at again under the
    // new targets.
    lastSampleSeen_ = -1;
    update();
    // Judges even when update() saw no change, because the limits may have changed.
    judge();
}

void ChartFigures::update()
{
    // A new range clears the curve; the shares of the range are taken again for it.
    const double range = currentRangeAmperes();
    // Targets are resolved again only when the range really changed.
    if (range != rangeAmperes_) {
        rangeAmperes_ = range;
        tracker_.setTargets(resolvedTargets(range));
    }
    const LiveCurve c = liveCurve();
    // A full curve moves on with each record without growing: look at it again, once per set.
    const int sample = core::LastSampleIndex.load(acq);
    const bool moved = c.full && sample != lastSampleSeen_;
    lastSampleSeen_ = sample;
    const int before = tracker_.seen();
    tracker_.update(c.U, c.I, c.count, c.voltageFactor, c.currentFactor, moved);
    // Re-judges only when a full curve moved or the tracker saw more points; end_ is refreshed
    // first, since it enters the check.
    if (moved || tracker_.seen() != before) {
        end_ = currentEnd();
        judge();
    }
}

void ChartFigures::reset()
{
    tracker_.reset();
    // A new series must not keep the ramp top reached by the last one.
    rampTop_ = false;
    lastSampleSeen_ = -1;
    end_ = currentEnd();
    judge();
}

analysis::SeriesEnd ChartFigures::currentEnd() const
{
    // The order decides: a limit stop wins over a running series, and a running series over a
    // reached ramp top.
    if (core::LimitStop.load(acq)) return analysis::SeriesEnd::LimitStop;
    if (core::Beimmessen.load(acq)) return analysis::SeriesEnd::Running;
    if (rampTop_) return analysis::SeriesEnd::RampEnd;
    // Nothing measured yet: every figure is still to come.
    if (tracker_.seen() == 0) return analysis::SeriesEnd::Running;
    return analysis::SeriesEnd::Stopped;
}

void ChartFigures::followSeriesState()
{
    // rampTop_ latches once PotiSollwertSpannungValue reaches RampTop while Beimmessen is set, and
    // stays set until reset().
    if (!rampTop_ && core::Beimmessen.load(acq) &&
        core::PotiSollwertSpannungValue.load(acq) >= RampTop)
        rampTop_ = true;
    const analysis::SeriesEnd e = currentEnd();
    // Re-judges only when the end state changes.
    if (e == end_) return;
    end_ = e;
    judge();
}

bool ChartFigures::anyCheck() const
{
    return reference_->active() || check_.configured;
}

void ChartFigures::judge()
{
    check_ = analysis::CheckLimits(tracker_.figures(), limits_, end_);
    overall_ = analysis::OverallVerdict({reference_->active(), reference_->verdict()},
                                        {check_.configured, check_.verdict});
    emit changed();
}

QString ChartFigures::reason() const
{
    // Gives no reason on a pass or when nothing checks.
    if (overall_ == analysis::Verdict::Pass || !anyCheck()) return QString();
    const auto T = [](const QString &s) { return dialogs::Translate(s); };
    const bool refOn = reference_->active();
    const QString refReason =
        refOn ? T(analysis::VerdictReason(reference_->figures(), reference_->tolerance()))
              : QString();
    QString limReason;
    // figure must be non-negative to index AllFigures; the reason is the figure's name followed by
    // the fault text.
    if (check_.configured && check_.figure >= 0)
        limReason = T(analysis::FigureName(analysis::AllFigures[size_t(check_.figure)])) +
                    T(analysis::CheckFaultText(check_.fault));
    // A failing check first, then the first open one, the reference before the limits.
    if (refOn && reference_->verdict() == analysis::Verdict::Fail) return refReason;
    if (check_.verdict == analysis::Verdict::Fail) return limReason;
    if (refOn && reference_->verdict() == analysis::Verdict::None) return refReason;
    // Otherwise the limits' reason, which is empty when they are not configured or name no figure.
    return limReason;
}

formats::FigureReport ChartFigures::report(const formats::SeriesCurve &c) const
{
    formats::FigureReport r;
    r.targets = resolvedTargets(currentRangeAmperes());
    r.targetTexts = settings::figureSettings().targetTexts;
    r.limits = limits_;
    r.end = currentEnd();
    const int n = c.points();
    // Figures are computed only when the curve has points and both arrays hold at least that many;
    // otherwise points and figures are left as r was built.
    if (n > 0 && c.U.size() >= size_t(n) && c.I.size() >= size_t(n)) {
        // Units the points were stored in; before the first point, those of the ranges.
        const QString uu = c.unitU.isEmpty() ? core::VoltageUnit.get() : c.unitU;
        const QString ui = c.unitI.isEmpty() ? core::CurrentUnit.get() : c.unitI;
        r.points = n;
        r.figures = analysis::ComputeFigures(r.targets, c.U.data(), c.I.data(), n,
                                             formats::VoltageUnitFactor(uu),
                                             formats::CurrentUnitFactor(ui));
    }
    // The limits check and the overall verdict are built even with no points, for the present end
    // state.
    r.limitsCheck = analysis::CheckLimits(r.figures, r.limits, r.end);
    r.referenceSet = reference_->active();
    if (r.referenceSet) {
        const formats::ReferenceReport ref = reference_->report(c);
        r.referenceVerdict = ref.verdict;
        r.referenceReason = analysis::VerdictReason(ref.figures, ref.tolerance);
    }
    r.overall = analysis::OverallVerdict({r.referenceSet, r.referenceVerdict},
                                         {r.limitsCheck.configured, r.limitsCheck.verdict});
    return r;
}

bool ChartFigures::storeBeside(const QString &folder, const QString &stem,
                               const formats::SeriesCurve &c, int *error)
{
    // While the program is ending, nothing is written and true is returned.
    if (runtime::ProgramIsEnding()) return true;
    formats::FigureReport r = report(c);
    // The element id is added only here, not in report().
    r.elementId = elementId_;
    return formats::WriteFigureIni(formats::FigureIniPath(folder, stem), r,
                                   QDateTime::currentDateTime(), error);
}

} // namespace chart
