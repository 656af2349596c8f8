// The results window's two plots: the histogram of UBeiIref with mean and limits, and the run
// chart in test order with mean and mean ± 3 sigma.
#include "results/resultswindow.h"

#include "dialogs/translate.h"
#include "runtime/formats.h"

#include <qcustomplot.h>

namespace results
{
namespace
{
// Draws a line across the whole plot height: the straight item passes through both points without
// ending at them, so any two y values give a vertical line. A NaN x (no mean, an unknown limit)
// draws nothing.
void verticalLine(QCustomPlot *p, double x, const QPen &pen)
{
    if (!std::isfinite(x)) return;
    auto *l = new QCPItemStraightLine(p);
    l->point1->setCoords(x, 0);
    l->point2->setCoords(x, 1);
    l->setPen(pen);
}

void horizontalLine(QCustomPlot *p, double y, const QPen &pen)
{
    if (!std::isfinite(y)) return;
    auto *l = new QCPItemStraightLine(p);
    l->point1->setCoords(0, y);
    l->point2->setCoords(1, y);
    l->setPen(pen);
}

// Tick labels with the station's decimal separator; a count or a place in the test order is
// ticked at whole numbers only.
class StationTicker : public QCPAxisTicker
{
public:
    explicit StationTicker(bool whole) : whole_(whole) {}

protected:
    // On a whole-number axis the automatic step is rounded down and kept at least 1. A step of 2.5
    // becomes 2 and one of 0.2 becomes 1, so no tick falls between two counts.
    double getTickStep(const QCPRange &range) override
    {
        const double step = QCPAxisTicker::getTickStep(range);
        return whole_ ? std::max(1.0, std::floor(step)) : step;
    }
    // With a whole step of up to 10, each integer between two ticks gets a sub-tick: a step of 5
    // gives 4 sub-ticks, at 1, 2, 3 and 4.
    int getSubTickCount(double tickStep) override
    {
        if (whole_ && tickStep <= 10) return std::max(0, int(tickStep) - 1);
        return QCPAxisTicker::getSubTickCount(tickStep);
    }
    // Formats in the C locale whatever locale the axis passes, then puts the station's separator
    // in place of the point, as FormatValue does for the table.
    QString getTickLabel(double tick, const QLocale &, QChar formatChar, int precision) override
    {
        QString s = QCPAxisTicker::getTickLabel(tick, QLocale::c(), formatChar, precision);
        const QChar sep = runtime::DecimalSeparator();
        if (sep != u'.') s.replace(u'.', sep);
        return s;
    }

private:
    bool whole_;
};

const QPen MeanPen(QColor(0, 110, 0), 2);
const QPen SigmaPen(QColor(200, 120, 0), 1, Qt::DashLine);
const QPen LimitPen(QColor(200, 0, 0), 1, Qt::DotLine);
} // namespace

void ResultsWindow::setupAxes()
{
    histogram_->xAxis->setTicker(QSharedPointer<StationTicker>::create(false));
    histogram_->yAxis->setTicker(QSharedPointer<StationTicker>::create(true));
    runChart_->xAxis->setTicker(QSharedPointer<StationTicker>::create(true));
    runChart_->yAxis->setTicker(QSharedPointer<StationTicker>::create(false));
    labelAxes();
}

void ResultsWindow::labelAxes()
{
    const QString value = dialogs::Translate(QStringLiteral("U bei Iref [V]"));
    histogram_->xAxis->setLabel(value);
    histogram_->yAxis->setLabel(dialogs::Translate(QStringLiteral("Anzahl")));
    runChart_->xAxis->setLabel(dialogs::Translate(QStringLiteral("Prüfling (Reihenfolge)")));
    runChart_->yAxis->setLabel(value);
    // Replotted so that labels changed by a language switch show at once.
    histogram_->replot();
    runChart_->replot();
}

void ResultsWindow::plotHistogram()
{
    QCustomPlot *p = histogram_;
    p->clearPlottables();
    p->clearItems();
    const std::vector<double> &values = values_;
    if (values.empty()) {
        p->replot();
        return;
    }
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    double lo = *mn, hi = *mx;
    // All values equal (or a single value): the range is widened by 0.5 on each side so the bin
    // width is not zero. All values at 3.0 give 2.5 … 3.5.
    if (!(hi > lo)) {
        lo -= 0.5;
        hi += 0.5;
    }
    // The square root of the count, kept between 5 and 40 bins. 10 values give 4, raised to 5; 100
    // give 10; 2000 give 45, cut to 40.
    const int bins = std::clamp(int(std::ceil(std::sqrt(double(values.size())))), 5, 40);
    const double width = (hi - lo) / bins;
    QVector<double> centres(bins), counts(bins, 0);
    for (int i = 0; i < bins; ++i)
        centres[i] = lo + (i + 0.5) * width;
    // The bin is the whole number of widths above lo. The maximum itself would land in bin `bins`,
    // so it goes into the last one.
    for (double v : values)
        counts[std::min(bins - 1, int((v - lo) / width))] += 1;
    auto *bars = new QCPBars(p->xAxis, p->yAxis);
    bars->setWidth(width * 0.95);
    bars->setBrush(QColor(90, 130, 200));
    bars->setPen(Qt::NoPen);
    bars->setData(centres, counts, true);
    verticalLine(p, stats_.mean, MeanPen);
    verticalLine(p, lower_, LimitPen);
    verticalLine(p, upper_, LimitPen);
    // One bin of margin beyond the data, widened further so that a limit outside the data still
    // has its line in view.
    double left = lo - width, right = hi + width;
    for (double l : {lower_, upper_})
        if (std::isfinite(l)) {
            left = std::min(left, l - width);
            right = std::max(right, l + width);
        }
    p->xAxis->setRange(left, right);
    // The top is 10 % above the highest bar plus one, so a lone count of 1 still has room.
    p->yAxis->setRange(0, *std::max_element(counts.begin(), counts.end()) * 1.1 + 1);
    p->replot();
}

void ResultsWindow::plotRunChart()
{
    QCustomPlot *p = runChart_;
    p->clearPlottables();
    p->clearItems();
    QVector<double> x(qsizetype(values_.size())), y(qsizetype(values_.size()));
    for (size_t i = 0; i < values_.size(); ++i) {
        x[qsizetype(i)] = double(i + 1);
        y[qsizetype(i)] = values_[i];
    }
    auto *g = p->addGraph();
    g->setLineStyle(QCPGraph::lsLine);
    // Marks only where they can be told apart; a long lot is a line (drawn per pixel column).
    if (values_.size() <= 500) g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 4));
    g->setData(x, y, true);
    horizontalLine(p, stats_.mean, MeanPen);
    // A NaN sigma draws no ±3 sigma lines and leaves them out of the axis range.
    if (std::isfinite(stats_.sigma)) {
        horizontalLine(p, stats_.mean + 3 * stats_.sigma, SigmaPen);
        horizontalLine(p, stats_.mean - 3 * stats_.sigma, SigmaPen);
    }
    // An empty lot leaves the axes as they were.
    if (!y.isEmpty()) {
        double lo = *std::min_element(y.begin(), y.end()),
               hi = *std::max_element(y.begin(), y.end());
        if (std::isfinite(stats_.sigma)) {
            lo = std::min(lo, stats_.mean - 3 * stats_.sigma);
            hi = std::max(hi, stats_.mean + 3 * stats_.sigma);
        }
        // 5 % padding on each side. When every point and line coincides, 1 is used instead, so the
        // range is not empty.
        const double pad = hi > lo ? (hi - lo) * 0.05 : 1;
        p->yAxis->setRange(lo - pad, hi + pad);
        // From 0 to n + 1, so the first and last points, at 1 and n, stand off the edges.
        p->xAxis->setRange(0, x.last() + 1);
    }
    p->replot();
}

} // namespace results
