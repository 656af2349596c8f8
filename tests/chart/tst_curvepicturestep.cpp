// The characteristic curve's kept picture follows a full curve that moves on by a point at each
// record. That step runs on the UI thread at every record, so once the picture exists it must
// not allocate: a scratch painter or image made per record cost more than the step itself.
#include "chart/arraycurve.h"
#include "chart/footprint.h"

#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <new>
#include <qcustomplot.h>

namespace
{

// Heap allocations of this thread while counting is on.
thread_local bool counting = false;
thread_local int allocations = 0;

void *allocate(std::size_t n)
{
    if (counting) ++allocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t n)
{
    return allocate(n);
}
void *operator new[](std::size_t n)
{
    return allocate(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

class TstCurvePictureStep : public QObject
{
    Q_OBJECT

private slots:
    void movingCurveStepAllocatesNothing()
    {
        constexpr int Points = 10000, Records = 50;
        QCustomPlot plot;
        plot.resize(800, 600);
        plot.xAxis->setRange(0, Points + Records);
        plot.yAxis->setRange(-1.5, 1.5);
        auto *curve = new chart::ArrayCurve(plot.xAxis, plot.yAxis);
        curve->setPen(QPen(Qt::blue, 1));
        curve->setKeepsPicture(true);
        plot.replot(); // lays the axis rect out
        // Arrays of the whole run: record r shows the points [r, r + Points).
        core::TChartValues keys(Points + Records), values(Points + Records);
        for (int k = 0; k < Points + Records; ++k) {
            keys[size_t(k)] = k;
            values[size_t(k)] = std::sin(k * 0.01);
        }
        chart::Footprint f;
        f.reset(plot.rect());
        curve->setData(&keys, &values, Points, -1, 0);
        QVERIFY(curve->addPictureChange(f)); // the picture made whole, once

        int stepsFollowed = 0, stepAllocations = 0;
        for (int r = 1; r <= Records; ++r) {
            curve->setData(&keys, &values, Points, 1, r);
            f.reset(plot.rect());
            counting = true;
            const bool followed = curve->addPictureChange(f);
            counting = false;
            stepAllocations += std::exchange(allocations, 0);
            // Only the new point was mapped: the picture followed the moving curve.
            stepsFollowed += followed && curve->lastMapped() == 1 && !f.isEmpty();
        }
        QCOMPARE(stepsFollowed, Records);
        QCOMPARE(stepAllocations, 0);
    }
};

QTEST_MAIN(TstCurvePictureStep)
#include "tst_curvepicturestep.moc"
