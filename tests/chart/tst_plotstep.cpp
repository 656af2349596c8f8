// The plot step of the run loop and the drawing of one sample set: which series change, the
// shading and its colours, the limit lines, the characteristic curve, the statistics.
#include "support_chartfixture.h"

#include "chart/arraycurve.h"
#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "chart/shading.h"
#include "chart/tfoxyt.h"
#include "core/curvewindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

using namespace charttest;
using core::buffers;

class TstPlotStep : public QObject, ChartFixture
{
    Q_OBJECT

    static settings::ProgramSettings &ps() { return settings::programSettings(); }
    static constexpr qint32 Green = 65280;   // rising default
    static constexpr qint32 Cyan = 16776960; // falling default
    static constexpr qint32 Teal = 8421376;  // fast pen default

    // Steps (0, 2, 4, 1, 4) with the maximum at index 2.
    static core::TSample &fiveSteps(int slot, double maxStep = 4)
    {
        core::TSample &s = fillRamp(slot, 5, 1, 10);
        const double steps[5] = {0, 2, 4, 1, 4};
        std::copy_n(steps, 5, s.Steps.data());
        s.MaxStep = maxStep;
        s.MaxIndex = 2;
        return s;
    }

private slots:
    void init() { setUp(false); }
    void cleanup() { tearDown(); }

    void shadeGrey_data()
    {
        QTest::addColumn<int>("maximal");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("maxStep");
        QTest::addColumn<qint32>("grey");
        QTest::newRow("half the longest step, 127: 63.5 -> 64")
            << 127 << 2.0 << 4.0 << qint32(0xBFBFBF);
        QTest::newRow("half, 125: 62.5 -> 62 (ties to even)")
            << 125 << 2.0 << 4.0 << qint32(0xC1C1C1);
        QTest::newRow("quarter, 127: 31.75 -> 32") << 127 << 1.0 << 4.0 << qint32(0xDFDFDF);
        QTest::newRow("longest step, 127") << 127 << 4.0 << 4.0 << qint32(0x808080);
        QTest::newRow("no movement keeps the full colour") << 127 << 0.0 << 4.0 << qint32(0xFFFFFF);
        QTest::newRow("MaxStep 0: full colour, no division")
            << 127 << 3.0 << 0.0 << qint32(0xFFFFFF);
        QTest::newRow("MaxStep NaN: full colour") << 127 << 3.0 << qQNaN() << qint32(0xFFFFFF);
        // 256 passes 255: c = -1, and the 32-bit sum -65793 is what gets ANDed.
        QTest::newRow("256, longest step: 32-bit wrap") << 256 << 4.0 << 4.0 << qint32(-65793);
    }
    void shadeGrey()
    {
        QFETCH(int, maximal);
        QFETCH(double, step);
        QFETCH(double, maxStep);
        QTEST(chart::ShadeGrey(step, maxStep, maximal), "grey");
    }

    // Rising colour up to the maximum point, falling from it on, each ANDed with its grey.
    void shadingThroughThePlotStep()
    {
        chart->setUsefastpen(false);
        fiveSteps(0);
        publish(0);
        chart->PlotStep();

        const core::TSample &s = buffers().SampleRing[0];
        const qint32 expected[5] = {Green & 0xFFFFFF, Green & 0xBFBFBF, Cyan & 0x808080,
                                    Cyan & 0xDFDFDF, Cyan & 0x808080};
        for (int k = 0; k < 5; ++k)
            QCOMPARE(qint32(s.Colors[size_t(k)]), expected[k]);
        QCOMPARE(qint32(s.Colors[1]), 0x00BF00); // grey 191 on green
        chart::FastTrace *xy = chart->XY();
        QVERIFY(xy->colorEachPoint());
        QVERIFY(!xy->fastPen());
        QVERIFY(xy->references(&s.U));
        QCOMPARE(xy->count(), 5);
    }

    void shadingNeedsItsSettings_data()
    {
        QTest::addColumn<bool>("helligkeit");
        QTest::addColumn<bool>("usefastpen");
        QTest::addColumn<bool>("shaded");
        QTest::newRow("shading on, fast pen off") << true << false << true;
        QTest::newRow("fast pen wins") << true << true << false;
        QTest::newRow("shading off") << false << false << false;
    }
    void shadingNeedsItsSettings()
    {
        QFETCH(bool, helligkeit);
        QFETCH(bool, usefastpen);
        QFETCH(bool, shaded);
        ps().Helligkeitverwenden = helligkeit;
        chart->setUsefastpen(usefastpen);
        core::TSample &s = fiveSteps(0);
        std::fill_n(s.Colors.data(), 5, 0x123456u);
        chart->PlotSampleSet(s);
        chart::FastTrace *xy = chart->XY();
        QCOMPARE(xy->colorEachPoint(), shaded);
        QCOMPARE(s.Colors[1] != 0x123456u, shaded);
        if (!shaded) {
            QCOMPARE(xy->pen().color(), chart::IniColor(Teal));
            QCOMPARE(xy->fastPen(), usefastpen);
        }
    }

    // All points equal: the record has no longest step. Every point keeps the full rising
    // colour, the record's maximum index stays, and a record filling the whole ring slot
    // writes no colour past its end.
    void maxStepZero()
    {
        chart->setUsefastpen(false);
        core::TSample &s = buffers().SampleRing[3];
        const int n = core::MaxRecordLength;
        s.RecordLength = n;
        std::fill_n(s.U.data(), n, 0.5);
        std::fill_n(s.I.data(), n, 5.0);
        std::fill_n(s.Steps.data(), n, 0.0);
        std::fill_n(s.Colors.data(), n, 0u);
        s.MaxStep = 0;
        s.MaxIndex = 17;
        chart->PlotSampleSet(s);
        QCOMPARE(s.MaxIndex, 17);
        QCOMPARE(chart::ShadeSample(s, Green, Cyan, 127), n);
        for (int k : {0, 17, n / 2, n - 1})
            QCOMPARE(qint32(s.Colors[size_t(k)]), Green);
        QCOMPARE(chart->XY()->count(), n);
    }

    void dcLimitCornerAndMaxima()
    {
        core::TSample &s = fiveSteps(0);
        auto *strom = new QLabel(chart.get());
        auto *spannung = new QLabel(chart.get());
        chart->setMaxLabels(strom, spannung);
        chart->PlotSampleSet(s);

        chart::ArrayCurve *g = chart->Grenzen();
        QCOMPARE(g->count(), 3);
        const double x[3] = {0, 0.8, 0.8}, y[3] = {8, 8, 0};
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(g->keyAt(k), x[k]);
            QCOMPARE(g->valueAt(k), y[k]);
        }
        // The maximum point is (1 kV, 10 µA) at index 2.
        QCOMPARE(strom->text(), QStringLiteral("10,00 µA"));
        QCOMPARE(spannung->text(), QStringLiteral("1,000 kV"));
        QCOMPARE(strom->palette().color(QPalette::WindowText), chart::IniColor(ps().FarbeSkalay));
        QCOMPARE(spannung->palette().color(QPalette::WindowText),
                 chart::IniColor(ps().FarbeSkalaX));
    }

    // The maxima's read-outs change with every record: the window around them is not laid
    // out again (a layout moves and repaints the whole row), except once when a longer text
    // needs more room, which it gets whole.
    void maximaReadoutsKeepTheWindowsLayout()
    {
        QWidget panel;
        auto *row = new QHBoxLayout(&panel);
        auto *strom = new QLabel(&panel);
        auto *spannung = new QLabel(&panel);
        strom->setMinimumWidth(70);
        spannung->setMinimumWidth(70);
        row->addWidget(strom);
        row->addWidget(spannung);
        row->addWidget(new QCheckBox(QStringLiteral("Kennlinie"), &panel));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        chart->setMaxLabels(strom, spannung);
        struct LayoutWatch : QObject {
            int requests = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                requests += e->type() == QEvent::LayoutRequest;
                return false;
            }
        } watch;
        panel.installEventFilter(&watch);
        const struct {
            double u, i;
            const char *strom;
            int layouts;                     // at most
        } steps[] = {{1, 10, "10,00 µA", 1}, // the first record sets the size
                     {0.5, 2.5, "2,50 µA", 0},        {0.9, 9.99, "9,99 µA", 0},
                     {1, 12345.5, "12345,50 µA", 1}, // wider: once
                     {1, 12345.25, "12345,25 µA", 0}, {0.5, 2.5, "2,50 µA", 0}};
        for (const auto &step : steps) {
            core::TSample &s = fillRamp(0, 100, step.u, step.i);
            watch.requests = 0;
            chart->PlotSampleSet(s);
            QCoreApplication::sendPostedEvents();
            QCOMPARE(strom->text(), QString::fromUtf8(step.strom));
            QVERIFY2(watch.requests <= step.layouts,
                     qPrintable(QStringLiteral("%1: %2 layouts")
                                    .arg(QString::fromUtf8(step.strom))
                                    .arg(watch.requests)));
            QVERIFY2(strom->width() >= strom->sizeHint().width(), step.strom); // not cut
        }
    }

    // Without Schussbild only the limit corner and the curve change; the old trace stays even
    // when the writer rewrites the slot it came from.
    void schussbildOffKeepsTheOldTrace()
    {
        fillRamp(0, 100, 1, 10);
        publish(0);
        chart->PlotStep();
        QVERIFY(chart->XY()->references(&buffers().SampleRing[0].U));

        chart->setSchussbild(false);
        fillRamp(1, 40, 0.5, 5);
        core::VoltageLimitValue.store(0.6);
        core::CurveLastIndex.store(4);
        publish(1, 4);
        chart->PlotStep();

        chart::FastTrace *xy = chart->XY();
        QCOMPARE(xy->count(), 100);
        QVERIFY(xy->showsPrivateCopy());
        fillRamp(0, 100, 0.1, 0.1); // the writer reuses slot 0
        QCOMPARE(xy->keyAt(50), 1.0);
        QCOMPARE(xy->valueAt(50), 10.0);
        QCOMPARE(chart->Grenzen()->keyAt(1), 0.6);
        QCOMPARE(chart->Kennlinie()->count(), 5); // entries 0 to 4, the newest included

        // Schussbild on again: the trace follows the new records.
        chart->setSchussbild(true);
        fillRamp(2, 30, 1, 1);
        publish(2);
        chart->PlotStep();
        QVERIFY(xy->references(&buffers().SampleRing[2].U));
        QCOMPARE(xy->count(), 30);
    }

    // The characteristic curve is what was published: a window that has moved through its
    // arrays and been copied down, and the chart keeps it while the writer goes on.
    void kennlinieShowsThePublishedWindow()
    {
        core::CurveWriter w;
        const int n = 2 * core::MaxCurvePoints + 5;
        for (int k = 0; k < n; ++k) {
            const core::CurveWriter::Result r = w.append(k, 2.0 * k, 0);
            core::publishSampleSet(0, r.next, r.seen);
        }
        QVERIFY(core::CurveLastIndex.state().start > 0);
        fillRamp(1, 10, 1, 1);
        publish(1);
        chart->PlotStep();

        chart::ArrayCurve *k = chart->Kennlinie();
        // A full curve, the newest point (n - 1) included.
        QCOMPARE(k->count(), 10000);
        const int first = n - 10000;
        QCOMPARE(k->keyAt(0), double(first));
        QCOMPARE(k->valueAt(0), 2.0 * first);
        QCOMPARE(k->keyAt(k->count() - 1), double(n - 1));

        for (int m = n; m < n + 50; ++m) {
            const core::CurveWriter::Result r = w.append(m, 2.0 * m, 0);
            core::publishSampleSet(0, r.next, r.seen);
        }
        QCOMPARE(k->keyAt(0), double(first));
    }

    // The chart copies only the points the window gained since its last copy; the copy is
    // always the published window, point by point with its record, whether the curve grows,
    // moves on full, or the writer moved its points back to the front of its arrays.
    void kennlinieCopiesOnlyNewPoints_data()
    {
        QTest::addColumn<int>("start");   // points before the first plot
        QTest::addColumn<int>("perPlot"); // points between two plots
        QTest::addColumn<int>("plots");
        QTest::newRow("growing, a point a plot") << 100 << 1 << 60;
        QTest::newRow("full, a point a plot") << core::MaxCurvePoints << 1 << 60;
        QTest::newRow("full, three points a plot") << core::MaxCurvePoints << 3 << 60;
        QTest::newRow("growing into full") << core::MaxCurvePoints - 20 << 1 << 60;
        // Past the end of the chart's room and of the writer's: both move their points back.
        QTest::newRow("full, far on") << core::MaxCurvePoints << 7 << 3100;
    }
    void kennlinieCopiesOnlyNewPoints()
    {
        QFETCH(int, start);
        QFETCH(int, perPlot);
        QFETCH(int, plots);
        core::CurveWriter w;
        int next = 0;
        const auto append = [&](int count) {
            for (int k = 0; k < count; ++k, ++next) {
                const core::CurveWriter::Result r =
                    w.append(next, 2.0 * next, 0, qQNaN(), quint64(1000 + next));
                QVERIFY(r.stored);
                core::publishSampleSet(0, r.next, r.seen);
            }
        };
        const auto plot = [&] {
            // A record that adds no point: the curve as the writer left it.
            fillRamp(1, 10, 1, 1);
            const core::CurveState st = core::CurveLastIndex.state();
            core::publishSampleSet(1, st, st);
            chart->PlotStep();
        };
        append(start);
        chart->takePlotStatistics();
        plot();
        QCOMPARE(chart->takePlotStatistics().curvePointsCopied, qint64(start)); // a whole copy
        int movedBack = 0;
        const double *base = buffers().Maxwerte.CurveU.data();
        for (int p = 1; p < plots; ++p) {
            const core::CurveWindow before = core::publishedCurve();
            append(perPlot);
            plot();
            const core::CurveWindow win = core::publishedCurve();
            QCOMPARE(buffers().Maxwerte.CurveU.data(), base);
            // The writer moved its points to the front of its arrays: a whole copy. Otherwise
            // the points the window gained (a point that would land in the window the chart
            // holds waits for the next record).
            const bool back = win.U < before.U;
            movedBack += back;
            const qint64 gained = (win.U + win.count) - (before.U + before.count);
            QCOMPARE(chart->takePlotStatistics().curvePointsCopied,
                     back ? qint64(win.count) : gained);
            chart::ArrayCurve *c = chart->Kennlinie();
            QCOMPARE(c->count(), win.count);
            for (int k = 0; k < win.count; ++k)
                if (c->keyAt(k) != win.U[k] || c->valueAt(k) != win.I[k] ||
                    chart->curvePointRecord(k) != win.Record[k])
                    QFAIL(qPrintable(QStringLiteral("plot %1, point %2 of %3: %4, %5, %6")
                                         .arg(p)
                                         .arg(k)
                                         .arg(win.count)
                                         .arg(c->keyAt(k))
                                         .arg(c->valueAt(k))
                                         .arg(chart->curvePointRecord(k))));
        }
        if (plots * perPlot > 2 * core::MaxCurvePoints) QVERIFY(movedBack > 0);
    }

    void acRectangleWithoutCurve()
    {
        // A shaded DC record first: its per-point colouring must not leak into AC.
        chart->setUsefastpen(false);
        chart->PlotSampleSet(fiveSteps(0));
        QVERIFY(chart->XY()->colorEachPoint());
        chart->clearSeries(core::ChartSeries::Kennlinie);

        core::AcMode.store(true);
        core::CurveLastIndex.store(7);
        core::TSample &s = fillRamp(1, 60, 1, 10);
        chart->PlotSampleSet(s);

        chart::ArrayCurve *g = chart->Grenzen();
        QCOMPARE(g->count(), 5);
        const double x[5] = {-0.8, -0.8, 0.8, 0.8, -0.8}, y[5] = {-8, 8, 8, -8, -8};
        for (int k = 0; k < 5; ++k) {
            QCOMPARE(g->keyAt(k), x[k]);
            QCOMPARE(g->valueAt(k), y[k]);
        }
        QCOMPARE(chart->Kennlinie()->count(), 0);
        chart::FastTrace *xy = chart->XY();
        QVERIFY(xy->references(&s.U));
        QCOMPARE(xy->count(), 60);
        QVERIFY(!xy->colorEachPoint());
        QCOMPARE(xy->pen().color(), chart::IniColor(Green));
    }

    void kennlinieCount_data()
    {
        QTest::addColumn<qint32>("curveLast");
        QTest::addColumn<bool>("anzeigen");
        QTest::addColumn<int>("shown");
        QTest::newRow("-1: empty curve") << -1 << true << 0;
        QTest::newRow("0: one stored point, shown") << 0 << true << 1;
        QTest::newRow("1: two points") << 1 << true << 2;
        QTest::newRow("9999: a full curve") << 9999 << true << 10000;
        QTest::newRow("switched off: not updated") << 5 << false << 0;
    }
    void kennlinieCount()
    {
        QFETCH(qint32, curveLast);
        QFETCH(bool, anzeigen);
        ps().KennlinieAnzeigen = anzeigen;
        core::CurveLastIndex.store(curveLast);
        chart->PlotSampleSet(fiveSteps(0));
        QTEST(chart->Kennlinie()->count(), "shown");
    }

    void plotStepGates_data()
    {
        QTest::addColumn<bool>("newData");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("ending");
        QTest::addColumn<bool>("plotted");
        QTest::newRow("new data, live") << true << true << false << true;
        QTest::newRow("no new data") << false << true << false << false;
        QTest::newRow("frozen: skipped, not taken") << true << false << false << false;
        QTest::newRow("program ending") << true << true << true << false;
    }
    void plotStepGates()
    {
        QFETCH(bool, newData);
        QFETCH(bool, live);
        QFETCH(bool, ending);
        QFETCH(bool, plotted);
        fillRamp(0, 50, 1, 10);
        if (newData) publish(0);
        core::LiveDisplay.store(live);
        runtime::ProgramEnding.store(ending);
        chart->PlotStep();
        runtime::ProgramEnding.store(false);

        QCOMPARE(chart->XY()->count(), plotted ? 50 : 0);
        QCOMPARE(trafficLines, plotted ? QStringList{QStringLiteral(" Plot xy")} : QStringList{});
        QCOMPARE(core::NewData.load(), newData && !plotted);
        QCOMPARE(chart->takePlotStatistics().count, plotted ? 1 : 0);
    }

    // A frozen display draws nothing; on release the newest set is drawn, the ones in between
    // are gone.
    void frozenSkipsSets()
    {
        core::LiveDisplay.store(false);
        for (int j = 0; j < 3; ++j) {
            fillRamp(j, 10 + j, 1, 10);
            publish(j);
            chart->PlotStep();
        }
        QCOMPARE(chart->XY()->count(), 0);
        core::LiveDisplay.store(true);
        chart->PlotStep();
        QCOMPARE(chart->XY()->count(), 12);
        QCOMPARE(chart->takePlotStatistics().count, 1);
    }

    void statisticsTakeAndReset()
    {
        for (int j = 0; j < 3; ++j) {
            fillRamp(j, 2000, 1, 10);
            publish(j);
            chart->PlotStep();
        }
        const chart::PlotStatistics first = chart->takePlotStatistics();
        QCOMPARE(first.count, 3);
        QVERIFY(first.ticks > 0);
        const chart::PlotStatistics second = chart->takePlotStatistics();
        QCOMPARE(second.count, 0);
        QCOMPARE(second.ticks, std::int64_t(0));
    }

    void xytRedrawnOnlyWhileVisible()
    {
        chart::TFoXYT xyt;
        chart->setXytView(&xyt);
        fillRamp(0, 80, 1, 10);
        publish(0);
        chart->PlotStep();
        QCOMPARE(xyt.Series1()->count(), 0);

        xyt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&xyt));
        fillRamp(1, 90, 1, 10);
        publish(1);
        chart->PlotStep();
        QCOMPARE(trafficLines, (QStringList{QStringLiteral(" Plot xy"), QStringLiteral(" Plot xy"),
                                            QStringLiteral(" Plot xyt")}));
        QCOMPARE(xyt.Series1()->count(), 90);
        // The view's own copy of the set it was given.
        QVERIFY(xyt.Series2()->showsPrivateCopy());
        QCOMPARE(xyt.Series2()->valueAt(45), buffers().SampleRing[1].U[45]);
        chart->setXytView(nullptr);
    }

    void clearSeries()
    {
        core::CurveLastIndex.store(3);
        chart->PlotSampleSet(fiveSteps(0));
        chart->clearSeries(core::ChartSeries::XY);
        QCOMPARE(chart->XY()->count(), 0);
        QCOMPARE(chart->Grenzen()->count(), 3);
        chart->clearSeries(core::ChartSeries::Grenzen);
        chart->clearSeries(core::ChartSeries::Kennlinie);
        QCOMPARE(chart->Grenzen()->count(), 0);
        QCOMPARE(chart->Kennlinie()->count(), 0);
    }

    void applyChartSettings()
    {
        ps().KennlinieAnzeigen = false;
        ps().FarbeKennlinie = 255;
        core::LiveDisplay.store(false);
        chart->setSeriesVisible(core::ChartSeries::XY, false);
        chart->ApplyChartSettings();
        QVERIFY(core::LiveDisplay.load());
        QVERIFY(chart->seriesVisible(core::ChartSeries::XY));
        QVERIFY(chart->seriesVisible(core::ChartSeries::Grenzen));
        QVERIFY(!chart->seriesVisible(core::ChartSeries::Kennlinie));
        QCOMPARE(chart->Kennlinie()->pen().color(), QColor(255, 0, 0));
        QCOMPARE(chart->axisRect()->backgroundBrush().color(), chart::IniColor(ps().Farbescope));
        QCOMPARE(chart->yAxis->tickLabelColor(), chart::IniColor(ps().FarbeSkalay));
        QCOMPARE(chart->xAxis->labelColor(), chart::IniColor(ps().FarbeSkalaX));
        QCOMPARE(chart->xAxis->grid()->pen().color(), chart::IniColor(ps().FarbeGrid));
        QVERIFY(!chart->titleVisible());
    }
};

QTEST_MAIN(TstPlotStep)
#include "tst_plotstep.moc"
