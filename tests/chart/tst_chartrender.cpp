// Pictures of the chart: the trace in its colours, the title only on pictures, the light
// scheme and the way back to the screen colours.
#include "support_chartfixture.h"

#include "chart/fasttrace.h"
#include "chart/inicolor.h"

using namespace charttest;

class TstChartRender : public QObject, ChartFixture
{
    Q_OBJECT

    static constexpr QSize PictureSize{1024, 768};
    // A trace colour that no other part of the chart has, nor antialiased text blends into.
    static constexpr QRgb TraceColour = qRgb(200, 100, 0);

    // Dark pixels in the top band where a centred title stands.
    static int titlePixels(const QImage &img)
    {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = img.width() / 3; x < 2 * img.width() / 3; ++x)
                n += qGray(img.pixel(x, y)) < 64;
        return n;
    }

private slots:
    void init()
    {
        setUp();
        settings::programSettings().FarbeFastpen = chart::ToIniColor(QColor(TraceColour));
        settings::programSettings().Farbescope = chart::ToIniColor(QColor(100, 50, 25));
        chart->ApplyChartSettings();
    }
    void cleanup() { tearDown(); }

    // A plotted record shows up in the fast-pen colour, the limit corner in its colour.
    void traceColourInPicture()
    {
        fillRamp(0, 3438, 1, 10);
        publish(0);
        chart->PlotStep();
        const QImage img = chart->renderImage(PictureSize);
        QCOMPARE(img.size(), PictureSize);
        const settings::ProgramSettings &ps = settings::programSettings();
        QVERIFY(countColour(img, QColor(TraceColour)) > 300);
        QVERIFY(countColour(img, chart::IniColor(ps.FarbeGrenzwerte)) > 100);
        // Consecutive points on one pixel are drawn once.
        QVERIFY(chart->XY()->lastDrawnPoints() < 3438);
        QVERIFY(chart->XY()->lastDrawnPoints() > 100);
    }

    // Shaded: rising and falling parts each in their darkened colour (every step is the
    // longest one here, so grey 128 throughout).
    void shadedColoursInPicture()
    {
        chart->setUsefastpen(false);
        fillRamp(0, 2000, 1, 10);
        publish(0);
        chart->PlotStep();
        const QImage img = chart->renderImage(PictureSize);
        QVERIFY(countColour(img, QColor(0, 128, 0)) > 200);   // rising green & grey 128
        QVERIFY(countColour(img, QColor(0, 128, 128)) > 200); // falling cyan & grey 128
        QCOMPARE(countColour(img, QColor(0, 255, 0)), 0);
    }

    void titleOnlyOnPictures()
    {
        chart->setTitleLines({QStringLiteral("Test  : Varistor"), QStringLiteral("Datei : V1")});
        chart->usePictureColours();
        QCOMPARE(titlePixels(chart->renderImage(PictureSize)), 0);
        chart->setTitleVisible(true);
        QVERIFY(titlePixels(chart->renderImage(PictureSize)) > 20);
        chart->ApplyChartSettings();
        QVERIFY(!chart->titleVisible());
        QCOMPARE(chart->titleLines().size(), 2);
    }

    // The light scheme, and ApplyChartSettings brings the screen back.
    void pictureColours()
    {
        core::CurveLastIndex.store(1); // two points
        core::TMaxwerte &c = core::buffers().Maxwerte;
        c.CurveU[0] = 0.1, c.CurveU[1] = 0.9;
        c.CurveI[0] = 1, c.CurveI[1] = 9;
        chart->ShowKennlinie();
        chart->usePictureColours();
        const QImage img = chart->renderImage(PictureSize);
        QVERIFY(countColour(img, QColor(0, 0, 255)) > 100);
        QVERIFY(countColour(img, Qt::white) > PictureSize.width() * PictureSize.height() / 2);
        QCOMPARE(countColour(img, chart::IniColor(settings::programSettings().Farbescope)), 0);

        chart->ApplyChartSettings();
        const QImage screen = chart->renderImage(PictureSize);
        QCOMPARE(countColour(screen, QColor(0, 0, 255)), 0);
        QVERIFY(countColour(screen, chart::IniColor(settings::programSettings().FarbeKennlinie)) >
                100);
    }

    // The Kennlinie picture hides the trace.
    void hiddenTrace()
    {
        fillRamp(0, 3438, 1, 10);
        publish(0);
        chart->PlotStep();
        chart->setSeriesVisible(core::ChartSeries::XY, false);
        const QImage img = chart->renderImage(PictureSize);
        QCOMPARE(countColour(img, QColor(TraceColour)), 0);
    }

    // The cursor mark belongs on the screen only.
    void noCursorMarkInPicture()
    {
        settings::programSettings().FarbeCursor = chart::ToIniColor(QColor(255, 0, 255));
        fillRamp(0, 500, 1, 10);
        publish(0);
        chart->PlotStep();
        chart->useCursorClick(true);
        const QPoint p = chart->XY()->pixelOf(125);
        chart->ChartMouseMove(p.x() + 5, p.y() + 15);
        QVERIFY(chart->cursorPointIndex() >= 0);
        QVERIFY(countColour(chart->grab().toImage(), QColor(255, 0, 255)) > 0);
        QCOMPARE(countColour(chart->renderImage(PictureSize), QColor(255, 0, 255)), 0);
    }
};

QTEST_MAIN(TstChartRender)
#include "tst_chartrender.moc"
