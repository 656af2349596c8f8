#pragma once
// The main window's chart `xyChart`: current over voltage with the trajectory of the newest
// record (`XY`), the limit lines (`Grenzen`) and the characteristic curve (`Kennlinie`); the
// plot step of the run loop, the colours of the program settings, freezing by click, the
// measuring cursor, zooming, the pop-up menu and the chart definition file.
#include "chart/chartdefinition.h"
#include "chart/compensationreadout.h"
#include "chart/footprint.h"
#include "core/chartinterface.h"
#include "core/curvewindow.h"
#include "core/samples.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <qcustomplot.h>

class QLabel;
class QMenu;
class QActionGroup;
class QRubberBand;

namespace chart
{

class ArrayCurve;
class ChartCursor;
class ChartReference;
class ChartFigures;
class FastTrace;
class StepTicker;
class TFoXYT;

// What the plot step did since the last take.
struct PlotStatistics {
    qint32 count = 0;             // PlotCount
    std::int64_t ticks = 0;       // PlotTicks, steady-clock ticks (runtime::TicksPerMs per ms)
    qint64 curvePointsCopied = 0; // points of the characteristic curve copied from the window
};

class CurveChart : public QCustomPlot, public core::ChartInterface
{
    Q_OBJECT
public:
    // The print choice of "Druckauswahl"; "aktuelles Bild" until the operator picks another
    // (none only when set so by the program).
    enum PrintChoice { PrintNone = 0, PrintCurrentPicture = 1, PrintCharacteristic = 2 };

    explicit CurveChart(QWidget *parent = nullptr);
    ~CurveChart() override;

    // --- core::ChartInterface -------------------------------------------------------------
    void clearSeries(core::ChartSeries s) override;
    void setCurrentAxis(double min, double max, double increment, const QString &title) override;
    void setVoltageAxis(double min, double max, double increment, const QString &title) override;

    // --- Wiring by the main window --------------------------------------------------------
    // Settings of section Programm the main window reads at its creation.
    void setUsefastpen(bool on) { usefastpen_ = on; }
    void setSchussbild(bool on) { schussbild_ = on; }
    void setMausbeimMessen(bool on);
    // The X-Y-T view redrawn by the plot step while it is visible; may be null.
    void setXytView(TFoXYT *view) { xyt_ = view; }
    // The read-outs of the newest maximum point above the chart; either may be null.
    void setMaxLabels(QLabel *stromMax, QLabel *spannungMax);
    // The read-out of the newest record's compensation (estimated C or why not); may be null.
    void setCompensationLabel(QLabel *label) { compensation_ = label; }

    // --- Drawing --------------------------------------------------------------------------
    // The plot step of the run loop: with NewData and LiveDisplay it takes the newest set,
    // draws it here and in a visible X-Y-T view, and counts the time taken.
    void PlotStep();
    // Draws sample set s (its colours are written here).
    void PlotSampleSet(core::TSample &s);
    // The characteristic curve as published (core::publishedCurve), copied so that later paints
    // do not depend on the acquisition thread.
    void ShowKennlinie();
    void ApplyChartSettings();
    // Takes PlotCount and PlotTicks and resets both (the status line).
    PlotStatistics takePlotStatistics();

    // --- Chart definition -----------------------------------------------------------------
    void LoadChartSettings();
    void SaveChartSettings();
    static QString chartSettingsPath(); // Configpath + "/xychart.cfg"
    ChartDefinition definition() const;
    void setDefinition(const ChartDefinition &d);
    static ChartDefinition builtinDefinition();

    // --- Operator -------------------------------------------------------------------------
    // A click on the chart or on the main window's TopPanel: freezes or releases the display.
    void xyChartClick();
    // The switch `useCursor`.
    void useCursorClick(bool on);
    bool cursorEnabled() const;
    // The cursor routine for a mouse position in chart pixels.
    void ChartMouseMove(int x, int y);
    QLabel *mouseStrom() const;
    QLabel *mouseSpannung() const;
    int cursorPointIndex() const; // marked point of XY, -1 for none
    // The shown characteristic curve's point nearest to a chart pixel, within the cursor mark's
    // radius (the lower index on a tie), -1 for none; and the record that point came from
    // (core::CurveRecordTag, core::NoCurveRecord when not known).
    int curvePointAt(const QPoint &pixel) const;
    quint64 curvePointRecord(int index) const;
    // "Grafik einstellen": the chart editor, then the definition is saved.
    void Grafikeinstellen1Click();
    QMenu *chartMenu() const { return Chartmenu; }
    int printChoice() const { return printChoice_; }
    void setPrintChoice(int choice);
    // Series titles, for instance after a language change.
    void setSeriesTitle(core::ChartSeries s, const QString &title);
    void setSeriesVisible(core::ChartSeries s, bool visible);
    bool seriesVisible(core::ChartSeries s) const;

    // --- Pictures and print-outs ----------------------------------------------------------
    // Title lines, shown only while setTitleVisible(true) (pictures and print-outs).
    void setTitleLines(const QStringList &lines);
    void clearTitleLines() { setTitleLines({}); }
    QStringList titleLines() const { return titleLines_; }
    void setTitleVisible(bool on);
    bool titleVisible() const { return titleElement_ != nullptr; }
    // The light scheme of pictures and print-outs: plot area and panel white, grid grey,
    // axis labels and titles black, Kennlinie blue. ApplyChartSettings brings the screen
    // colours back.
    void usePictureColours();
    // The chart as it is, rendered into an image of that size on white (no cursor mark).
    QImage renderImage(const QSize &size);
    // The same onto any painter (a printer page), `size` in the painter's device pixels.
    void renderOnto(QCPPainter *painter, const QSize &size);

    // --- Parts, for the main window and tests ---------------------------------------------
    FastTrace *XY() const { return xy_; }
    ArrayCurve *Grenzen() const { return grenzen_; }
    ArrayCurve *Kennlinie() const { return kennlinie_; }
    // The reference curve with its band and the verdict on the series.
    ChartReference *reference() const { return reference_; }
    // The element figures, their limits and the overall verdict.
    ChartFigures *figures() const { return figures_; }
    QCPLayer *seriesLayer() const { return seriesLayer_; }
    QCPLayer *cursorLayer() const { return cursorLayer_; }
    bool zoomed() const { return zoomed_; }
    // Back to the ranges the program set.
    void unzoom();

signals:
    // After a click and after the chart editor: the main window puts the focus on TopPanel.
    void topPanelFocusRequested();
    void liveDisplayChanged(bool live);
    // "Setup", "Sprache" and the "Druckauswahl" items of the pop-up menu.
    void setupRequested();
    void spracheRequested();
    void printChoiceChanged(int choice);
    // "Ergebnisse…": the results window.
    void resultsRequested();
    // A click on a point of the characteristic curve while the cursor follows the mouse:
    // `index` in the shown curve, `record` its record (see curvePointRecord).
    void curvePointClicked(int index, quint64 record);

protected:
    void paintEvent(QPaintEvent *event) override; // curvechart_paint.cpp
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    struct AxisSetting {
        double min = 0, max = 1, increment = 0.1;
    };
    void buildMenu();
    void setAxis(QCPAxis *axis, StepTicker *ticker, AxisSetting &keep, double min, double max,
                 double increment, const QString &title);
    void setMaxLabelColours();
    void zoomTo(const QRect &pixels);
    void redrawSeries();
    // The screen reduction of the record for the trace's mapping, when there is one.
    void useReduction(const core::TSample &s);
    void publishMapping();
    QCPAbstractPlottable *series(core::ChartSeries s) const;

    // The background and the chart's own layers composed for the paint (curvechart_paint.cpp);
    // made again after each full replot.
    QImage frame_;
    bool frameDirty_ = true;
    int bufferOf(const QCPLayer *layer) const;
    bool seriesDirect() const;
    // Where the series may lie on the screen now (known after a paint that drew them
    // directly): a new record repaints only that and where the new one will lie.
    Footprint onScreen_;
    bool onScreenKnown_ = false;
    bool nextSeriesFootprint(Footprint &f) const;
    static constexpr int MaxPartialCurvePoints = 100;

    FastTrace *xy_ = nullptr;
    ArrayCurve *grenzen_ = nullptr;
    ArrayCurve *kennlinie_ = nullptr;
    // The shown curve from kennFirst_ on; room for two of the longest, allocated once.
    core::TChartValues kennU_, kennI_;
    std::vector<quint64> kennRecord_; // the record of each shown point
    size_t kennFirst_ = 0;
    // Where the shown window lay in the shared arrays: how the curve moved on since.
    const double *kennBase_ = nullptr;
    qint64 kennStart_ = -1;
    int kennShown_ = 0;
    bool kennRecords_ = false; // the window carried the points' records
    quint16 kennEpoch_ = 0;
    int droppedSinceShown(const core::CurveWindow &w, int n) const;
    QSharedPointer<StepTicker> currentTicker_, voltageTicker_;
    AxisSetting currentAxis_, voltageAxis_;
    QCPLayer *seriesLayer_ = nullptr;
    QCPLayer *cursorLayer_ = nullptr;
    ChartCursor *cursor_ = nullptr;
    ChartReference *reference_ = nullptr;
    ChartFigures *figures_ = nullptr;
    TFoXYT *xyt_ = nullptr;
    QPointer<QLabel> stromMax_, spannungMax_, compensation_;
    CompensationReadoutTexts compensationTexts_;

    QMenu *Chartmenu = nullptr;
    QActionGroup *printGroup_ = nullptr;
    int printChoice_ = PrintCurrentPicture;

    QStringList titleLines_;
    QFont titleFont_;
    QColor titleColor_ = Qt::black;
    QCPTextElement *titleElement_ = nullptr;

    bool usefastpen_ = true;
    bool schussbild_ = true;
    PlotStatistics stats_;

    QRubberBand *rubberBand_ = nullptr;
    QPoint pressPos_;
    bool pressed_ = false;
    bool dragging_ = false;
    bool zoomed_ = false;
};

} // namespace chart
