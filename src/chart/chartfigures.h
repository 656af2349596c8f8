#pragma once
// The element figures of the running series, followed point by point by the plot step, their
// limits (section "Kennwerte") and the one verdict over every configured check: the limits and
// the reference comparison. How the series ended decides whether a figure not reached fails.
#include "analysis/elementfigures.h"
#include "analysis/figurecheck.h"
#include "formats/figuresini.h"
#include "formats/seriescurve.h"

#include <QObject>

namespace chart
{

class ChartReference;

class ChartFigures : public QObject
{
    Q_OBJECT
public:
    // The autostart ramp's top: 100 % of the voltage range, in tenths of a percent.
    static constexpr qint32 RampTop = 1000;

    ChartFigures(ChartReference *reference, QObject *parent);

    // Takes the settings again (settings dialog, parameter editor) and looks at the whole
    // curve anew.
    void applySettings();
    // The live curve's new points; the plot step calls it with every new sample set.
    void update();
    // No points: series start, a cleared curve.
    void reset();
    // Every pass of the run loop: notices the series' end (the unit's "Z0", a limit stop) and
    // the ramp reaching its top, which the verdict depends on.
    void followSeriesState();

    const analysis::ElementFigures &figures() const { return tracker_.figures(); }
    const analysis::FigureTargets &targets() const { return tracker_.targets(); }
    analysis::SeriesEnd seriesEnd() const { return end_; }
    const analysis::CheckResult &limitsCheck() const { return check_; }
    analysis::Verdict overall() const { return overall_; }
    // Some check is configured: a reference, or a limit.
    bool anyCheck() const;
    // Why the overall verdict is not "i.O." (German): the first failing check's reason, or the
    // first open one's; empty for "i.O." and with no check.
    QString reason() const;

    // The figures and checks of a stored copy of the curve (values in the curve's units).
    formats::FigureReport report(const formats::SeriesCurve &c) const;
    // Writes "<folder>/<stem>_kennwerte.ini" beside a stored series. False only on failure
    // (`error`: its errno), which the caller tells with the store's other files.
    bool storeBeside(const QString &folder, const QString &stem, const formats::SeriesCurve &c,
                     int *error = nullptr);
    // The element of the series these figures are of, written with them.
    void setElementId(const QString &id) { elementId_ = id; }

signals:
    void changed();

private:
    QString elementId_;
    analysis::FigureTargets resolvedTargets(double rangeAmperes) const;
    static double currentRangeAmperes();
    analysis::SeriesEnd currentEnd() const;
    void judge();

    ChartReference *reference_;
    analysis::FigureTracker tracker_;
    analysis::FigureLimits limits_;
    analysis::CheckResult check_;
    analysis::Verdict overall_ = analysis::Verdict::None;
    analysis::SeriesEnd end_ = analysis::SeriesEnd::Running;
    double rangeAmperes_ = -1; // the targets were resolved for this current range
    bool rampTop_ = false;     // the setpoint reached RampTop during this series
    int lastSampleSeen_ = -1;
};

} // namespace chart
