// The X-Y-T view: ranges, increments and label formats of its three axes, the number format
// of the labels, and its window behaviour.
#include "support_chartfixture.h"

#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "chart/stepticker.h"
#include "chart/tfoxyt.h"

#include <QLocale>

using namespace charttest;

// Qt Test runs each private slot as a test, calling init before and cleanup after every one, so
// each test gets a freshly constructed view and starts from a prepared fixture.
class TstXyt : public QObject, ChartFixture
{
    Q_OBJECT

    std::unique_ptr<chart::TFoXYT> xyt;

    // Runs the ticker's generate over the given range with the C locale, 'g' format and precision
    // 6, and returns only the label texts; the tick vector is needed as an output target but is
    // thrown away.
    static QVector<QString> labels(chart::StepTicker *t, const QCPRange &range)
    {
        QVector<double> ticks;
        QVector<QString> text;
        t->generate(range, QLocale::c(), u'g', 6, ticks, nullptr, &text);
        return text;
    }
    // Same generate call as labels, but keeps the tick positions and passes null for the label
    // output.
    static QVector<double> ticks(chart::StepTicker *t, const QCPRange &range)
    {
        QVector<double> v;
        t->generate(range, QLocale::c(), u'g', 6, v, nullptr, nullptr);
        return v;
    }

private slots:
    void init()
    {
        // The fixture is set up before the view is constructed, and in cleanup the view is
        // destroyed before tearDown, so the view never exists without the fixture's state.
        setUp(false);
        xyt = std::make_unique<chart::TFoXYT>();
    }
    void cleanup()
    {
        xyt.reset();
        tearDown();
    }

    void formatNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("minDec");
        QTest::addColumn<int>("maxDec");
        QTest::addColumn<bool>("grouping");
        QTest::addColumn<QString>("text");
        // Expected texts use a comma as decimal separator and a dot for grouping, e.g. 1234.5 with
        // one decimal and grouping gives "1.234,5".
        QTest::newRow("#0.0") << 5.0 << "" << 1 << 1 << false << "5,0";
        QTest::newRow("#0 rounds") << 12.6 << "" << 0 << 0 << false << "13";
        QTest::newRow("prefix - before #0.0") << 5.0 << "-" << 1 << 1 << false << "-5,0";
        // The prefix is written even when the value is zero.
        QTest::newRow("prefix - at zero") << 0.0 << "-" << 1 << 1 << false << "-0,0";
        QTest::newRow("#,##0.0 groups") << 1234.5 << "" << 1 << 1 << true << "1.234,5";
        QTest::newRow("#,##0.### trims zeros") << 1.2 << "" << 0 << 3 << true << "1,2";
        QTest::newRow("#,##0.### whole") << 3.0 << "" << 0 << 3 << true << "3";
        QTest::newRow("negative") << -0.25 << "" << 0 << 3 << true << "-0,25";
        // -0.00001 rounded to one decimal prints as "0,0" without a minus sign.
        QTest::newRow("tiny negative is zero") << -0.00001 << "" << 1 << 1 << false << "0,0";
        // With up to three decimals the binary noise of 0.30000000000000004 is rounded away and
        // trailing zeros trimmed, leaving "0,3".
        QTest::newRow("float noise") << 0.30000000000000004 << "" << 0 << 3 << true << "0,3";
        QTest::newRow("million") << -1234567.0 << "" << 0 << 0 << true << "-1.234.567";
    }
    void formatNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, prefix);
        QFETCH(int, minDec);
        QFETCH(int, maxDec);
        QFETCH(bool, grouping);
        // The braced options are prefix, minimum decimals, maximum decimals and grouping, in the
        // column order of the data rows.
        QTEST(chart::FormatNumber(value, {prefix, minDec, maxDec, grouping}), "text");
    }

    void formatNumberWithDecimalPoint()
    {
        runtime::SetDecimalSeparator(u'.');
        QCOMPARE(chart::FormatNumber(1234.5, {QString(), 1, 1, true}), QStringLiteral("1,234.5"));
        runtime::SetDecimalSeparator(u',');
    }

    // The left axis follows the drawn record's current range number, the right one its voltage
    // range number (the operator may have moved the ranges since the record was taken).
    void labelFormats_data()
    {
        QTest::addColumn<int>("currentRange");
        QTest::addColumn<int>("voltageRange");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<QString>("leftAtHalf");
        QTest::addColumn<QString>("rightAtHalf");
        // Ranges up to 10 keep one decimal (half of 10 is "5,0", half of 1 is "0,5"); above 10 no
        // decimals, so half of 11, 5.5, rounds to "6".
        QTest::newRow("10 and 1: #0.0") << 10 << 1 << false << "5,0"
                                        << "0,5";
        QTest::newRow("11 and 200: #0") << 11 << 200 << false << "6"
                                        << "100";
        QTest::newRow("element 1 -, 10 µA") << 10 << 1 << true << "-5,0"
                                            << "-0,5";
        QTest::newRow("element 1 -, 20 µA, 500 V") << 20 << 500 << true << "-10"
                                                   << "-250";
    }
    void labelFormats()
    {
        QFETCH(int, currentRange);
        QFETCH(int, voltageRange);
        QFETCH(bool, negative);
        // The global range numbers are set to a different value from the record's (1 when the
        // record's is above 10, else 100), so the labels can only match if they come from the
        // record's RangeI and RangeU.
        core::CurrentRangeNumber.store(currentRange > 10 ? 1 : 100);
        core::VoltageRangeNumber.store(voltageRange > 10 ? 1 : 100);
        core::NegativePolarity.store(negative);
        core::TSample &s = fillRamp(0, 200, voltageRange, currentRange);
        s.RangeI = currentRange;
        s.RangeU = voltageRange;
        xyt->DrawSampleSet(s);

        const QVector<QString> left = labels(xyt->currentTicker(), xyt->UrChart()->yAxis->range());
        const QVector<QString> right =
            labels(xyt->voltageTicker(), xyt->UrChart()->yAxis2->range());
        // Eleven labels put index 5 at the middle of the axis, which is what the AtHalf columns
        // hold.
        QCOMPARE(left.size(), 11);
        QCOMPARE(right.size(), 11);
        QTEST(left.at(5), "leftAtHalf");
        QTEST(right.at(5), "rightAtHalf");
        // The prefix stands before every label, zero included.
        for (const QString &l : left + right)
            QCOMPARE(l.startsWith(u'-'), negative);
    }

    void timeAxis_data()
    {
        QTest::addColumn<double>("durationMs");
        QTest::addColumn<double>("increment");
        QTest::addColumn<int>("tickCount");
        // Up to 20 ms the step is 1, above it 2: 20 ms gives ticks 0..20 (21), 20.5 ms with step 2
        // gives 0..20 (11), 40 ms with step 2 gives 21.
        QTest::newRow("20 ms: 1") << 20.0 << 1.0 << 21;
        QTest::newRow("20.5 ms: 2") << 20.5 << 2.0 << 11;
        QTest::newRow("10 ms: 1") << 10.0 << 1.0 << 11;
        QTest::newRow("40 ms: 2") << 40.0 << 2.0 << 21;
    }
    void timeAxis()
    {
        QFETCH(double, durationMs);
        core::TSample &s = fillRamp(0, 100, 1, 10);
        s.DurationMs = durationMs;
        xyt->DrawSampleSet(s);
        // The time axis spans exactly 0 to the record's DurationMs, independent of how many points
        // the record has.
        QCOMPARE(xyt->UrChart()->xAxis->range().lower, 0.0);
        QCOMPARE(xyt->UrChart()->xAxis->range().upper, durationMs);
        QTEST(xyt->timeTicker()->step(), "increment");
        const QVector<double> t = ticks(xyt->timeTicker(), xyt->UrChart()->xAxis->range());
        QTEST(int(t.size()), "tickCount");
        // The second tick is the first non-zero one; its label must equal FormatNumber with one
        // decimal and grouping.
        QCOMPARE(labels(xyt->timeTicker(), xyt->UrChart()->xAxis->range()).at(1),
                 chart::FormatNumber(t.at(1), {QString(), 1, 1, true}));
    }

    void ranges_data()
    {
        QTest::addColumn<bool>("ac");
        QTest::addColumn<double>("leftLower");
        QTest::addColumn<double>("leftUpper");
        QTest::addColumn<double>("rightLower");
        QTest::addColumn<double>("rightUpper");
        QTest::addColumn<double>("firstLeftTick");
        // DC runs each axis from 0 to the record range (20 and 5); AC makes it symmetric at 1.01
        // times the range, so 20 gives ±20.2 and 5 gives ±5.05.
        QTest::newRow("DC") << false << 0.0 << 20.0 << 0.0 << 5.0 << 0.0;
        // First labels not rounded: they count from the lower end of the axis.
        QTest::newRow("AC") << true << -20.2 << 20.2 << -5.05 << 5.05 << -20.2;
    }
    void ranges()
    {
        QFETCH(bool, ac);
        core::AcMode.store(ac);
        core::TSample &s = fillRamp(0, 100, 5, 20);
        s.RangeI = 20;
        s.RangeU = 5;
        s.UnitI = QStringLiteral("mA");
        s.UnitU = QStringLiteral("kV");
        xyt->DrawSampleSet(s);
        QCustomPlot *c = xyt->UrChart();
        QTEST(c->yAxis->range().lower, "leftLower");
        QTEST(c->yAxis->range().upper, "leftUpper");
        QTEST(c->yAxis2->range().lower, "rightLower");
        QTEST(c->yAxis2->range().upper, "rightUpper");
        // Both steps are a tenth of the record ranges, 20/10 = 2 and 5/10 = 0.5, in DC and AC
        // alike.
        QCOMPARE(xyt->currentTicker()->step(), 2.0);
        QCOMPARE(xyt->voltageTicker()->step(), 0.5);
        QTEST(ticks(xyt->currentTicker(), c->yAxis->range()).first(), "firstLeftTick");
        // Axis titles are taken from the record's UnitI and UnitU as given.
        QCOMPARE(c->yAxis->label(), QStringLiteral("mA"));
        QCOMPARE(c->yAxis2->label(), QStringLiteral("kV"));
    }

    // The view draws its own copy: a repaint never reads the ring slot the writer refills.
    void seriesKeepTheirOwnCopy()
    {
        // The pen and tick-label colour checks below depend on these two settings.
        settings::programSettings().FarbeSkalay = 255;
        settings::programSettings().FarbeSkalaX = 16711680;
        core::TSample &s = fillRamp(4, 321, 1, 10);
        xyt->DrawSampleSet(s);
        // Values at index 160 are saved before the slot is overwritten with -7, so the series must
        // still return the saved numbers.
        const double i160 = s.I[160], u160 = s.U[160], t160 = s.T[160];
        std::fill(s.I.begin(), s.I.end(), -7.0); // the writer refills the slot
        std::fill(s.U.begin(), s.U.end(), -7.0);
        std::fill(s.T.begin(), s.T.end(), -7.0);
        QVERIFY(!xyt->Series1()->references(&s.T));
        // 321 is the record length passed to fillRamp.
        QCOMPARE(xyt->Series1()->count(), 321);
        QCOMPARE(xyt->Series1()->valueAt(160), i160);
        QCOMPARE(xyt->Series2()->valueAt(160), u160);
        QCOMPARE(xyt->Series1()->keyAt(160), t160);
        // The replot happens before the pen colours are read, so the colours are checked after a
        // real draw.
        xyt->UrChart()->replot();
        QCOMPARE(xyt->Series1()->pen().color(), QColor(255, 0, 0));
        QCOMPARE(xyt->Series2()->pen().color(), QColor(0, 0, 255));
        QCOMPARE(xyt->UrChart()->yAxis2->tickLabelColor(), QColor(0, 0, 255));
        xyt->clearSeries();
        QCOMPARE(xyt->Series1()->count(), 0);
        QCOMPARE(xyt->Series2()->count(), 0);
    }

    // A compensated record brings its measured current along, under the compensated one; a
    // record left raw or measured with compensation off shows only its current.
    void rawCurrentBesideCompensated()
    {
        core::TSample &s = fillRamp(2, 300, 1, 10);
        // Codes 1000 + k around a zero code of 1000, 0.25 per code.
        for (int k = 0; k < 300; ++k)
            s.IRawCodes[size_t(k)] = quint16(1000 + k);
        s.IRawOffset = 1000;
        s.IRawFactor = 0.25;
        s.Compensation = core::CompensationMark::Applied;
        xyt->DrawSampleSet(s);
        QVERIFY(xyt->rawCurrent()->visible());
        QCOMPARE(xyt->rawCurrent()->count(), 300);
        // Code 1150 minus the zero code 1000 is 150, times 0.25 per code gives 37.5.
        QCOMPARE(xyt->rawCurrent()->valueAt(150), 37.5);
        QCOMPARE(xyt->Series1()->valueAt(150), s.I[150]);
        // QCustomPlot draws a layer's children in order, so a lower index for the raw curve puts
        // it under the compensated one.
        QVERIFY(
            xyt->UrChart()->layer(QStringLiteral("main"))->children().indexOf(xyt->rawCurrent()) <
            xyt->UrChart()->layer(QStringLiteral("main"))->children().indexOf(xyt->Series1()));
        // FewSamples and Off both hide the raw curve and leave it with no points.
        for (core::CompensationMark m :
             {core::CompensationMark::FewSamples, core::CompensationMark::Off}) {
            s.Compensation = m;
            xyt->DrawSampleSet(s);
            QVERIFY(!xyt->rawCurrent()->visible());
            QCOMPARE(xyt->rawCurrent()->count(), 0);
        }
        s.Compensation = core::CompensationMark::Applied;
        xyt->DrawSampleSet(s);
        // clearSeries alone must also hide the raw curve, not only a redraw with a raw or
        // uncompensated record.
        xyt->clearSeries();
        QVERIFY(!xyt->rawCurrent()->visible());
        s.Compensation = core::CompensationMark::Off;
    }

    void emptyRecord()
    {
        // Slot 0 is reset to a default-constructed record with no points; the view draws nothing
        // but must still give the time axis a positive span.
        core::TSample &s = core::buffers().SampleRing[0];
        s = core::TSample{};
        xyt->DrawSampleSet(s);
        QCOMPARE(xyt->Series1()->count(), 0);
        QVERIFY(xyt->UrChart()->xAxis->range().size() > 0);
    }

    void windowAndEscape()
    {
        // Title and default size are checked before the window is first shown.
        QCOMPARE(xyt->windowTitle(), QStringLiteral("X-Y-T Darstellung"));
        QCOMPARE(xyt->size(), QSize(696, 480));
        xyt->show();
        QVERIFY(QTest::qWaitForWindowExposed(xyt.get()));
        xyt->DrawSampleSet(fillRamp(0, 10, 1, 10));
        QVERIFY(xyt->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(xyt->isVisible());
        // Escape alone must hide the view.
        QTest::keyClick(xyt.get(), Qt::Key_Escape);
        QVERIFY(!xyt->isVisible());
    }

    // Shown again, the view keeps the size and place the operator gave it.
    void keepsOperatorGeometry()
    {
        xyt->show();
        QVERIFY(QTest::qWaitForWindowExposed(xyt.get()));
        const QRect given(37, 41, 520, 333);
        xyt->setGeometry(given);
        // QTRY_COMPARE waits because the window system applies the new geometry asynchronously.
        QTRY_COMPARE(xyt->geometry(), given);
        xyt->hide();
        // Changing a window flag in Qt can recreate the native window; the geometry must still be
        // the one set before.
        xyt->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        xyt->show();
        QVERIFY(QTest::qWaitForWindowExposed(xyt.get()));
        QCOMPARE(xyt->geometry(), given);
    }

    void nothingWhileEnding()
    {
        runtime::ProgramEnding.store(true);
        xyt->DrawSampleSet(fillRamp(0, 10, 1, 10));
        // The flag is reset before the compare, so a failing compare cannot leave later tests with
        // the ending flag set.
        runtime::ProgramEnding.store(false);
        QCOMPARE(xyt->Series1()->count(), 0);
    }
};

// QTEST_MAIN creates a GUI application, which the tests that show the window and send key events
// need.
QTEST_MAIN(TstXyt)
#include "tst_xyt.moc"
