#pragma once
// The measuring cursor of the curve chart: the trajectory point nearest to the mouse, marked by
// a dotted circle and a line to the mouse, with its current and voltage in two small read-outs.
#include <QColor>
#include <QObject>
#include <QPoint>
#include <qcustomplot.h>

class QLabel;

namespace chart
{

class FastTrace;

// The mark, drawn on a layer of its own so that moving it repaints only that layer.
class CursorMark : public QCPLayerable
{
    Q_OBJECT
public:
    static constexpr int Radius = 12;

    CursorMark(QCustomPlot *plot, const QString &layer);
    void set(const QPoint &point, const QPoint &mouse, const QColor &color);
    // Invisible while it marks nothing: the widget's paint leaves out a layer that shows nothing.
    void clear()
    {
        active_ = false;
        setVisible(false);
    }
    bool active() const { return active_; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override;
    void draw(QCPPainter *painter) override;

private:
    QPoint point_, mouse_;
    QColor color_;
    bool active_ = false;
};

class ChartCursor : public QObject
{
    Q_OBJECT
public:
    // The read-outs become children of the plot; the mark goes on `layer`.
    ChartCursor(QCustomPlot *plot, FastTrace *trace, QCPLayer *layer);

    // The switch: on shows the read-outs and follows the mouse, off hides them.
    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // Whether the cursor follows the mouse now: switched on, and not hidden by a running
    // series when MausbeimMessen is off.
    bool following() const;
    void setMausbeimMessen(bool on) { mausbeimMessen_ = on; }

    // The cursor routine for a mouse position in chart pixels.
    void move(int x, int y);
    // Removes the mark (the trace beneath has changed); the read-outs stay.
    void clearMark();
    // Mouse left the chart: as outside the plot area.
    void leave();

    int markedIndex() const { return markedIndex_; }
    QLabel *MouseStrom = nullptr;
    QLabel *MouseSpannung = nullptr;

private:
    void hideReadouts();
    void replotMark();

    QCustomPlot *plot_;
    FastTrace *trace_;
    QCPLayer *layer_;
    CursorMark *mark_;
    bool enabled_ = false;
    bool mausbeimMessen_ = true;
    int markedIndex_ = -1;
};

} // namespace chart
