#pragma once
// The visual definition of the curve chart, without data: what the chart editor changes and
// what xychart.cfg keeps, in INI form (Windows-1252, CR LF).
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace chart
{

// The axis titles are not part of it: the program sets them from the selected ranges.
struct AxisDefinition {
    QFont titleFont;
    QColor titleColor;
    QFont labelFont;
    QColor labelColor;
    bool gridVisible = true;
    QColor gridColor;
    Qt::PenStyle gridStyle = Qt::DotLine;
    QColor lineColor;

    bool operator==(const AxisDefinition &) const = default;
};

struct SeriesDefinition {
    QString title;
    bool visible = true;
    QColor color;
    int width = 1;
    Qt::PenStyle style = Qt::SolidLine;
    int markSize = 0; // 0: no point marks

    bool operator==(const SeriesDefinition &) const = default;
};

struct ChartDefinition {
    QStringList titleLines;
    QFont titleFont;
    QColor titleColor;
    QColor panelColor;                      // around the plot area
    QColor plotColor;                       // plot area
    AxisDefinition current;                 // left axis
    AxisDefinition voltage;                 // bottom axis
    std::array<SeriesDefinition, 3> series; // XY, Grenzen, Kennlinie

    bool operator==(const ChartDefinition &) const = default;
};

// Text form. Every key is written; reading starts from `base` and replaces what the text
// holds in a readable form, so a damaged or partial file changes only what it gets right.
QByteArray ChartDefinitionToIni(const ChartDefinition &d);
ChartDefinition ChartDefinitionFromIni(const QByteArray &text, const ChartDefinition &base);

// Pen style names as the file writes them ("Solid", "Dash", "Dot", "DashDot", "DashDotDot",
// "None"); an unknown name gives nothing.
QString PenStyleName(Qt::PenStyle s);
std::optional<Qt::PenStyle> PenStyleFromName(const QString &name);

} // namespace chart
