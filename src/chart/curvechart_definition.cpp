// The curve chart's visual definition: taking it from the chart and giving it back, the file
// xychart.cfg and the chart editor.
#include "chart/arraycurve.h"
#include "chart/charteditor.h"
#include "chart/curvechart.h"
#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "core/chartinterface.h"
#include "runtime/atomicfile.h"
#include "runtime/environment.h"
#include "settings/programsettings.h"

#include <QFile>

namespace chart
{

namespace
{

// Reads only fonts, colours, grid visibility and style, and the axis line colour; ranges,
// increments and pen widths are not part of the definition.
AxisDefinition axisDefinition(const QCPAxis *a)
{
    AxisDefinition d;
    d.titleFont = a->labelFont();
    d.titleColor = a->labelColor();
    d.labelFont = a->tickLabelFont();
    d.labelColor = a->tickLabelColor();
    d.gridVisible = a->grid()->visible();
    d.gridColor = a->grid()->pen().color();
    d.gridStyle = a->grid()->pen().style();
    d.lineColor = a->basePen().color();
    return d;
}

// Base, tick and sub-tick pens all get the line colour at width 1, so reading it back from the
// base pen covers all three. The grid pen has width 0, a cosmetic line, and the sub-grid is always
// off.
void applyAxis(QCPAxis *a, const AxisDefinition &d)
{
    a->setLabelFont(d.titleFont);
    a->setLabelColor(d.titleColor);
    a->setTickLabelFont(d.labelFont);
    a->setTickLabelColor(d.labelColor);
    a->grid()->setVisible(d.gridVisible);
    a->grid()->setPen(QPen(d.gridColor, 0, d.gridStyle));
    a->grid()->setSubGridVisible(false);
    a->setBasePen(QPen(d.lineColor, 1));
    a->setTickPen(QPen(d.lineColor, 1));
    a->setSubTickPen(QPen(d.lineColor, 1));
}

// Mark size is passed in because the plottable does not hold one; XY passes 0.
SeriesDefinition seriesDefinition(const QCPAbstractPlottable *p, int markSize)
{
    SeriesDefinition d;
    d.title = p->name();
    d.visible = p->visible();
    d.color = p->pen().color();
    d.width = p->pen().width();
    d.style = p->pen().style();
    d.markSize = markSize;
    return d;
}

// Mark size is not applied here; setDefinition sets it only for Grenzen and Kennlinie, so XY
// ignores any mark size it is given.
void applySeries(QCPAbstractPlottable *p, const SeriesDefinition &d)
{
    p->setName(d.title);
    p->setVisible(d.visible);
    p->setPen(QPen(d.color, d.width, d.style));
}

} // namespace

// Colours come from the program settings. The voltage axis copies the current axis and differs
// only in its title and label colour.
ChartDefinition CurveChart::builtinDefinition()
{
    const settings::ProgramSettings &ps = settings::programSettings();
    ChartDefinition d;
    d.titleFont = QFont(QStringLiteral("Arial"), 12, QFont::Bold);
    d.titleColor = Qt::black;
    d.panelColor = IniColor(ps.FarbeScopepanel);
    d.plotColor = IniColor(ps.Farbescope);
    const QFont titleFont(QStringLiteral("Arial"), 10, QFont::Bold);
    const QFont labelFont(QStringLiteral("Arial"), 9);
    d.current =
        AxisDefinition{titleFont, IniColor(ps.FarbeSkalay), labelFont,   IniColor(ps.FarbeSkalay),
                       true,      IniColor(ps.FarbeGrid),   Qt::DotLine, QColor(192, 192, 192)};
    d.voltage = d.current;
    d.voltage.titleColor = d.voltage.labelColor = IniColor(ps.FarbeSkalaX);
    d.series[0] = SeriesDefinition{
        QStringLiteral("XY-Werte"), true, IniColor(ps.FarbeDCansteigend), 1, Qt::SolidLine, 0};
    d.series[1] = SeriesDefinition{
        QStringLiteral("Grenzwerte"), true, IniColor(ps.FarbeGrenzwerte), 1, Qt::DotLine, 0};
    d.series[2] = SeriesDefinition{
        QStringLiteral("Kennlinie"), true, IniColor(ps.FarbeKennlinie), 1, Qt::SolidLine, 1};
    return d;
}

// Reads the chart as it stands now, so SaveChartSettings writes whatever colours are currently
// shown.
ChartDefinition CurveChart::definition() const
{
    ChartDefinition d;
    d.titleLines = titleLines_;
    d.titleFont = titleFont_;
    d.titleColor = titleColor_;
    d.panelColor = mBackgroundBrush.color();
    d.plotColor = axisRect()->backgroundBrush().color();
    d.current = axisDefinition(yAxis);
    d.voltage = axisDefinition(xAxis);
    d.series[0] = seriesDefinition(xy_, 0);
    d.series[1] = seriesDefinition(grenzen_, grenzen_->markSize());
    d.series[2] = seriesDefinition(kennlinie_, kennlinie_->markSize());
    return d;
}

// The font and colour are kept in fields as well, because the title element exists only while the
// title is visible.
void CurveChart::setDefinition(const ChartDefinition &d)
{
    titleFont_ = d.titleFont;
    titleColor_ = d.titleColor;
    setTitleLines(d.titleLines);
    if (titleElement_) {
        titleElement_->setFont(titleFont_);
        titleElement_->setTextColor(titleColor_);
    }
    setBackground(QBrush(d.panelColor));
    axisRect()->setBackground(QBrush(d.plotColor));
    applyAxis(yAxis, d.current);
    applyAxis(xAxis, d.voltage);
    applySeries(xy_, d.series[0]);
    applySeries(grenzen_, d.series[1]);
    grenzen_->setMarkSize(d.series[1].markSize);
    applySeries(kennlinie_, d.series[2]);
    kennlinie_->setMarkSize(d.series[2].markSize);
    replot(rpQueuedReplot);
}

QString CurveChart::chartSettingsPath()
{
    return runtime::env().Configpath + QStringLiteral("/xychart.cfg");
}

void CurveChart::LoadChartSettings()
{
    QFile f(chartSettingsPath());
    // A missing or unreadable file leaves the current definition unchanged.
    if (!f.open(QIODevice::ReadOnly)) return; // the chart keeps its built-in definition
    const QByteArray text = f.readAll();
    // A read error also stops here, so partly read text is never applied.
    if (f.error() != QFileDevice::NoError) return;
    // The current definition is passed in with the file text, as the base the file's values are
    // applied to.
    setDefinition(ChartDefinitionFromIni(text, definition()));
}

void CurveChart::SaveChartSettings()
{
    // Written through the atomic file helper; its result is not checked.
    runtime::WriteFileAtomically(chartSettingsPath(), ChartDefinitionToIni(definition()));
}

void CurveChart::Grafikeinstellen1Click()
{
    // No editor opens once the program is ending. After the editor closes, the definition is saved
    // however the dialog ended.
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    ChartEditor editor(this, window());
    editor.exec();
    SaveChartSettings();
    emit topPanelFocusRequested();
}

} // namespace chart
