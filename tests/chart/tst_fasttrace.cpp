// The trajectory series on its own: reading arrays in place, dropping points on one pixel,
// colour runs, the private copy, bad values.
#include "chart/fasttrace.h"
#include "chart/inicolor.h"

#include <QImage>
#include <QtTest>
#include <cmath>
#include <qcustomplot.h>

class TstFastTrace : public QObject
{
    Q_OBJECT

    std::unique_ptr<QCustomPlot> plot;
    chart::FastTrace *trace = nullptr;
    core::TChartValues x, y;
    core::TColorArray colors;

    QImage render()
    {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        QCPPainter p(&img);
        plot->toPainter(&p, 400, 300);
        return img;
    }
    static int count(const QImage &img, QRgb c)
    {
        int n = 0;
        for (int j = 0; j < img.height(); ++j)
            for (int i = 0; i < img.width(); ++i)
                n += (img.pixel(i, j) & 0xFFFFFF) == (c & 0xFFFFFF);
        return n;
    }
    void line(int n, double y0, double y1)
    {
        x.assign(size_t(n), 0);
        y.assign(size_t(n), 0);
        for (int k = 0; k < n; ++k) {
            x[size_t(k)] = double(k) / std::max(1, n - 1);
            y[size_t(k)] = y0 + (y1 - y0) * x[size_t(k)];
        }
        trace->setData(&x, &y, n);
    }

private slots:
    void init()
    {
        plot = std::make_unique<QCustomPlot>();
        plot->resize(400, 300);
        plot->xAxis->setRange(0, 1);
        plot->yAxis->setRange(0, 1);
        trace = new chart::FastTrace(plot->xAxis, plot->yAxis);
        trace->setPen(QPen(QColor(255, 0, 0), 1));
    }
    void cleanup() { plot.reset(); }

    void registeredWithThePlot() { QCOMPARE(plot->plottableCount(), 1); }

    // 10 000 points on a line a few hundred pixels long: each pixel once.
    void samePixelPointsDropped()
    {
        line(10000, 0.5, 0.5);
        const QImage img = render();
        const int width = plot->axisRect()->width();
        QVERIFY(trace->lastDrawnPoints() <= width + 1);
        QVERIFY(trace->lastDrawnPoints() >= width - 1);
        QVERIFY(count(img, qRgb(255, 0, 0)) >= width - 5); // the clip takes the ends
        QCOMPARE(trace->lastRunCount(), 1);
    }

    void allPointsOnOnePixelStillShow()
    {
        x.assign(500, 0.5);
        y.assign(500, 0.5);
        trace->setData(&x, &y, 500);
        const QImage img = render();
        QCOMPARE(trace->lastDrawnPoints(), 1);
        QCOMPARE(count(img, qRgb(255, 0, 0)), 1);
    }

    // Segments take the colour of the point they end at. Long runs of one colour are drawn
    // as one polyline each; short ones (a shaded trace) as one set of lines per colour.
    void colourRuns_data()
    {
        QTest::addColumn<QByteArray>("pattern"); // A red, B blue; point 0's colour is unused
        QTest::addColumn<int>("calls");
        const QByteArray a20(20, 'A'), b20(20, 'B');
        QTest::newRow("one colour") << QByteArray("AAAAAA") << 1;
        QTest::newRow("first point's colour is not drawn") << QByteArray("BAAAAA") << 1;
        QTest::newRow("two long runs") << a20 + b20 << 2;
        QTest::newRow("A B A long: one polyline per run") << a20 + b20 + a20 << 3;
        QTest::newRow("A B A short: one call per colour") << QByteArray("AABBAA") << 2;
        QTest::newRow("alternating: one call per colour") << QByteArray("ABABABABABAB") << 2;
    }
    void colourRuns()
    {
        QFETCH(QByteArray, pattern);
        const quint32 red = 0x0000FF, blue = 0xFF0000;
        line(int(pattern.size()), 0.1, 0.9);
        colors.assign(size_t(pattern.size()), 0);
        for (qsizetype k = 0; k < pattern.size(); ++k)
            colors[size_t(k)] = pattern[k] == 'A' ? red : blue;
        trace->setColors(&colors);
        trace->setColorEachPoint(true);
        const QImage img = render();
        QTEST(trace->lastRunCount(), "calls");
        QCOMPARE(count(img, qRgb(0, 0, 255)) > 0, pattern.indexOf('B', 1) > 0);
        QCOMPARE(count(img, qRgb(255, 0, 0)) > 0, pattern.indexOf('A', 1) > 0);
    }

    // Both ways cover the same pixels, up to the odd end point where segments meet.
    void bucketsCoverWhatRunsCover()
    {
        line(400, 0.1, 0.9);
        for (int k = 0; k < 400; ++k)
            y[size_t(k)] += 0.05 * std::sin(k * 0.7);
        colors.assign(400, 0);
        trace->setColors(&colors);
        trace->setColorEachPoint(true);
        auto covered = [](const QImage &img) {
            return count(img, qRgb(255, 0, 0)) + count(img, qRgb(0, 0, 255));
        };
        for (int k = 0; k < 400; ++k)
            colors[size_t(k)] = (k / 30) % 2 ? 0x0000FFu : 0xFF0000u; // long runs
        const int runs = covered(render());
        QVERIFY(trace->lastRunCount() > 10);
        for (int k = 0; k < 400; ++k)
            colors[size_t(k)] = k % 2 ? 0x0000FFu : 0xFF0000u; // short runs
        const int buckets = covered(render());
        QCOMPARE(trace->lastRunCount(), 2);
        QVERIFY2(qAbs(runs - buckets) <= runs / 100,
                 qPrintable(QStringLiteral("%1 vs %2").arg(runs).arg(buckets)));
    }

    // More colours than shading ever makes: drawn run by run, nothing lost.
    void tooManyColoursFallBackToRuns()
    {
        line(3000, 0.1, 0.9);
        for (int k = 0; k < 3000; ++k)
            y[size_t(k)] = k % 2 ? 0.9 : 0.1; // every point on a pixel of its own
        colors.resize(3000);
        for (int k = 0; k < 3000; ++k)
            colors[size_t(k)] = quint32(k) * 5u;
        trace->setColors(&colors);
        trace->setColorEachPoint(true);
        render();
        QCOMPARE(trace->lastDrawnPoints(), 3000);
        QCOMPARE(trace->lastRunCount(), 2999);
    }

    // Too few colours for the points: one colour, never a read past the array.
    void shortColourArray()
    {
        line(100, 0.1, 0.9);
        colors.assign(10, 0xFF0000);
        trace->setColors(&colors);
        trace->setColorEachPoint(true);
        const QImage img = render();
        QCOMPARE(trace->lastRunCount(), 1);
        QVERIFY(count(img, qRgb(255, 0, 0)) > 0);
    }

    void countLimitedToArrays()
    {
        line(50, 0, 1);
        trace->setData(&x, &y, 5000);
        QCOMPARE(trace->count(), 50);
        core::TChartValues shorter(20, 0.0);
        trace->setData(&x, &shorter, 50);
        QCOMPARE(trace->count(), 20);
        trace->setData(&x, &y, -3);
        QCOMPARE(trace->count(), 0);
        trace->clearData();
        QCOMPARE(trace->count(), 0);
        render();
        QCOMPARE(trace->lastDrawnPoints(), 0);
    }

    // Values are read where they are, at every paint.
    void readsInPlace()
    {
        line(3, 0.2, 0.2);
        QCOMPARE(trace->valueAt(1), 0.2);
        y[1] = 0.7;
        QCOMPARE(trace->valueAt(1), 0.7);
    }

    void privateCopySurvivesTheSource()
    {
        line(1000, 0.1, 0.9);
        colors.assign(1000, 0x00FF00);
        trace->setColors(&colors);
        trace->keepPrivateCopy();
        QVERIFY(trace->showsPrivateCopy());
        std::fill(y.begin(), y.end(), 0.0);
        std::fill(colors.begin(), colors.end(), 0u);
        QCOMPARE(trace->count(), 1000);
        QCOMPARE(trace->valueAt(999), 0.9);
        trace->setColorEachPoint(true);
        QVERIFY(count(render(), qRgb(0, 255, 0)) > 100);
    }

    void badValuesSkipped()
    {
        line(6, 0.1, 0.9);
        y[2] = qQNaN();
        x[3] = qInf();
        y[4] = 1e300; // far off the plot: clamped, not overflowed
        render();
        QCOMPARE(trace->lastDrawnPoints(), 4);
        QCOMPARE(trace->nearestPoint(trace->pixelOf(5)), 5);
    }

    // The reducer's picture: a line across the middle of the plot, opaque where it lies and
    // transparent elsewhere, outlined in bands of eight rows; a plot too large for a picture
    // in each ring slot gets none.
    void picture_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("made");
        QTest::newRow("chart at 1280 x 800") << 1190 << 740 << true;
        QTest::newRow("largest") << 2560 << 1600 << true;
        QTest::newRow("one column more") << 2561 << 1600 << false;
        QTest::newRow("narrow and very tall") << 100 << 50000 << false;
    }

    void picture()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, made);
        core::TSample s;
        s.U = {0.0, 1.0};
        s.I = {0.5, 0.5};
        s.Steps = {0.0, 1.0};
        s.RecordLength = 2;
        core::PictureSetup setup;
        // x = 10 + 100 key, y = 110 - 100 value: from (10, 60) to (110, 60); the fast pen's
        // flat cap leaves the end point out.
        setup.k0 = 10;
        setup.kx = 100;
        setup.v0 = 110;
        setup.vy = -100;
        setup.clipW = width;
        setup.clipH = height;
        setup.colour = qint64(0xFFFF0000u);
        core::TracePicture out;
        QCOMPARE(chart::FastTrace::makePicture(s, setup, out), made);
        if (!made) return;
        QCOMPARE(out.width, width);
        QCOMPARE(out.height, height);
        QCOMPARE(out.tracePixels, qint64(100));
        auto at = [&](int px, int py) {
            return out.pixels[size_t(py) * size_t(width) + size_t(px)];
        };
        QCOMPARE(at(10, 60), 0xFFFF0000u);
        QCOMPARE(at(109, 60), 0xFFFF0000u);
        QCOMPARE(at(9, 60), 0u);
        QCOMPARE(at(110, 60), 0u);
        QCOMPARE(at(60, 59), 0u);
        QCOMPARE(out.outlineCount, 1);
        QCOMPARE(out.outline[0], QRect(10, 56, 100, 8));
    }

    void nearestPointOfEmptyTrace()
    {
        int d = 0;
        QCOMPARE(trace->nearestPoint(QPoint(10, 10), &d), -1);
        QCOMPARE(d, -1);
    }
};

QTEST_MAIN(TstFastTrace)
#include "tst_fasttrace.moc"
