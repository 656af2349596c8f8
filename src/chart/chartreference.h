#pragma once
// The reference curve of the main window's chart: choosing and dropping it (chart menu,
// section "Referenz" of the program settings), its line and tolerance band on a layer of their
// own below the series, and the verdict on the running series, followed point by point.
#include "analysis/referencecompare.h"
#include "formats/referenceini.h"
#include "formats/seriescurve.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QCPLayer;
class QWidget;

namespace chart
{

class CurveChart;
class ReferencePlot;

class ChartReference : public QObject
{
    Q_OBJECT
public:
    // Adds the layer, the plottable and the two menu items to the chart.
    explicit ChartReference(CurveChart *chart);

    // Reads the file and shows it; the verdict starts again. On failure the present reference
    // stays and `error` says why (German). Touches no setting.
    bool load(const QString &path, QString *error = nullptr);
    // No reference any more; the setting is left alone.
    void clear();
    bool active() const { return !ref_.empty(); }
    QString file() const { return file_; }
    const analysis::ReferenceCurve &curve() const { return ref_; }

    // Start-up: the file of the settings, if any. A file that cannot be read gives one message
    // and no reference; the setting stays, so the next start tries again.
    void restoreFromSettings();
    // "Referenzkennlinie laden…": a file dialog on the data folder; the chosen file is loaded
    // and remembered in the settings, or a message says why not.
    void ladenClick();
    // "Referenzkennlinie entfernen": drops it and forgets the setting.
    void entfernenClick();
    // The dialog of "laden", replaceable for tests: parent, start folder → chosen file or "".
    using FileChooser = std::function<QString(QWidget *, const QString &)>;
    void setFileChooser(FileChooser f) { chooser_ = std::move(f); }

    // "Referenztoleranz…": asks for the tolerance in percent (0 to MaxTolerancePercent) and
    // keeps it in the settings; anything else gives a message and changes nothing.
    void toleranzClick();
    // The question of "Referenztoleranz…", replaceable for tests: the shown value in, the
    // operator's text out; false when cancelled.
    using ToleranceAsker = std::function<bool(QString &)>;
    void setToleranceAsker(ToleranceAsker f) { asker_ = std::move(f); }
    static constexpr double MaxTolerancePercent = 100;

    double tolerance() const { return tolerance_; }
    void setTolerance(double percent);
    // The line colour (and band shade) from the settings; ApplyChartSettings calls it.
    void applyColour();

    // --- Verdict --------------------------------------------------------------------------
    // Adds the live curve's new points; the plot step calls it with every new sample set.
    void updateVerdict();
    // No points compared: series start, a cleared curve.
    void resetVerdict();
    analysis::Verdict verdict() const { return verdict_; }
    const analysis::DeviationFigures &figures() const { return tracker_.figures(); }

    // The figures of a stored copy of the curve (values in the curve's units).
    formats::ReferenceReport report(const formats::SeriesCurve &c) const;
    // With a reference set: writes "<folder>/<stem>_ref.ini" beside a stored series, from the
    // copy the other files were written from. Without a reference nothing is written. False
    // only on failure (`error`: its errno), which the caller tells with the store's others.
    bool storeBeside(const QString &folder, const QString &stem, const formats::SeriesCurve &c,
                     int *error = nullptr);

    // --- Parts, for tests -----------------------------------------------------------------
    ReferencePlot *plot() const { return plot_; }
    QCPLayer *layer() const { return layer_; }
    QAction *ladenAction() const { return laden_; }
    QAction *entfernenAction() const { return entfernen_; }
    QAction *toleranzAction() const { return toleranz_; }

signals:
    void verdictChanged(analysis::Verdict verdict, const analysis::DeviationFigures &figures);
    void referenceChanged(bool active);

private:
    void show();
    void emitVerdict();

    CurveChart *chart_;
    QCPLayer *layer_ = nullptr;
    ReferencePlot *plot_ = nullptr;
    QAction *laden_ = nullptr, *entfernen_ = nullptr, *toleranz_ = nullptr;
    FileChooser chooser_;
    ToleranceAsker asker_;

    QString file_;
    analysis::ReferenceCurve ref_;
    double tolerance_ = 10;
    analysis::DeviationTracker tracker_;
    analysis::Verdict verdict_ = analysis::Verdict::None;
    int lastSampleSeen_ = -1;
};

} // namespace chart
