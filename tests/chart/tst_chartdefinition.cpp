// The chart's visual definition and xychart.cfg: the text form both ways, damaged files, and
// what loading may and may not change.
#include "support_chartfixture.h"

#include "chart/arraycurve.h"
#include "chart/chartdefinition.h"
#include "chart/inicolor.h"
#include "runtime/codec1252.h"

#include <QFile>

using namespace charttest;
using chart::ChartDefinition;

// Each slot runs between init, which calls setUp(false) from ChartFixture, and cleanup's tearDown.
// Tests that load the definition first write xychart.cfg themselves, through writeFile or
// SaveChartSettings.
class TstChartDefinition : public QObject, ChartFixture
{
    Q_OBJECT

    static ChartDefinition changed()
    {
        // Starts from the builtin definition and changes the title text, fonts, colours, grid and
        // series pens and marks, so a round trip that loses any of these fails the equality
        // checks. The title lines carry umlauts, an empty line and leading spaces.
        ChartDefinition d = chart::CurveChart::builtinDefinition();
        d.titleLines = {QStringLiteral("Prüfung Ä=1"), QString(), QStringLiteral("  Zeile 3")};
        d.titleFont = QFont(QStringLiteral("Courier"), 17, QFont::Bold, true);
        d.titleColor = QColor(1, 2, 3);
        d.panelColor = QColor(10, 20, 30);
        d.plotColor = QColor(200, 100, 50);
        d.current.labelFont = QFont(QStringLiteral("Arial"), 7);
        d.current.gridVisible = false;
        d.current.gridStyle = Qt::DashDotLine;
        d.voltage.lineColor = QColor(255, 255, 255);
        d.voltage.titleColor = QColor(0, 255, 255);
        d.series[0].visible = false;
        d.series[0].title = QStringLiteral("Spur");
        d.series[1].style = Qt::DashLine;
        d.series[1].width = 2;
        d.series[2].markSize = 4;
        d.series[2].style = Qt::NoPen;
        return d;
    }

    // Replaces the file at the chart's settings path with the given raw bytes, so each data row
    // sees only its own text.
    static void writeFile(const QByteArray &text)
    {
        QFile f(chart::CurveChart::chartSettingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private slots:
    void init() { setUp(false); }
    void cleanup() { tearDown(); }

    void textRoundTrip()
    {
        const ChartDefinition d = changed();
        const QByteArray text = chart::ChartDefinitionToIni(d);
        // The writer ends lines with CRLF and writes the quoted title in code page 1252, so the
        // expected bytes are built with toCp1252 rather than as UTF-8.
        QVERIFY(text.contains("\r\n"));
        QVERIFY(text.contains(runtime::toCp1252(u"Title0=\"Prüfung Ä=1\"")));
        // The second argument is the base for keys the text lacks. Since every changed field is
        // written, the parsed result must equal d and must not fall back to the builtin.
        QCOMPARE(chart::ChartDefinitionFromIni(text, chart::CurveChart::builtinDefinition()), d);
    }

    // The chart gives back what it was given; through the file a fresh chart gets the same.
    void saveAndLoad()
    {
        const ChartDefinition d = changed();
        chart->setDefinition(d);
        QCOMPARE(chart->definition(), d);
        chart->SaveChartSettings();
        QVERIFY(QFile::exists(configDir->filePath(QStringLiteral("xychart.cfg"))));

        chart::CurveChart fresh;
        // A fresh chart starts from the builtin definition. After loading, both the stored
        // definition and the plottables must follow the file: XY is hidden by series 0, and the
        // curve takes its mark size from series 2.
        fresh.LoadChartSettings();
        QCOMPARE(fresh.definition(), d);
        QVERIFY(!fresh.seriesVisible(core::ChartSeries::XY));
        QCOMPARE(fresh.Kennlinie()->markSize(), 4);
    }

    // Each value the file gets wrong leaves the chart's own; the rest is taken.
    void damagedValuesAreSkipped_data()
    {
        // Each row holds one damaged entry. The test appends a valid [Series2] Width=5 after it,
        // so the parser must carry on past the damage and take that value.
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("colour not a number") << QByteArray("[Chart]\r\nPlotColor=grau\r\n");
        QTest::newRow("colour out of range") << QByteArray("[Chart]\r\nPlotColor=16777216\r\n");
        QTest::newRow("width out of range") << QByteArray("[Series1]\r\nWidth=99\r\n");
        QTest::newRow("unknown pen style") << QByteArray("[Series1]\r\nStyle=Wellig\r\n");
        QTest::newRow("title count too large") << QByteArray("[Chart]\r\nTitleLines=5000\r\n");
        // The explicit length keeps the NUL and 0xFF bytes, which the const char* constructor
        // would cut at the NUL. The 12 bytes end just before the trailing [, so the file carries
        // on with the appended [Series2].
        QTest::newRow("no key at all") << QByteArray("Unsinn\r\n\0\xff\r\n[", 12);
    }
    void damagedValuesAreSkipped()
    {
        QFETCH(QByteArray, lines);
        const ChartDefinition before = chart->definition();
        writeFile(lines + "[Series2]\r\nWidth=5\r\n");
        chart->LoadChartSettings();
        ChartDefinition expected = before;
        // Only the one valid value may differ from the state before loading; every damaged field
        // keeps the chart's own value.
        expected.series[2].width = 5;
        QCOMPARE(chart->definition(), expected);
    }

    void missingFileKeepsBuiltin()
    {
        const ChartDefinition before = chart->definition();
        // No file has been written in this test, so loading must leave the definition as it was.
        chart->LoadChartSettings();
        QCOMPARE(chart->definition(), before);
    }

    void unwritableFolderIsIgnored()
    {
        // Points the configuration path at nested folders that do not exist. The save must create
        // neither the folders nor the file, and must return without failing.
        runtime::env().Configpath = configDir->filePath(QStringLiteral("fehlt/nicht/da"));
        chart->SaveChartSettings();
        QVERIFY(!QFile::exists(chart::CurveChart::chartSettingsPath()));
    }

    // Axis titles belong to the selected ranges, not to the file.
    void loadKeepsAxisTitles()
    {
        // The file holds the changed definition, yet the axis labels must stay at the fixture's
        // ranges: µA for current and kV for voltage.
        writeFile(chart::ChartDefinitionToIni(changed()));
        chart->LoadChartSettings();
        QCOMPARE(chart->yAxis->label(), QStringLiteral("µA"));
        QCOMPARE(chart->xAxis->label(), QStringLiteral("kV"));
    }

    // The program settings' colours come back with ApplyChartSettings; fonts and pen styles
    // of the definition stay.
    void settingsColoursWinOverTheFile()
    {
        writeFile(chart::ChartDefinitionToIni(changed()));
        chart->LoadChartSettings();
        // ApplyChartSettings after loading puts back the program settings' colours and makes
        // series 0 visible again. The file's pen style, label font size and title lines remain.
        chart->ApplyChartSettings();
        const ChartDefinition d = chart->definition();
        QCOMPARE(d.plotColor, chart::IniColor(settings::programSettings().Farbescope));
        QCOMPARE(d.series[1].color, chart::IniColor(settings::programSettings().FarbeGrenzwerte));
        QVERIFY(d.series[0].visible);
        QCOMPARE(d.series[1].style, Qt::DashLine);
        QCOMPARE(d.current.labelFont.pointSize(), 7);
        QCOMPARE(d.titleLines, changed().titleLines);
    }
};

QTEST_MAIN(TstChartDefinition)
#include "tst_chartdefinition.moc"
