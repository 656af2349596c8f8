#pragma once
// Shared set-up of the curve tests: program settings at their defaults, the sample buffers
// allocated, a configuration folder of its own, the traffic lines caught, and helpers that fill
// a ring slot with a known trajectory and publish it as the acquisition thread does.
#include "chart/curvechart.h"
#include "core/hooks.h"
#include "core/publication.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "runtime/formats.h"
#include "settings/programsettings.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace charttest
{

inline QStringList trafficLines;

struct ChartFixture {
    std::unique_ptr<QTemporaryDir> configDir;
    std::unique_ptr<chart::CurveChart> chart;

    void setUp(bool show = true)
    {
        core::ResetSharedState();
        runtime::ProgramEnding.store(false);
        settings::programSettings() = settings::ProgramSettings{};
        runtime::SetDecimalSeparator(u',');
        configDir = std::make_unique<QTemporaryDir>();
        runtime::env().Configpath = configDir->path();
        core::buffers().release();
        core::buffers().allocate();
        trafficLines.clear();
        core::hooks::logTraffic().set([](const QString &t) { trafficLines << t; });

        // The ranges of "10 µA" and "1 kV" at 80 % limits.
        core::CurrentUnit.set(QStringLiteral("µA"));
        core::VoltageUnit.set(QStringLiteral("kV"));
        core::CurrentDecimals.store(2);
        core::VoltageDecimals.store(3);
        core::CurrentLimitValue.store(8.0);
        core::VoltageLimitValue.store(0.8);

        chart = std::make_unique<chart::CurveChart>();
        chart->resize(800, 600);
        chart->setCurrentAxis(-0.2, 10.2, 1, QStringLiteral("µA"));
        chart->setVoltageAxis(-0.02, 1.02, 0.1, QStringLiteral("kV"));
        chart->ApplyChartSettings();
        if (show) {
            chart->show();
            QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
        }
        chart->replot();
    }

    void tearDown()
    {
        chart.reset();
        core::releaseHeldSampleSet();
        core::hooks::logTraffic().reset();
        core::buffers().release();
        core::ResetSharedState();
        settings::programSettings() = settings::ProgramSettings{};
        runtime::ProgramEnding.store(false);
    }

    // Slot j holds n points on a straight rise from (0, 0) to (u, i) and back; Steps and
    // MaxStep as the acquisition computes them.
    static core::TSample &fillRamp(int j, int n, double u, double i)
    {
        core::TSample &s = core::buffers().SampleRing[size_t(j)];
        s.RecordLength = n;
        const int top = n / 2;
        double maxStep = 0;
        for (int k = 0; k < n; ++k) {
            const double f = k <= top ? double(k) / top : double(n - 1 - k) / (n - 1 - top);
            s.U[size_t(k)] = f * u;
            s.I[size_t(k)] = f * i;
            s.T[size_t(k)] = k * 0.01;
            if (k == 0) {
                s.Steps[0] = 0;
            } else {
                s.Steps[size_t(k)] = std::hypot(s.U[size_t(k)] - s.U[size_t(k) - 1],
                                                s.I[size_t(k)] - s.I[size_t(k) - 1]);
                maxStep = std::max(maxStep, s.Steps[size_t(k)]);
            }
        }
        s.MaxStep = maxStep;
        s.MaxIndex = top;
        s.DurationMs = (n - 1) * 0.01;
        s.UnitU = QStringLiteral("kV");
        s.UnitI = QStringLiteral("µA");
        s.RangeU = 1;
        s.RangeI = 10;
        return s;
    }

    // As the acquisition thread does after filling slot j.
    static void publish(int j, qint32 curveLast = -1)
    {
        core::publishSampleSet(j, curveLast, core::CurveLastIndex.load());
    }

    // Pixels of that colour in the image.
    static int countColour(const QImage &img, const QColor &c)
    {
        int n = 0;
        const QRgb want = c.rgb();
        for (int y = 0; y < img.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                n += (line[x] | 0xFF000000u) == (want | 0xFF000000u);
        }
        return n;
    }
};

} // namespace charttest
