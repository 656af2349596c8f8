// Drawing a record reduced to the screen's columns gives the picture of all its points: the
// chart at 1280 x 800 is grabbed once drawn from every point and once from the reduction the
// reducer's thread made, and the two images may differ in fewer than 0.1 % of their pixels.
// Records as the station gives them (clean, clipped, noisy, the loop of a capacitive element),
// with and without shading, at the full scale, zoomed in and zoomed out; zoomed while the
// record is shown, its points are drawn again.
#include "support_chartfixture.h"
#include "support_stationrecord.h"

#include "chart/arraycurve.h"
#include "chart/curvepicture.h"
#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "chart/tfoxyt.h"
#include "core/curvewindow.h"
#include "core/screenreduction.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <QScreen>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace charttest;

namespace
{

using stationrecord::Kind;

// A whole record of the station's kind with `noise` in steps.
void fillRecord(core::TSample &s, Kind kind, double noise)
{
    std::mt19937 rng(4711);
    stationrecord::Fill(s, core::MaxRecordLength, kind, noise, rng);
    s.UnitU = QStringLiteral("kV");
    s.UnitI = QStringLiteral("µA");
    s.RangeU = 1;
    s.RangeI = 10;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) return a.width() * a.height();
    int d = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            d += la[x] != lb[x];
    }
    return d;
}

// The chart's paints and the region of the last one.
class PaintWatch : public QObject
{
public:
    int paints = 0;
    QRegion last;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            last = static_cast<QPaintEvent *>(e)->region();
        }
        return false;
    }
    double lastShare(const QSize &of) const
    {
        qint64 area = 0;
        for (const QRect &r : last)
            area += qint64(r.width()) * r.height();
        return double(area) / (double(of.width()) * of.height());
    }
};

} // namespace

Q_DECLARE_METATYPE(Kind)

class TstScreenPicture : public QObject, ChartFixture
{
    Q_OBJECT

    QImage grab() { return chart->grab().toImage().convertToFormat(QImage::Format_RGB32); }

private slots:
    void init()
    {
        setUp(true);
        chart->resize(1280, 800);
        chart->replot();
    }
    void cleanup() { tearDown(); }

    void reducedPictureIsThePicture_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<double>("noise");
        QTest::addColumn<bool>("shading");
        QTest::addColumn<double>("uFrom");
        QTest::addColumn<double>("uTo");
        QTest::addColumn<int>("minTrace"); // pixels the trajectory covers at least
        QTest::newRow("sine") << Kind::Sine << 0.0 << false << -0.02 << 1.02 << 1500;
        QTest::newRow("sine, shading") << Kind::Sine << 0.0 << true << -0.02 << 1.02 << 1500;
        QTest::newRow("clipped") << Kind::Clipped << 0.5 << false << -0.02 << 1.02 << 1500;
        QTest::newRow("noisy") << Kind::Noisy << 1.5 << false << -0.02 << 1.02 << 1500;
        QTest::newRow("noisy, shading") << Kind::Noisy << 1.5 << true << -0.02 << 1.02 << 1500;
        QTest::newRow("capacitive loop")
            << Kind::Capacitive << 1.5 << false << -0.02 << 1.02 << 1500;
        QTest::newRow("capacitive loop, shading")
            << Kind::Capacitive << 1.5 << true << -0.02 << 1.02 << 1500;
        QTest::newRow("noisy, zoomed in") << Kind::Noisy << 1.5 << false << 0.55 << 0.75 << 1500;
        QTest::newRow("noisy, zoomed in, shading")
            << Kind::Noisy << 1.5 << true << 0.55 << 0.75 << 1500;
        QTest::newRow("noisy, zoomed out") << Kind::Noisy << 1.5 << false << -1.0 << 3.0 << 500;
    }

    void reducedPictureIsThePicture()
    {
        QFETCH(Kind, kind);
        QFETCH(double, noise);
        QFETCH(bool, shading);
        QFETCH(double, uFrom);
        QFETCH(double, uTo);
        QFETCH(int, minTrace);
        chart->setUsefastpen(!shading);
        settings::programSettings().Helligkeitverwenden = shading;
        chart->setVoltageAxis(uFrom, uTo, (uTo - uFrom) / 10, QStringLiteral("kV"));
        chart->replot();
        const QImage empty = grab();

        // Every point.
        const int first = core::nextSampleSlot();
        fillRecord(core::buffers().SampleRing[size_t(first)], kind, noise);
        publish(first);
        chart->PlotStep();
        QVERIFY(!chart->XY()->lastDrawReduced());
        QCOMPARE(chart->XY()->count(), core::MaxRecordLength);
        const QImage all = grab();

        // The same record through the reducer.
        int drawn = 0, picturePixels = 0;
        QImage reduced;
        {
            core::ScreenReducer reducer(nullptr);
            const int second = core::nextSampleSlot();
            QVERIFY(second != first);
            fillRecord(core::buffers().SampleRing[size_t(second)], kind, noise);
            publish(second);
            QTRY_VERIFY_WITH_TIMEOUT(reducer.reducedCount() >= 1, 5000);
            chart->PlotStep();
            reduced = grab();
            QVERIFY(chart->XY()->lastDrawReduced());
            QVERIFY(chart->XY()->lastDrawPicture());
            drawn = chart->XY()->lastDrawnPoints();
            picturePixels = int(chart->XY()->lastPicturePixels());
        }
        const int trace = differingPixels(all, empty);
        const int diff = differingPixels(all, reduced);
        qInfo("%s: trajectory %d pixels, %d points drawn / %d pixels in the picture, of %d "
              "points, images differ in %d pixels (%.4f %%)",
              QTest::currentDataTag(), trace, drawn, picturePixels, core::MaxRecordLength, diff,
              100.0 * diff / (all.width() * all.height()));
        QVERIFY2(trace >= minTrace, qPrintable(QString::number(trace)));
        QCOMPARE(all.size(), QSize(1280, 800));
        QVERIFY2(diff < 1024, qPrintable(QString::number(diff))); // 0.1 % of 1280 x 800

        // Zoomed while that record is shown: the picture no longer fits and every point is
        // drawn, in its colours, as for a record plotted at that zoom without the reducer.
        chart->setVoltageAxis(0.3, 0.8, 0.05, QStringLiteral("kV"));
        chart->replot();
        const QImage zoomedAfter = grab();
        QVERIFY(!chart->XY()->lastDrawPicture());
        QCOMPARE(chart->XY()->lastDrawnPoints() > 0, true);
        const int third = core::nextSampleSlot();
        fillRecord(core::buffers().SampleRing[size_t(third)], kind, noise);
        publish(third);
        chart->PlotStep();
        const QImage zoomedAll = grab();
        QVERIFY(!chart->XY()->lastDrawPicture());
        QCOMPARE(differingPixels(zoomedAll, zoomedAfter), 0);
    }

    // Without Schussbild the shown trace stays, drawn from its picture, while the writer goes
    // round the ring and the reducer draws pictures of the newer records into the slots.
    void schussbildOffKeepsThePicture()
    {
        chart->setUsefastpen(false);
        settings::programSettings().Helligkeitverwenden = true;
        core::ScreenReducer reducer(nullptr);
        int j = -1;
        auto plotNext = [&](Kind kind, double noise) {
            j = core::nextSampleSlot();
            fillRecord(core::buffers().SampleRing[size_t(j)], kind, noise);
            const quint64 before = reducer.reducedCount();
            publish(j);
            QTRY_VERIFY_WITH_TIMEOUT(reducer.reducedCount() > before, 5000);
            chart->PlotStep();
            grab();
        };
        // The first record lays the trace out for the reducer, the second is its picture.
        plotNext(Kind::Capacitive, 1.5);
        plotNext(Kind::Capacitive, 1.5);
        const int kept = j;
        const QImage shown = grab();
        QVERIFY(chart->XY()->lastDrawPicture());

        chart->setSchussbild(false);
        bool rewritten = false;
        for (int r = 0; r <= core::SampleRingSize; ++r) {
            plotNext(Kind::Sine, 0.0);
            rewritten = rewritten || j == kept;
        }
        const QImage after = grab();
        QVERIFY(rewritten);
        QVERIFY(chart->XY()->showsPrivateCopy());
        QVERIFY(chart->XY()->lastDrawPicture());
        QCOMPARE(differingPixels(shown, after), 0);
    }

    // A new record repaints only where the old and the new series lie; what the screen shows
    // afterwards is what a whole paint draws: old traces, limit lines and curve points gone,
    // new ones complete. The screen is the window's backing store, as the event loop left it.
    void partialRepaintsLeaveTheWholePicture()
    {
        PaintWatch watch;
        chart->installEventFilter(&watch);
        QVERIFY(settings::programSettings().KennlinieAnzeigen.load());
        core::ScreenReducer reducer(nullptr);
        core::CurveWriter curve;
        auto screen = [&] {
            return chart->screen()
                ->grabWindow(chart->winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // Plots a record scaled by `scale`, its maximum a new point of the characteristic curve,
        // and waits for the event loop's paint; the share of the chart that paint repainted.
        auto plot = [&](Kind kind, double noise, double scale) -> double {
            const int j = core::nextSampleSlot();
            core::TSample &s = core::buffers().SampleRing[size_t(j)];
            fillRecord(s, kind, noise);
            for (int k = 0; k < s.RecordLength; ++k) {
                s.U[size_t(k)] *= scale;
                s.I[size_t(k)] *= scale;
            }
            const core::CurveWriter::Result r =
                curve.append(s.U[size_t(s.MaxIndex)], s.I[size_t(s.MaxIndex)], 0);
            const quint64 before = reducer.reducedCount();
            core::publishSampleSet(j, r.next, r.seen);
            if (!QTest::qWaitFor([&] { return reducer.reducedCount() > before; }, 5000))
                return -1.0; // not reduced
            const int paints = watch.paints;
            chart->PlotStep();
            if (!QTest::qWaitFor([&] { return watch.paints > paints; }, 5000))
                return -2.0; // not painted
            return watch.lastShare(chart->size());
        };
        // Pixels in which the screen differs from a whole paint.
        auto staleOnScreen = [&] {
            const QImage shown = screen();
            return shown.size() == QSize(1280, 800) ? differingPixels(shown, grab()) : -1;
        };

        // The first record is drawn from its points and lays the trace out for the reducer.
        QVERIFY(plot(Kind::Capacitive, 1.5, 1.0) > 0);
        QVERIFY(plot(Kind::Capacitive, 1.5, 1.0) > 0);
        QVERIFY(chart->XY()->lastDrawPicture());
        QCOMPARE(staleOnScreen(), 0);

        double share = plot(Kind::Noisy, 1.5, 1.0);
        QVERIFY(chart->XY()->lastDrawPicture());
        QVERIFY2(share > 0 && share < 0.4, qPrintable(QString::number(share)));
        QCOMPARE(staleOnScreen(), 0);

        // A small trace: the large one before it must be gone everywhere.
        share = plot(Kind::Sine, 0.0, 0.3);
        QVERIFY(chart->XY()->lastDrawPicture());
        QVERIFY2(share > 0 && share < 0.4, qPrintable(QString::number(share)));
        QCOMPARE(staleOnScreen(), 0);

        // The limit lines move with the next record.
        core::CurrentLimitValue.store(5.0);
        core::VoltageLimitValue.store(0.5);
        share = plot(Kind::Sine, 0.0, 0.9);
        QVERIFY(chart->XY()->lastDrawPicture());
        QVERIFY2(share > 0 && share < 0.5, qPrintable(QString::number(share)));
        QCOMPARE(staleOnScreen(), 0);
        QCOMPARE(chart->Kennlinie()->count(), 5); // the two loops share their maximum

        // Shading: the first record after the change is drawn from its points, the next from
        // its picture again.
        chart->setUsefastpen(false);
        settings::programSettings().Helligkeitverwenden = true;
        QVERIFY(plot(Kind::Noisy, 1.5, 1.0) > 0);
        QCOMPARE(staleOnScreen(), 0);
        QVERIFY(plot(Kind::Capacitive, 1.5, 1.0) > 0); // repaints all the points covered
        QVERIFY(chart->XY()->lastDrawPicture());
        QCOMPARE(staleOnScreen(), 0);
        share = plot(Kind::Capacitive, 1.5, 0.6);
        QVERIFY(chart->XY()->lastDrawPicture());
        QVERIFY2(share > 0 && share < 0.4, qPrintable(QString::number(share)));
        QCOMPARE(staleOnScreen(), 0);

        // The trajectory hidden: only where it lay is repainted, and it is gone.
        const int paints = watch.paints;
        chart->setSeriesVisible(core::ChartSeries::XY, false);
        QTRY_VERIFY_WITH_TIMEOUT(watch.paints > paints, 5000);
        QVERIFY2(watch.lastShare(chart->size()) < 0.4,
                 qPrintable(QString::number(watch.lastShare(chart->size()))));
        QCOMPARE(staleOnScreen(), 0);
    }

    // The characteristic curve grows by a point per record and, once full, drops its oldest
    // point: the chart keeps its picture and draws only what changed. What the screen shows
    // must be what drawing the whole curve afresh gives, pixel for pixel, also after a zoom
    // in the middle of the series.
    void curvePictureIsTheWholeCurve_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("records");
        QTest::addColumn<double>("noise"); // kV and µA, standard deviation
        QTest::addColumn<int>("perPlot");  // records published before each plot step
        QTest::addColumn<int>("gap");      // the record whose point has no voltage; -1 none
        // The most points a plot step may bring: those published since the last one, and
        // where the writer had to move the kept points, those that waited for it.
        QTest::addColumn<int>("most");
        QTest::newRow("growing") << core::MaxCurvePoints << 1600 << 0.002 << 1 << -1 << 1;
        QTest::newRow("full, dropping its oldest") << 300 << 1000 << 0.002 << 1 << -1 << 1;
        QTest::newRow("noisy, full") << 300 << 1000 << 0.05 << 1 << -1 << 1;
        QTest::newRow("full, three records a plot") << 300 << 1500 << 0.01 << 3 << -1 << 8;
        QTest::newRow("full, a point without a value") << 300 << 1000 << 0.002 << 1 << 100 << 1;
    }

    void curvePictureIsTheWholeCurve()
    {
        QFETCH(int, capacity);
        QFETCH(int, records);
        QFETCH(double, noise);
        QFETCH(int, perPlot);
        QFETCH(int, gap);
        QFETCH(int, most);
        core::buffers().release();
        core::buffers().allocate(capacity);
        PaintWatch watch;
        chart->installEventFilter(&watch);
        core::CurveWriter curve;
        std::mt19937 rng(7);
        std::normal_distribution<double> gauss(0, noise);
        auto screen = [&] {
            return chart->screen()
                ->grabWindow(chart->winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // Each record a small trace up to the curve's new point; false when it was not painted.
        auto plot = [&](int r) {
            for (int k = r * perPlot; k < (r + 1) * perPlot; ++k) {
                const double f = double(k % 700) / 700;
                const double u = k == gap ? std::numeric_limits<double>::quiet_NaN()
                                          : 0.05 + 0.9 * f + gauss(rng);
                const double i = 8 * std::pow(f, 6) + gauss(rng);
                const int j = core::nextSampleSlot();
                fillRamp(j, 64, k == gap ? 0.5 : u, i);
                const core::CurveWriter::Result c = curve.append(u, i, double(k));
                core::publishSampleSet(j, c.next, c.seen);
            }
            const int paints = watch.paints;
            chart->PlotStep();
            return QTest::qWaitFor([&] { return watch.paints > paints; }, 5000);
        };
        // The screen against the whole curve drawn afresh.
        auto compareWithWhole = [&](const char *when) {
            const QImage shown = screen();
            chart->Kennlinie()->dropPicture();
            const QImage whole = grab();
            QVERIFY2(chart->Kennlinie()->lastDrawPicture(), when);
            QVERIFY2(chart->Kennlinie()->picture().lastWhole(), when);
            const int curvePixels =
                countColour(whole, chart::IniColor(settings::programSettings().FarbeKennlinie));
            QVERIFY2(curvePixels > 200, qPrintable(QString::number(curvePixels)));
            QCOMPARE(shown.size(), QSize(1280, 800));
            QCOMPARE(differingPixels(shown, whole), 0);
        };

        int incremental = 0, mappedAlone = 0;
        const int plots = records / perPlot;
        for (int r = 0; r < plots; ++r) {
            if (r == plots / 2) {
                compareWithWhole("before the zoom");
                if (QTest::currentTestFailed()) return;
                // Zoomed in: drawn whole once, then point by point again.
                chart->setVoltageAxis(0.2, 0.9, 0.05, QStringLiteral("kV"));
                chart->setCurrentAxis(-0.1, 6.0, 0.5, QStringLiteral("µA"));
                chart->replot();
            }
            QVERIFY(plot(r));
            const chart::CurvePicture &p = chart->Kennlinie()->picture();
            QVERIFY(chart->Kennlinie()->lastDrawPicture());
            // A point more per record, and once full a point fewer.
            if (!p.lastWhole() && p.lastElements() >= 1 && p.lastElements() <= 2 * most)
                ++incremental;
            // Only the new points are mapped to pixels, however long the curve.
            if (chart->Kennlinie()->lastMapped() <= most) ++mappedAlone;
        }
        QCOMPARE(chart->Kennlinie()->count(), std::min(capacity, records));
        // Every plot step but the first and the one after the zoom drew its points alone (and
        // the one whose only point has no pixel drew none). Only those two are mapped whole,
        // and those after the writer moved the kept points to the start of its room (once per
        // capacity records at most) and while the point without a value is on the curve.
        QVERIFY2(incremental >= plots - 2 - (gap < 0 ? 0 : 1),
                 qPrintable(QString::number(incremental)));
        const int mappedWhole = 2 + records / capacity + (gap < 0 ? 0 : capacity);
        QVERIFY2(mappedAlone >= plots - mappedWhole, qPrintable(QString::number(mappedAlone)));
        compareWithWhole("at the end");
    }

    // The X-Y-T view: current and voltage over time of a noisy record.
    void xytReducedPictureIsThePicture()
    {
        chart::TFoXYT view;
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto grabView = [&] {
            return view.UrChart()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const int first = core::nextSampleSlot();
        core::TSample &a = core::buffers().SampleRing[size_t(first)];
        fillRecord(a, Kind::Noisy, 1.5);
        view.DrawSampleSet(a); // lays the view out and publishes its columns
        publish(first);
        view.DrawSampleSet(a);
        QVERIFY(!view.Series1()->lastDrawReduced());
        QCOMPARE(view.Series1()->count(), core::MaxRecordLength);
        const QImage all = grabView();

        QImage reduced;
        int drawn[2] = {0, 0};
        {
            core::ScreenReducer reducer(nullptr);
            const int second = core::nextSampleSlot();
            core::TSample &b = core::buffers().SampleRing[size_t(second)];
            fillRecord(b, Kind::Noisy, 1.5);
            publish(second);
            QTRY_VERIFY_WITH_TIMEOUT(reducer.reducedCount() >= 1, 5000);
            view.DrawSampleSet(b);
            reduced = grabView();
            QVERIFY(view.Series1()->lastDrawReduced());
            QVERIFY(view.Series2()->lastDrawReduced());
            drawn[0] = view.Series1()->lastDrawnPoints();
            drawn[1] = view.Series2()->lastDrawnPoints();
        }
        view.clearSeries();
        view.UrChart()->replot();
        const QImage empty = grabView();
        const int trace = differingPixels(all, empty);
        const int diff = differingPixels(all, reduced);
        const int pixels = all.width() * all.height();
        qInfo("X-Y-T view %dx%d: series %d pixels, %d / %d points drawn (current / voltage), "
              "images differ in %d pixels (%.4f %%)",
              all.width(), all.height(), trace, drawn[0], drawn[1], diff, 100.0 * diff / pixels);
        QVERIFY2(trace >= 2000, qPrintable(QString::number(trace)));
        QVERIFY2(diff * 1000 < pixels, qPrintable(QString::number(diff))); // under 0.1 %
    }
};

QTEST_MAIN(TstScreenPicture)
#include "tst_screenpicture.moc"
