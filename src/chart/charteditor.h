#pragma once
// "Grafik einstellen": the chart editor over the chart's visual definition (title lines,
// colours, pens, axis fonts, series visibility). Changes reach the chart with "Übernehmen" or
// "OK"; "Abbrechen" leaves the chart as it was since the last "Übernehmen".
#include "chart/chartdefinition.h"

#include <QDialog>
#include <functional>

class QTabWidget;

namespace chart
{

class CurveChart;

class ChartEditor : public QDialog
{
    Q_OBJECT
public:
    explicit ChartEditor(CurveChart *chart, QWidget *parent = nullptr);

    // The definition as edited so far.
    const ChartDefinition &edited() const { return def_; }
    // Gives the edited definition to the chart.
    void apply();

private:
    QWidget *chartPage();
    QWidget *axesPage();
    QWidget *seriesPage();
    QWidget *axisBox(const QString &title, const QString &name, AxisDefinition &a);

    CurveChart *chart_;
    ChartDefinition def_;
};

} // namespace chart
