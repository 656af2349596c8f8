#pragma once
// The X-Y-T view: the newest record over time, current on the left axis and voltage on the
// right one.
#include "core/samples.h"
#include "dialogs/toolwindow.h"

#include <QSharedPointer>

class QCustomPlot;

namespace chart
{

class FastTrace;
class StepTicker;

class TFoXYT : public dialogs::ToolWindow
{
    Q_OBJECT
public:
    explicit TFoXYT(QWidget *parent = nullptr);
    ~TFoXYT() override;

    // Shows sample set s; its arrays are read by reference until the next call or clear.
    void DrawSampleSet(const core::TSample &s);
    // Empties both series (a new series starts); a shown curve point's record goes too.
    void clearSeries();
    // Shows the record behind a curve point, named in the caption after the view's title, and
    // keeps it: the plot step leaves a pinned view alone until it is hidden or cleared.
    void showRecord(const core::TSample &s, const QString &what);
    bool pinned() const { return pinned_; }

    QCustomPlot *UrChart() const { return urChart_; }
    FastTrace *Series1() const { return series1_; } // current over time
    FastTrace *Series2() const { return series2_; } // voltage over time
    // The current as measured, shown beside Series1 when the record was compensated.
    FastTrace *rawCurrent() const { return rawCurrent_; }
    StepTicker *currentTicker() const { return currentTicker_.data(); }
    StepTicker *voltageTicker() const { return voltageTicker_.data(); }
    StepTicker *timeTicker() const { return timeTicker_.data(); }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void applyColours();
    void unpin();

    QCustomPlot *urChart_ = nullptr;
    FastTrace *series1_ = nullptr;
    FastTrace *series2_ = nullptr;
    FastTrace *rawCurrent_ = nullptr;
    // The shown record's measured current, converted from its codes (full record size).
    core::TChartValues rawCurrentValues_;
    QSharedPointer<StepTicker> currentTicker_, voltageTicker_, timeTicker_;
    bool pinned_ = false;
};

} // namespace chart
