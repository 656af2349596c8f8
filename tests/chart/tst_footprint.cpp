// The outline a series leaves on the widget: for each band of eight rows the columns it
// touches, never less than what the pen covers and never outside the bounds.
#include "chart/footprint.h"

#include <QTest>
#include <cmath>
#include <limits>

using chart::Footprint;

Q_DECLARE_METATYPE(QList<QRect>)

class TstFootprint : public QObject
{
    Q_OBJECT

    static QList<QRect> rects(const QRegion &r) { return QList<QRect>(r.begin(), r.end()); }

private slots:
    void lines_data()
    {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<double>("margin");
        QTest::addColumn<QList<QRect>>("region");
        // Bounds (0, 0) to (100, 40): five bands of eight rows.
        QTest::newRow("horizontal, one band")
            << QPointF(10, 3) << QPointF(50, 3) << 1.0 << QList<QRect>{QRect(9, 0, 43, 8)};
        QTest::newRow("horizontal on a band's edge: both bands")
            << QPointF(10, 8) << QPointF(50, 8) << 1.0 << QList<QRect>{QRect(9, 0, 43, 16)};
        QTest::newRow("vertical over three bands")
            << QPointF(20, 4) << QPointF(20, 20) << 0.0 << QList<QRect>{QRect(20, 0, 1, 24)};
        // x = y: each band takes the columns of its own rows; the end point's row 24 is the
        // first of the fourth band.
        QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(24, 24) << 0.0
                                  << QList<QRect>{QRect(0, 0, 9, 8), QRect(8, 8, 9, 8),
                                                  QRect(16, 16, 9, 8), QRect(24, 24, 1, 8)};
        QTest::newRow("partly outside: clipped to the bounds")
            << QPointF(-50, 30) << QPointF(150, 30) << 2.0 << QList<QRect>{QRect(0, 24, 100, 16)};
        QTest::newRow("wholly outside")
            << QPointF(10, 60) << QPointF(90, 70) << 2.0 << QList<QRect>{};
        QTest::newRow("a point") << QPointF(50, 12) << QPointF(50, 12) << 2.0
                                 << QList<QRect>{QRect(48, 8, 5, 8)};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("not a number: all of it")
            << QPointF(nan, 5) << QPointF(10, 5) << 0.0 << QList<QRect>{QRect(0, 0, 100, 40)};
    }

    void lines()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(double, margin);
        QFETCH(QList<QRect>, region);
        Footprint f;
        f.reset(QRect(0, 0, 100, 40));
        f.addLine(a, b, margin);
        QCOMPARE(rects(f.region()), region);
        QCOMPARE(f.isEmpty(), region.isEmpty());
    }

    // Two outlines united cover both; rectangles beyond the bounds are cut to them.
    void uniteAndRects()
    {
        Footprint a, b;
        a.reset(QRect(0, 0, 100, 40));
        b.reset(QRect(0, 0, 100, 40));
        a.addRect(QRect(10, 2, 5, 3));    // band 0
        b.addRect(QRect(60, 4, 10, 10));  // bands 0 and 1
        b.addRect(QRect(90, 35, 50, 50)); // band 4, cut at x 100 and y 40
        a.unite(b);
        QCOMPARE(rects(a.region()),
                 (QList<QRect>{QRect(10, 0, 60, 8), QRect(60, 8, 10, 8), QRect(90, 32, 10, 8)}));

        // Another layout (the widget resized): all of both bounds.
        Footprint c;
        c.reset(QRect(0, 0, 50, 16));
        c.unite(a);
        QCOMPARE(rects(c.region()), (QList<QRect>{QRect(0, 0, 100, 40)}));
    }
};

QTEST_GUILESS_MAIN(TstFootprint)
#include "tst_footprint.moc"
