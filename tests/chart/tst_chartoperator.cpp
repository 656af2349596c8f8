// What the operator does on the chart: the measuring cursor, freezing by click, zooming with
// the mouse and the pop-up menu with the chart editor.
#include "support_chartfixture.h"

#include "chart/arraycurve.h"
#include "chart/charteditor.h"
#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "runtime/strings.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using namespace charttest;

// Tests drive the chart both through direct calls, such as ChartMouseMove and xyChartClick, and
// through QTest mouse events. The members u_ and i_ hold the XY data that pointsAt hands over by
// address, so they must live as long as XY shows them.
class TstChartOperator : public QObject, ChartFixture
{
    Q_OBJECT

    core::TChartValues u_, i_;

    // XY shows points placed at the given pixel offsets from `origin` (in chart pixels).
    void pointsAt(const QPoint &origin, const QList<QPoint> &offsets)
    {
        // Both vectors are resized to the point count and zeroed before each point's data
        // coordinates are filled in.
        u_.assign(size_t(offsets.size()), 0);
        i_.assign(size_t(offsets.size()), 0);
        for (int k = 0; k < offsets.size(); ++k) {
            const QPoint p = origin + offsets[k];
            // Pixels are turned into data coordinates with the axes' current ranges. The check
            // after setData then demands that each point maps back to exactly its pixel, so the
            // distance tests work on whole pixels.
            u_[size_t(k)] = chart->xAxis->pixelToCoord(p.x());
            i_[size_t(k)] = chart->yAxis->pixelToCoord(p.y());
        }
        chart->XY()->setData(&u_, &i_, int(offsets.size()));
        for (int k = 0; k < offsets.size(); ++k)
            QCOMPARE(chart->XY()->pixelOf(k), origin + offsets[k]);
    }

    // The axis rect's centre lies inside the plot area and away from its frame for any window
    // size.
    QPoint plotCentre() const { return chart->axisRect()->rect().center(); }

    QAction *action(const char *name) const
    {
        // Actions are looked up by their objectName in the chart menu, so renaming one breaks
        // these lookups.
        return chart->chartMenu()->findChild<QAction *>(QLatin1String(name));
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void nearestPoint_data()
    {
        QTest::addColumn<QList<QPoint>>("offsets");
        QTest::addColumn<int>("marked");
        // Distances from the mouse are 40, 5 and about 42.4 pixels, so index 1 is marked.
        QTest::newRow("nearest of three") << QList<QPoint>{{40, 0}, {0, 5}, {-30, -30}} << 1;
        // All three points lie 20 pixels away; the lowest index, 0, wins the tie.
        QTest::newRow("same distance: lower index")
            << QList<QPoint>{{20, 0}, {-20, 0}, {0, 20}} << 0;
        // 10.44 and 9.85 both round to 10: the first one wins although it is farther.
        QTest::newRow("distances rounded before comparing") << QList<QPoint>{{10, 3}, {9, 4}} << 0;
        // 11 against sqrt(97) = 9.85, which rounds to 10, so point 1 is nearer after rounding.
        QTest::newRow("rounded distance decides") << QList<QPoint>{{11, 0}, {9, 4}} << 1;
    }
    void nearestPoint()
    {
        QFETCH(QList<QPoint>, offsets);
        QFETCH(int, marked);
        const QPoint mouse = plotCentre();
        pointsAt(mouse, offsets);
        // The cursor must be switched on; with it off nothing is marked, as the "switch off" row
        // of readoutsVisibility shows.
        chart->useCursorClick(true);
        chart->ChartMouseMove(mouse.x(), mouse.y());
        QCOMPARE(chart->cursorPointIndex(), marked);
        // Current is shown with two decimals in µA and voltage with three in kV, both formatted
        // through FloatToStrDec from the marked point's own data.
        QCOMPARE(chart->mouseStrom()->text(),
                 runtime::FloatToStrDec(i_[size_t(marked)], 2) + QStringLiteral(" µA"));
        QCOMPARE(chart->mouseSpannung()->text(),
                 runtime::FloatToStrDec(u_[size_t(marked)], 3) + QStringLiteral(" kV"));
    }

    // The read-outs sit just above and right of the mouse, side by side.
    void readoutPlacement()
    {
        const QPoint mouse = plotCentre();
        pointsAt(mouse, {{3, 4}});
        chart->useCursorClick(true);
        chart->ChartMouseMove(mouse.x(), mouse.y());
        QLabel *strom = chart->mouseStrom();
        QLabel *spannung = chart->mouseSpannung();
        QVERIFY(strom->isVisible() && spannung->isVisible());
        // Worked example: with the mouse at (400, 300), the current label starts at x 405 and its
        // last row is 294, so it ends 5 pixels above the mouse. The voltage label starts 5 pixels
        // after the current label's last column, on the same row.
        QCOMPARE(strom->x(), mouse.x() + 5);
        QCOMPARE(strom->geometry().bottom() + 1, mouse.y() - 5);
        QCOMPARE(spannung->x(), strom->geometry().right() + 1 + 5);
        QCOMPARE(spannung->y(), strom->y());
        QCOMPARE(strom->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    }

    void readoutsVisibility_data()
    {
        // Columns: the cursor switch; whether a measurement runs (Beimmessen); whether
        // MausbeimMessen allows the cursor while measuring; whether the mouse is inside the plot
        // area; and whether both read-outs must show.
        QTest::addColumn<bool>("cursorOn");
        QTest::addColumn<bool>("measuring");
        QTest::addColumn<bool>("mausbeimMessen");
        QTest::addColumn<bool>("insidePlot");
        QTest::addColumn<bool>("visible");
        QTest::newRow("on, inside") << true << false << true << true << true;
        // Over the frame, the mouse stands at (2, 2), outside the axis rect, so nothing is marked.
        QTest::newRow("on, over the frame") << true << false << true << false << false;
        QTest::newRow("measuring, allowed") << true << true << true << true << true;
        QTest::newRow("measuring, not allowed") << true << true << false << true << false;
        QTest::newRow("switch off") << false << false << true << true << false;
    }
    void readoutsVisibility()
    {
        QFETCH(bool, cursorOn);
        QFETCH(bool, measuring);
        QFETCH(bool, mausbeimMessen);
        QFETCH(bool, insidePlot);
        QFETCH(bool, visible);
        const QPoint centre = plotCentre();
        pointsAt(centre, {{0, 0}});
        chart->useCursorClick(cursorOn);
        chart->setMausbeimMessen(mausbeimMessen);
        core::Beimmessen.store(measuring);
        const QPoint at = insidePlot ? centre + QPoint(5, 5) : QPoint(2, 2);
        chart->ChartMouseMove(at.x(), at.y());
        QCOMPARE(chart->mouseStrom()->isVisible(), visible);
        QCOMPARE(chart->mouseSpannung()->isVisible(), visible);
        // The marked index follows the read-outs: 0 for the single point when they show, -1
        // otherwise.
        QCOMPARE(chart->cursorPointIndex(), visible ? 0 : -1);
    }

    void switchShowsAndHidesReadouts()
    {
        chart->useCursorClick(true);
        QVERIFY(chart->mouseStrom()->isVisible());
        // Mouse tracking is switched together with the cursor; Qt sends moves without a pressed
        // button only while tracking is on.
        QVERIFY(chart->hasMouseTracking());
        chart->useCursorClick(false);
        QVERIFY(!chart->mouseStrom()->isVisible());
        QVERIFY(!chart->hasMouseTracking());
    }

    // No points: nothing is marked and the read-outs keep their last text.
    void emptySeriesKeepsTexts()
    {
        const QPoint c = plotCentre();
        pointsAt(c, {{1, 1}});
        chart->useCursorClick(true);
        chart->ChartMouseMove(c.x(), c.y());
        const QString before = chart->mouseStrom()->text();
        // Clearing XY leaves no point to mark. The next move gives index -1 but keeps the label
        // text from the move before.
        chart->clearSeries(core::ChartSeries::XY);
        chart->ChartMouseMove(c.x() + 3, c.y());
        QCOMPARE(chart->cursorPointIndex(), -1);
        QCOMPARE(chart->mouseStrom()->text(), before);
    }

    // The mark is painted in FarbeCursor around the point, and goes when the mouse leaves
    // the plot area.
    void markIsPainted()
    {
        // The cursor colour is set before the move, so the mark is painted in it and its pixels
        // can be counted.
        settings::programSettings().FarbeCursor = chart::ToIniColor(QColor(255, 0, 255));
        const QPoint c = plotCentre();
        pointsAt(c, {{30, 20}});
        chart->useCursorClick(true);
        // A real mouse event goes through the event loop, so the test waits up to five seconds for
        // the mark.
        QTest::mouseMove(chart.get(), c);
        QTRY_COMPARE_WITH_TIMEOUT(chart->cursorPointIndex(), 0, 5000);
        const QImage on = chart->grab().toImage();
        // More than 20 pixels of that colour means a painted mark around the point, not a stray
        // pixel.
        QVERIFY(countColour(on, QColor(255, 0, 255)) > 20);

        // (2, 2) lies outside the plot area, and there no pixel of the cursor colour may remain.
        chart->ChartMouseMove(2, 2);
        const QImage off = chart->grab().toImage();
        QCOMPARE(countColour(off, QColor(255, 0, 255)), 0);
    }

    void clickFreezesAndReleases()
    {
        QSignalSpy focus(chart.get(), &chart::CurveChart::topPanelFocusRequested);
        // The display starts live. Each click toggles LiveDisplay and asks for the focus on
        // TopPanel.
        QVERIFY(core::LiveDisplay.load());
        QTest::mouseClick(chart.get(), Qt::LeftButton, {}, plotCentre());
        QVERIFY(!core::LiveDisplay.load());
        QTest::mouseClick(chart.get(), Qt::LeftButton, {}, plotCentre());
        QVERIFY(core::LiveDisplay.load());
        // After two clicks the display is live again, so the xyChartClick below freezes it, as a
        // plot click would.
        QCOMPARE(focus.count(), 2);
        // A click on TopPanel goes the same way.
        chart->xyChartClick();
        QVERIFY(!core::LiveDisplay.load());
    }

    void clickWithoutStoponClick()
    {
        // With StoponClick off, neither a plot click nor xyChartClick changes LiveDisplay.
        settings::programSettings().StoponClick = false;
        QTest::mouseClick(chart.get(), Qt::LeftButton, {}, plotCentre());
        QVERIFY(core::LiveDisplay.load());
        chart->xyChartClick();
        QVERIFY(core::LiveDisplay.load());
    }

    // With the cursor on, a click on a point of the characteristic curve names that point and
    // its record; the click still freezes the display as any click does.
    void clickOnCurvePoint_data()
    {
        // Columns: curve points as pixel offsets from the click; the cursor switch; whether a
        // measurement runs with MausbeimMessen off; and the index expected in curvePointClicked.
        QTest::addColumn<QList<QPoint>>("offsets"); // curve points from the click, in pixels
        QTest::addColumn<bool>("cursor");
        QTest::addColumn<bool>("measuring"); // with MausbeimMessen off
        QTest::addColumn<int>("point");      // -1: no point named
        // Distances are 30, 5 and 8, so point 1 is named.
        QTest::newRow("nearest") << QList<QPoint>{{30, 0}, {3, -4}, {-8, 0}} << true << false << 1;
        // Point 0 lies about 56.6 pixels away, while points 1 and 2 are both 6 away; the lower
        // index, 1, wins.
        QTest::newRow("same distance: lower index")
            << QList<QPoint>{{40, 40}, {0, 6}, {6, 0}} << true << false << 1;
        // Exactly 12 pixels away still names the point; 13 pixels, in the next row, does not.
        QTest::newRow("on the mark's circle") << QList<QPoint>{{12, 0}} << true << false << 0;
        QTest::newRow("beyond it") << QList<QPoint>{{13, 0}, {0, -13}} << true << false << -1;
        QTest::newRow("cursor off") << QList<QPoint>{{0, 0}} << false << false << -1;
        QTest::newRow("cursor hidden while measuring")
            << QList<QPoint>{{0, 0}} << true << true << -1;
    }
    void clickOnCurvePoint()
    {
        QFETCH(QList<QPoint>, offsets);
        QFETCH(bool, cursor);
        QFETCH(bool, measuring);
        QFETCH(int, point);
        const QPoint click = plotCentre();
        core::TMaxwerte &m = core::buffers().Maxwerte;
        for (int k = 0; k < offsets.size(); ++k) {
            m.CurveU[size_t(k)] = chart->xAxis->pixelToCoord(click.x() + offsets[k].x());
            m.CurveI[size_t(k)] = chart->yAxis->pixelToCoord(click.y() + offsets[k].y());
            // Each point carries a record tag built from 7 and 100 + k. The signal's second
            // argument is expected with 7 in the upper 32 bits and 100 + k in the lower.
            m.CurveRecord[size_t(k)] = core::CurveRecordTag(7, quint32(100 + k));
        }
        // CurveLastIndex is the newest point's index, so ShowKennlinie draws offsets.size()
        // points.
        core::CurveLastIndex = qint32(offsets.size() - 1);
        chart->ShowKennlinie();
        QCOMPARE(chart->Kennlinie()->count(), int(offsets.size()));
        chart->useCursorClick(cursor);
        // MausbeimMessen is set to the opposite of measuring, so the cursor is hidden only in the
        // measuring row.
        chart->setMausbeimMessen(!measuring);
        core::Beimmessen.store(measuring);
        QSignalSpy clicked(chart.get(), &chart::CurveChart::curvePointClicked);
        QTest::mouseClick(chart.get(), Qt::LeftButton, {}, click);
        core::Beimmessen.store(false);
        // In every row, including those that name no point, the click freezes the display.
        QVERIFY(!core::LiveDisplay.load()); // the click was taken as a click
        if (point < 0) {
            QCOMPARE(clicked.count(), 0);
            return;
        }
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked[0][0].toInt(), point);
        QCOMPARE(clicked[0][1].toULongLong(), (quint64(7) << 32) | quint64(100 + point));
    }

    // The parameter display sets both axes after every answer of the unit: the chart is drawn
    // again only when an axis changes, or to leave a zoom.
    void unchangedAxisCostsNoReplot()
    {
        // afterReplot counts real redraws. Pending events are processed and the spy cleared first,
        // so only replots caused by the calls below count.
        QSignalSpy replots(chart.get(), &QCustomPlot::afterReplot);
        QCoreApplication::processEvents();
        replots.clear();
        // The same ranges, steps and units as the fixture give no replot.
        chart->setCurrentAxis(-0.2, 10.2, 1, QStringLiteral("µA")); // as the fixture set it
        chart->setVoltageAxis(-0.02, 1.02, 0.1, QStringLiteral("kV"));
        QCoreApplication::processEvents();
        QCOMPARE(replots.count(), 0);
        chart->setVoltageAxis(-0.02, 2.02, 0.2, QStringLiteral("kV")); // another range
        // A replot may arrive through the event loop, hence the QTRY wait.
        QTRY_COMPARE(replots.count(), 1);
        QCOMPARE(chart->xAxis->range().upper, 2.02);
        chart->setCurrentAxis(-0.2, 10.2, 1, QStringLiteral("mA")); // another unit
        QTRY_COMPARE(replots.count(), 2);
        QCOMPARE(chart->yAxis->label(), QStringLiteral("mA"));
        // Zoomed: the same axes take the zoom back.
        QTest::mousePress(chart.get(), Qt::LeftButton, {}, plotCentre() - QPoint(50, 50));
        QTest::mouseMove(chart.get(), plotCentre());
        QTest::mouseMove(chart.get(), plotCentre() + QPoint(50, 50));
        QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, plotCentre() + QPoint(50, 50));
        // The press, two moves and release draw a rectangle right and down from the centre, which
        // zooms.
        QVERIFY(chart->zoomed());
        // Unchanged axis values still end the zoom and restore the set range.
        chart->setCurrentAxis(-0.2, 10.2, 1, QStringLiteral("mA"));
        QVERIFY(!chart->zoomed());
        QCOMPARE(chart->yAxis->range().upper, 10.2);
    }

    // A drag right and down zooms into the rectangle, any other drag goes back; neither is a
    // click.
    void dragZooms()
    {
        const QPoint a = plotCentre() - QPoint(100, 80);
        const QPoint b = plotCentre() + QPoint(60, 40);
        // The expected x range after zooming is the data value under each end of the drag, read
        // before the drag changes the axis.
        const double u0 = chart->xAxis->pixelToCoord(a.x()), u1 = chart->xAxis->pixelToCoord(b.x());
        QTest::mousePress(chart.get(), Qt::LeftButton, {}, a);
        QTest::mouseMove(chart.get(), a + QPoint(20, 20));
        QTest::mouseMove(chart.get(), b);
        QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, b);
        QVERIFY(chart->zoomed());
        QVERIFY(core::LiveDisplay.load());
        QVERIFY(qAbs(chart->xAxis->range().lower - u0) < 1e-9);
        QVERIFY(qAbs(chart->xAxis->range().upper - u1) < 1e-9);

        // Dragging back from b to a, left and up, is no click either. It leaves the zoom and
        // restores the voltage axis to -0.02 to 1.02, as the fixture set it.
        QTest::mousePress(chart.get(), Qt::LeftButton, {}, b);
        QTest::mouseMove(chart.get(), b - QPoint(20, 20));
        QTest::mouseMove(chart.get(), a);
        QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, a);
        QVERIFY(!chart->zoomed());
        QCOMPARE(chart->xAxis->range().lower, -0.02);
        QCOMPARE(chart->xAxis->range().upper, 1.02);
        QVERIFY(core::LiveDisplay.load());
    }

    void menuItems()
    {
        QSignalSpy setup(chart.get(), &chart::CurveChart::setupRequested);
        QSignalSpy sprache(chart.get(), &chart::CurveChart::spracheRequested);
        QSignalSpy choice(chart.get(), &chart::CurveChart::printChoiceChanged);
        // A print is never "nothing": the current picture until the operator picks another.
        QCOMPARE(chart->printChoice(), int(chart::CurveChart::PrintCurrentPicture));
        // The print choice starts at the current picture, with its action checked.
        QVERIFY(action("aktuellesBild1")->isChecked());
        QCOMPARE(action("Grafikeinstellen1")->text(), QStringLiteral("Grafik einstellen"));
        QCOMPARE(action("aktuellesBild1")->text(), QStringLiteral("aktuelles Bild"));

        action("Kennlinie1")->trigger();
        QCOMPARE(chart->printChoice(), int(chart::CurveChart::PrintCharacteristic));
        action("aktuellesBild1")->trigger();
        QCOMPARE(chart->printChoice(), int(chart::CurveChart::PrintCurrentPicture));
        // Choosing the current picture unchecks Kennlinie1; the two choices gave two
        // printChoiceChanged signals.
        QVERIFY(!action("Kennlinie1")->isChecked());
        QCOMPARE(choice.count(), 2);
        QCOMPARE(choice.last().at(0).toInt(), 1);

        action("Setup1")->trigger();
        action("Sprache1")->trigger();
        QCOMPARE(setup.count(), 1);
        QCOMPARE(sprache.count(), 1);
    }

    // "Grafik einstellen": the editor changes the chart, then the definition is saved and the
    // focus goes back to TopPanel.
    void grafikEinstellen()
    {
        QSignalSpy focus(chart.get(), &chart::CurveChart::topPanelFocusRequested);
        bool seen = false;
        // The editor runs modally. This zero-time timer fires inside its event loop, finds the
        // editor as the active modal widget, sets Series2Width to 3 and presses OK; seen proves
        // the lambda reached the dialog.
        QTimer::singleShot(0, this, [&seen] {
            auto *ed = qobject_cast<chart::ChartEditor *>(QApplication::activeModalWidget());
            if (!ed) return;
            seen = true;
            ed->findChild<QSpinBox *>(QStringLiteral("Series2Width"))->setValue(3);
            ed->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        action("Grafikeinstellen1")->trigger();
        QVERIFY(seen);
        QCOMPARE(chart->definition().series[2].width, 3);
        QFile f(chart::CurveChart::chartSettingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The saved file holds the whole [Series2] block in this key order, with CRLF line ends
        // and the new width.
        QVERIFY(f.readAll().contains(
            "[Series2]\r\nTitle=\"Kennlinie\"\r\nVisible=ja\r\nColor=65535\r\nWidth=3\r\n"));
        QCOMPARE(focus.count(), 1);
    }

    void grafikEinstellenCancelled()
    {
        const chart::ChartDefinition before = chart->definition();
        // Cancel after changing Series1Width: the definition must stay as it was, yet the settings
        // file is still written.
        QTimer::singleShot(0, this, [] {
            auto *ed = qobject_cast<chart::ChartEditor *>(QApplication::activeModalWidget());
            if (!ed) return;
            ed->findChild<QSpinBox *>(QStringLiteral("Series1Width"))->setValue(4);
            ed->findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click();
        });
        chart->Grafikeinstellen1Click();
        QCOMPARE(chart->definition(), before);
        QVERIFY(QFile::exists(chart::CurveChart::chartSettingsPath()));
    }

    void grafikEinstellenWhileEnding()
    {
        // With ProgramEnding set, the menu handler writes no file. The global flag is reset at
        // once so the rest of the run sees it cleared.
        runtime::ProgramEnding.store(true);
        chart->Grafikeinstellen1Click();
        runtime::ProgramEnding.store(false);
        QVERIFY(!QFile::exists(chart::CurveChart::chartSettingsPath()));
    }

    void crossHairPointer() { QCOMPARE(chart->cursor().shape(), Qt::CrossCursor); }
};

// QTEST_MAIN creates the application and runs each private slot between init and cleanup.
QTEST_MAIN(TstChartOperator)
#include "tst_chartoperator.moc"
