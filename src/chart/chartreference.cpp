/*
 * Loads, draws and judges the chart's reference curve. The three menu actions go through load,
 * clear and setTolerance. Every change of the reference ends in show(), which updates the plot,
 * the layer and the "entfernen" item, emits referenceChanged and restarts the verdict.
 * updateVerdict feeds the live curve's points into tracker_, and emitVerdict turns the tracker's
 * figures and tolerance_ into verdict_. report and storeBeside run the same comparison over a
 * stored copy of the curve.
 */
#include "chart/chartreference.h"

#include "chart/curvechart.h"
#include "chart/inicolor.h"
#include "chart/livecurve.h"
#include "chart/referenceplot.h"
#include "core/sharedstate.h"
#include "dialogs/dlgapi.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "formats/crvreader.h"
#include "runtime/environment.h"
#include "runtime/strings.h"
#include "settings/referencesettings.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <cmath>
#include <optional>

namespace chart
{

namespace
{

// The default chooser: a translated title and a filter for "*.crv" files only.
QString chooseCrvFile(QWidget *parent, const QString &folder)
{
    return QFileDialog::getOpenFileName(
        parent, dialogs::Translate(QStringLiteral("Referenzkennlinie laden")), folder,
        dialogs::Translate(QStringLiteral("Kennlinien")) + QStringLiteral(" (*.crv)"));
}

// A file name of the settings: relative ones lie in the data folder.
QString resolved(const QString &path)
{
    // An empty name stays empty, so callers still see "no file"; "ref.crv" becomes the data
    // folder, PathSep and "ref.crv".
    if (path.isEmpty() || QFileInfo(path).isAbsolute()) return path;
    return runtime::env().Datapath + runtime::PathSep + path;
}

// The default asker: the dialog shows `value` and writes the typed text back into it; false when
// cancelled.
bool askTolerance(QString &value)
{
    return dialogs::AskInput(
        dialogs::Translate(QStringLiteral("Toleranz der Referenzkennlinie in %")), value);
}

// The reason is translated too, so reasons from the reader and from load() appear in the current
// language.
QString loadFailureText(const QString &path, const QString &reason)
{
    return dialogs::Translate(QStringLiteral("Referenzkennlinie ")) + path +
           dialogs::Translate(QStringLiteral("<BR>kann nicht gelesen werden: ")) +
           dialogs::Translate(reason);
}

} // namespace

ChartReference::ChartReference(CurveChart *chart) : QObject(chart), chart_(chart)
{
    // A buffered layer of its own between the chart's frame and the series: a new record
    // repaints the series only, and the reference lies behind the live curve.
    chart->addLayer(QStringLiteral("reference"), chart->seriesLayer(), QCustomPlot::limBelow);
    layer_ = chart->layer(QStringLiteral("reference"));
    layer_->setMode(QCPLayer::lmBuffered);
    // Hidden until a reference is loaded; show() ties visibility to active().
    layer_->setVisible(false);
    plot_ = new ReferencePlot(chart->xAxis, chart->yAxis);
    plot_->setLayer(layer_);
    plot_->setName(QStringLiteral("Referenz"));

    QMenu *menu = chart->chartMenu();
    menu->addSeparator();
    laden_ = menu->addAction(QStringLiteral("Referenzkennlinie laden\u2026"));
    laden_->setObjectName(QStringLiteral("Referenzladen1"));
    connect(laden_, &QAction::triggered, this, &ChartReference::ladenClick);
    entfernen_ = menu->addAction(QStringLiteral("Referenzkennlinie entfernen"));
    entfernen_->setObjectName(QStringLiteral("Referenzentfernen1"));
    connect(entfernen_, &QAction::triggered, this, &ChartReference::entfernenClick);
    // Disabled at first; show() enables it once a reference or a reference setting exists.
    entfernen_->setEnabled(false);
    toleranz_ = menu->addAction(QStringLiteral("Referenztoleranz\u2026"));
    toleranz_->setObjectName(QStringLiteral("Referenztoleranz1"));
    connect(toleranz_, &QAction::triggered, this, &ChartReference::toleranzClick);

    // Defaults; tests swap them through setFileChooser and setToleranceAsker.
    chooser_ = chooseCrvFile;
    asker_ = askTolerance;
    // Taken as stored here; restoreFromSettings later passes it through setTolerance, which
    // replaces invalid values.
    tolerance_ = settings::referenceSettings().Toleranz;
    plot_->setTolerance(tolerance_);
    applyColour();
}

bool ChartReference::load(const QString &path, QString *error)
{
    const formats::CrvReadResult r = formats::ReadCrvFile(path);
    QString reason = r.error;
    analysis::ReferenceCurve ref;
    if (r.ok) {
        // The current floor setting is in percent and is passed as a fraction: 5 becomes 0.05.
        ref = analysis::ReferenceCurve(r.curve.U.data(), r.curve.I.data(), int(r.curve.U.size()),
                                       settings::referenceSettings().Stromschwelle / 100.0);
        // A file that reads without error but yields an empty curve still fails, with a reason of
        // its own.
        if (ref.empty()) reason = QStringLiteral("keine Messpunkte mit Strom über 0");
    }
    // On any failure file_ and ref_ are left untouched, so the present reference stays.
    if (!reason.isEmpty()) {
        if (error) *error = reason;
        return false;
    }
    file_ = path;
    ref_ = std::move(ref);
    show();
    return true;
}

void ChartReference::clear()
{
    file_.clear();
    ref_ = analysis::ReferenceCurve();
    show();
}

void ChartReference::show()
{
    // The plot keeps a pointer to the member ref_; null removes the line when there is no
    // reference.
    plot_->setReference(active() ? &ref_ : nullptr);
    layer_->setVisible(active());
    // "entfernen" stays enabled while the settings name a file, even one that failed to load, so
    // the operator can still forget it.
    entfernen_->setEnabled(active() || !settings::referenceSettings().Datei.isEmpty());
    layer_->replot();
    emit referenceChanged(active());
    // The tracker starts afresh, then catches up at once with the live curve's points against the
    // new reference.
    resetVerdict();
    updateVerdict();
}

void ChartReference::restoreFromSettings()
{
    const settings::ReferenceSettings &s = settings::referenceSettings();
    // Through setTolerance, so a negative or non-finite stored value falls back to 10.
    setTolerance(s.Toleranz);
    applyColour();
    // Cleared first, so a file that fails to load leaves no earlier reference; the setting itself
    // is not changed.
    clear();
    if (s.Datei.isEmpty()) return;
    const QString path = resolved(s.Datei);
    QString reason;
    if (!load(path, &reason)) dialogs::MsgError(loadFailureText(path, reason), true);
}

void ChartReference::ladenClick()
{
    if (runtime::ProgramIsEnding()) return;
    // The dialog opens in the folder of the current reference file, otherwise in the data folder.
    const QString start = active() ? QFileInfo(file_).absolutePath() : runtime::env().Datapath;
    const QString path = chooser_ ? chooser_(chart_->window(), start) : QString();
    // Emitted whether or not a file was chosen.
    emit chart_->topPanelFocusRequested();
    if (path.isEmpty()) return;
    QString reason;
    if (!load(path, &reason)) {
        dialogs::MsgError(loadFailureText(path, reason), false);
        return;
    }
    // Remembered only after a successful load, so a file that cannot be read is never written to
    // the settings.
    settings::SaveReferenceFile(path);
}

void ChartReference::entfernenClick()
{
    if (runtime::ProgramIsEnding()) return;
    // The setting is emptied before clear(), so show() sees no file name and disables "entfernen".
    settings::SaveReferenceFile(QString());
    clear();
    emit chart_->topPanelFocusRequested();
}

void ChartReference::toleranzClick()
{
    if (runtime::ProgramIsEnding()) return;
    QString text = runtime::FloatToStrGeneral(tolerance_);
    // A missing asker counts as a cancel.
    const bool ok = asker_ && asker_(text);
    emit chart_->topPanelFocusRequested();
    if (!ok) return;
    const std::optional<double> t = runtime::StrToFloatLenient(text.trimmed());
    // Rejects unparsable text, NaN, infinity and values outside 0 to 100 inclusive: "150" gives
    // the message and leaves the tolerance as it was.
    if (!t || !std::isfinite(*t) || *t < 0 || *t > MaxTolerancePercent) {
        dialogs::MsgError(
            dialogs::Translate(QStringLiteral("Die Toleranz muss eine Zahl von 0 bis 100 sein: ")) +
                text,
            false);
        return;
    }
    // Stored first, then applied to the plot and the verdict.
    settings::SaveReferenceTolerance(*t);
    setTolerance(*t);
}

void ChartReference::setTolerance(double percent)
{
    // No upper bound here: -1 or NaN becomes 10, while 250 is kept.
    tolerance_ = std::isfinite(percent) && percent >= 0 ? percent : 10.0;
    plot_->setTolerance(tolerance_);
    if (layer_->visible()) layer_->replot();
    // The verdict is recomputed from the figures gathered so far; the tracker is not reset.
    emitVerdict();
}

void ChartReference::applyColour()
{
    // The line colour and the band shade both come from this one setting.
    plot_->setColour(IniColor(settings::referenceSettings().Farbe));
    if (layer_->visible()) layer_->replot();
}

// --- Verdict ---------------------------------------------------------------------------------

void ChartReference::updateVerdict()
{
    if (!active()) return;
    const LiveCurve c = liveCurve();
    // A full curve moves on with each record without growing: look at it again, once per set.
    const int sample = core::LastSampleIndex.load(std::memory_order_acquire);
    // A growing curve shows up in the tracker's seen count; a full one counts as moved only when a
    // new sample set has arrived since the last call.
    const bool moved = c.full && sample != lastSampleSeen_;
    lastSampleSeen_ = sample;
    const int before = tracker_.seen();
    // With `moved` the tracker looks at the whole curve again instead of only the points after the
    // last one it saw.
    tracker_.update(ref_, c.U, c.I, c.count, c.voltageFactor, c.currentFactor, moved);
    // The signal fires only when the comparison has new input, not on every plot step.
    if (moved || tracker_.seen() != before) emitVerdict();
}

void ChartReference::resetVerdict()
{
    tracker_.reset();
    // -1 makes the next full curve count as moved.
    lastSampleSeen_ = -1;
    emitVerdict();
}

void ChartReference::emitVerdict()
{
    // With no reference the verdict is None, whatever the tracker holds.
    verdict_ =
        active() ? analysis::VerdictFor(tracker_.figures(), tolerance_) : analysis::Verdict::None;
    emit verdictChanged(verdict_, tracker_.figures());
}

formats::ReferenceReport ChartReference::report(const formats::SeriesCurve &c) const
{
    formats::ReferenceReport r;
    r.file = file_;
    r.tolerance = tolerance_;
    r.floorPercent = settings::referenceSettings().Stromschwelle;
    r.floorCurrent = ref_.floorCurrent();
    // Compares only when both arrays hold at least points() values; otherwise the report keeps
    // default figures.
    if (active() && c.points() > 0 && c.U.size() >= size_t(c.points()) &&
        c.I.size() >= size_t(c.points())) {
        // Units the points were stored in; before the first point, those of the ranges.
        const QString uu = c.unitU.isEmpty() ? core::VoltageUnit.get() : c.unitU;
        const QString ui = c.unitI.isEmpty() ? core::CurrentUnit.get() : c.unitI;
        // The unit factors of the stored units go along, so the comparison works no matter which
        // units the points were stored in.
        r.figures = analysis::CompareWithReference(ref_, c.U.data(), c.I.data(), c.points(),
                                                   formats::VoltageUnitFactor(uu),
                                                   formats::CurrentUnitFactor(ui));
    }
    r.verdict = active() ? analysis::VerdictFor(r.figures, tolerance_) : analysis::Verdict::None;
    return r;
}

bool ChartReference::storeBeside(const QString &folder, const QString &stem,
                                 const formats::SeriesCurve &c, int *error)
{
    // Returns true both when nothing is written and during shutdown; only a failed write returns
    // false.
    if (runtime::ProgramIsEnding() || !active()) return true;
    // The file is stamped with the current date and time.
    return formats::WriteReferenceIni(formats::ReferenceIniPath(folder, stem), report(c),
                                      QDateTime::currentDateTime(), error);
}

} // namespace chart
