// The element figures on the chart: followed point by point by the plot step, shown beside the
// verdict, and judged by how the series ended (still running, stopped by the operator, the
// limit stop, the ramp's top).
#include "chart/chartfigures.h"
#include "chart/figurereadout.h"
#include "chart/verdictdisplay.h"
#include "settings/figuresettings.h"
#include "support_chartfixture.h"

using namespace charttest;

class TstChartFigures : public QObject, ChartFixture
{
    Q_OBJECT

    // Varistor in kV and µA: 10 µA at 0.8 kV, alpha 12; Iref = 50 % of the 10 µA range is
    // reached at 0.8 kV * 0.5^(1/12) = 0.75470 kV.
    static double current(double kV) { return 10.0 * std::pow(kV / 0.8, 12.0); }

    void addCurvePoint(int k, double u)
    {
        core::TMaxwerte &c = core::buffers().Maxwerte;
        c.CurveU[size_t(k)] = u;
        c.CurveI[size_t(k)] = current(u);
        publish(k % core::SampleRingSize, k); // CurveLastIndex: the newest point
        chart->PlotStep();
    }

private slots:
    void init()
    {
        setUp(false);
        core::CurrentRangeNumber.store(10); // "10 µA"
        for (int j = 0; j < core::SampleRingSize; ++j)
            fillRamp(j, 100, 1, 10);
        settings::figureSettings() = settings::FigureSettings{};
        settings::figureSettings().limits[0] = {400, 900, false}; // UBeiIref in volts
        chart->figures()->applySettings();
    }
    void cleanup()
    {
        settings::figureSettings() = settings::FigureSettings{};
        tearDown();
    }

    void seriesEnd_data()
    {
        QTest::addColumn<double>("topKv");   // the last curve point's voltage
        QTest::addColumn<QString>("ending"); // how the series ends
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason"); // below the figures
        QTest::newRow("reached, within the limits") << 0.8 << "limit stop"
                                                    << "i.O."
                                                    << "";
        QTest::newRow("not reached, still running") << 0.7 << "running"
                                                    << "\u2014"
                                                    << "U bei Iref noch nicht erreicht";
        QTest::newRow("not reached, stopped by the operator")
            << 0.7 << "operator"
            << "\u2014"
            << "U bei Iref nicht erreicht (Serie vorzeitig beendet)";
        QTest::newRow("not reached, limit stop") << 0.7 << "limit stop"
                                                 << "n.i.O."
                                                 << "U bei Iref nicht erreicht";
        QTest::newRow("not reached, ramp at its top, then stopped") << 0.7 << "ramp top"
                                                                    << "n.i.O."
                                                                    << "U bei Iref nicht erreicht";
    }

    void seriesEnd()
    {
        QFETCH(double, topKv);
        QFETCH(QString, ending);
        chart::VerdictDisplay display;
        chart::FigureReadout readout;
        display.follow(chart->reference(), chart->figures());
        readout.follow(chart->figures());
        QVERIFY(!display.isHidden()); // a limit is configured: there is a verdict to show

        core::Beimmessen.store(true);
        if (ending == QStringLiteral("ramp top")) core::PotiSollwertSpannungValue.store(1000);
        int n = 0;
        for (double u = 0.1; u <= topKv + 1e-9; u += 0.05)
            addCurvePoint(n++, u);
        QCOMPARE(chart->figures()->figures().atIref.point >= 0, topKv >= 0.8);
        QCOMPARE(chart->figures()->seriesEnd(), analysis::SeriesEnd::Running);

        if (ending == QStringLiteral("limit stop")) core::LimitStop.store(true);
        if (ending != QStringLiteral("running")) {
            core::PotiSollwertSpannungValue.store(0); // "S0" after the stop
            core::Beimmessen.store(false);            // "Z0"
        }
        chart->PlotStep(); // the run loop's next pass, no new record
        QTEST(display.text(), "verdict");
        QTEST(readout.reasonLine(), "reason");
        if (topKv >= 0.8) {
            QVERIFY(std::abs(chart->figures()->figures().UBeiIref - 754.70) < 0.005 * 754.70);
            QVERIFY(readout.figuresLine().startsWith(QStringLiteral("U bei Iref 755 V")));
        } else {
            QVERIFY(readout.figuresLine().startsWith(QStringLiteral("U bei Iref nicht erreicht")));
        }
    }

    // A leakage current read within the noise is shown as the bound it lies below, with the
    // station's decimal separator, never as the negative reading; a limit it cannot settle
    // fails. Points in kV and µA (the 10 µA range: Iref 5 µA on the point at 1.25 kV, so
    // ULeck is 1 kV, where -0.7 µA is read; the noise reaches down to -1.5 µA at 0.4 kV).
    void leakageInNoise()
    {
        settings::figureSettings().limits[0] = {};
        settings::figureSettings().limits[1] = {analysis::NotReached, 1e-6, false}; // ILeckMax
        chart->figures()->applySettings();
        chart::VerdictDisplay display;
        chart::FigureReadout readout;
        display.follow(chart->reference(), chart->figures());
        readout.follow(chart->figures());
        core::Beimmessen.store(true);
        const double U[] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.25, 1.3};
        const double I[] = {1.0, -1.5, 0.5, -1.0, -0.7, 5.0, 10.0};
        core::TMaxwerte &c = core::buffers().Maxwerte;
        for (int k = 0; k < 7; ++k) {
            c.CurveU[size_t(k)] = U[k];
            c.CurveI[size_t(k)] = I[k];
            publish(k % core::SampleRingSize, k);
            chart->PlotStep();
        }
        QCOMPARE(chart->figures()->figures().atULeck.point, 4); // taken at the -0.7 µA
        const QString line = readout.figuresLine();
        QVERIFY2(line.startsWith(QStringLiteral("U bei Iref 1,25 kV   I Leck < 1,50 \u00b5A   ")),
                 qPrintable(line));
        QVERIFY2(!line.contains(u'-'), qPrintable(line));
        QCOMPARE(display.text(), QStringLiteral("n.i.O."));
        QCOMPARE(readout.reasonLine(),
                 QStringLiteral("I Leck unter der Aufl\u00f6sung, Grenzwert nicht pr\u00fcfbar"));
    }

    // The next series starts from nothing: no figure, the verdict open again.
    void newSeriesStartsAgain()
    {
        chart::VerdictDisplay display;
        display.follow(chart->reference(), chart->figures());
        core::Beimmessen.store(true);
        for (int k = 0; k < 15; ++k)
            addCurvePoint(k, 0.1 + 0.05 * k);
        QCOMPARE(display.text(), QStringLiteral("i.O."));
        core::LimitStop.store(true);
        chart->PlotStep();
        QCOMPARE(display.text(), QStringLiteral("i.O."));

        // Series start: the curve is cleared, LimitStop cleared.
        core::LimitStop.store(false);
        core::CurveLastIndex.store(-1);
        chart->clearSeries(core::ChartSeries::Kennlinie);
        QVERIFY(!analysis::Reached(chart->figures()->figures().UBeiIref));
        QCOMPARE(display.text(), QStringLiteral("\u2014"));
    }
};

QTEST_MAIN(TstChartFigures)
#include "tst_chartfigures.moc"
