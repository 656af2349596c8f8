// Time to store a series of 10 000 points in all five files (spreadsheet, curve file, CSV,
// both pictures), median of 5 stores, and each writer's share; next to the floor measured in
// the same run: the same number of bytes written once through the same crash-safe rewrite.
#include "chart/curvechart.h"
#include "chart/sharedcurve.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "dialogs/busyanimation.h"
#include "formats/seriescurve.h"
#include "runtime/atomicfile.h"
#include "runtime/environment.h"
#include "runtime/formats.h"
#include "runtime/programini.h"
#include "series/seriesstorage.h"
#include "settings/programsettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int Points = 10000;
constexpr int Runs = 5;

// Runs f Runs times, timing each in nanoseconds and converting to ms, then sorts and takes t[Runs
// / 2]; with Runs = 5 that is index 2, the middle of five, so one slow outlier cannot move the
// figure.
double medianMs(const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer e;
        e.start();
        f();
        t.push_back(e.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[Runs / 2];
}

const QString UnitU = QStringLiteral("kV");
const QString UnitI = QStringLiteral("mA");

// A varistor-like curve and a full-length record on the chart, as after a long series.
void fillStation(chart::CurveChart &chart)
{
    core::TMaxwerte &m = core::buffers().Maxwerte;
    for (int k = 0; k < Points; ++k) {
        // u goes from 0.02 at k = 0 to exactly 1.0 at k = Points - 1. I = 10·u^30 stays near zero
        // for most of the range, is about 0.42 at u = 0.9, and reaches 10 at the end, inside the 0
        // to 10.2 current axis set in main.
        const double u = 0.02 + 0.98 * k / (Points - 1);
        m.CurveU[size_t(k)] = u;
        m.CurveI[size_t(k)] = 10 * std::pow(u, 30);
    }
    m.CurveUnitU.point(UnitU);
    m.CurveUnitI.point(UnitI);
    core::CurveLastIndex.store(Points);
    core::TSample &s = core::buffers().SampleRing[0];
    // The record fills MaxRecordLength samples of the first ring slot: U is a sine half-wave from
    // 0 up to 1 and back, and T advances 0.0002 per sample, so DurationMs is n · 0.0002.
    const int n = core::MaxRecordLength;
    double maxStep = 0;
    for (int k = 0; k < n; ++k) {
        const double u = std::sin(M_PI * k / n);
        s.U[size_t(k)] = u;
        s.I[size_t(k)] = 10 * std::pow(u, 30) + 0.5 * std::cos(M_PI * k / n);
        s.T[size_t(k)] = k * 0.0002;
        s.Steps[size_t(k)] =
            k ? std::hypot(s.U[size_t(k)] - s.U[size_t(k) - 1], s.I[size_t(k)] - s.I[size_t(k) - 1])
              : 0;
        maxStep = std::max(maxStep, s.Steps[size_t(k)]);
    }
    s.RecordLength = n;
    s.MaxStep = maxStep;
    // n / 2 is where the sine half-wave peaks.
    s.MaxIndex = n / 2;
    s.DurationMs = n * 0.0002;
    s.UnitU = UnitU;
    s.UnitI = UnitI;
    // Both the record and the curve are on the chart before the first store, so every timed store
    // works on the same content.
    chart.PlotSampleSet(s);
    chart.ShowKennlinie();
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // Settings and data files go into the temporary directory, which QTemporaryDir removes when
    // main returns.
    runtime::SetProgramIniFile(dir.filePath(QStringLiteral("TALVEK.INI")));
    runtime::env().Configpath = dir.path();
    runtime::env().Datapath = dir.filePath(QStringLiteral("Daten"));
    runtime::env().Default_NKStellen = 4;
    runtime::SetDecimalSeparator(u',');
    runtime::SetListSeparator(u';');
    settings::ProgramSettings &ps = settings::programSettings();
    ps.Titeleingeben = false;
    ps.DateiAutomatik = false;
    // The buffers must be allocated before fillStation writes into Maxwerte and the sample ring.
    core::buffers().allocate();
    // The busy form exists for every timed store and is destroyed only just before main returns.
    dialogs::CreateBusyForm();

    chart::CurveChart chart;
    chart.resize(1280, 800);
    chart.setCurrentAxis(0, 10.2, 1, UnitI);
    chart.setVoltageAxis(0, 1.02, 0.1, UnitU);
    chart.ApplyChartSettings();
    chart.show();
    fillStation(chart);

    QWidget panel;
    auto *top = new QFrame(&panel);
    auto *pfad = new QLineEdit(dir.path(), &panel);
    auto *name = new QLineEdit(QStringLiteral("Bench"), &panel);
    auto *nr = new QSpinBox(&panel);
    nr->setRange(1, 9999);
    series::SeriesStorage storage(&chart, series::StorageFields{pfad, name, nr, top});
    // Without this, every repeated store to the same stem inside medianMs could stop at a
    // question.
    storage.setAskBeforeOverwrite(false);

    // total covers everything one store does; the writers below are timed alone, so the gap
    // between total and their sum is the rest of a store.
    const double total = medianMs([&] { storage.SpeichernbtnClick(); });
    // The stem is read after the full stores, so the single writers use the same file names whose
    // sizes are summed below.
    const QString stem = storage.stem();
    const QString data = runtime::env().Datapath;
    const formats::SeriesCurve c = chart::seriesCurveFromShared();
    struct Part {
        const char *name;
        const char *suffix;
        std::function<void()> run;
        double ms = 0;
    } parts[] = {
        {"XLS", ".xls", [&] { storage.SaveSeriesXls(stem, data, c); }},
        {"CRV", ".crv", [&] { storage.SaveSeriesCrv(stem, data, c); }},
        {"CSV", ".csv", [&] { storage.SaveSeriesCsv(stem, data, c); }},
        {"curve JPG", ".jpg", [&] { storage.SaveCurveJpg(stem, data); }},
        {"last picture JPG", "xy.jpg", [&] { storage.SaveLastPictureJpg(stem, data); }},
    };
    double sum = 0;
    qint64 bytes = 0;
    for (Part &p : parts) {
        p.ms = medianMs(p.run);
        sum += p.ms;
        // The sizes are those of the files left by each writer's last run; the last picture's
        // suffix "xy.jpg" is appended directly to the stem.
        bytes += QFileInfo(data + u'/' + stem + QString::fromLatin1(p.suffix)).size();
    }
    // One buffer of exactly the summed byte count goes through the same atomic write, so the floor
    // holds the I/O and leaves out the formatting.
    const QByteArray same(bytes, 'x');
    const QString floorFile = dir.filePath(QStringLiteral("floor.bin"));
    const double floor = medianMs([&] { runtime::WriteFileAtomically(floorFile, same); });

    std::printf("store of %d points in five files: median %.1f ms of %d stores (%.1f MB written)\n",
                Points, total, Runs, bytes / 1e6);
    std::printf("floor: the same %.1f MB in one crash-safe rewrite: median %.1f ms\n", bytes / 1e6,
                floor);
    // Each share is taken of the writers' sum, not of the total store time.
    for (const Part &p : parts)
        std::printf("  %-17s median %7.1f ms  %5.1f %%\n", p.name, p.ms, 100 * p.ms / sum);
    std::printf(
        "  (sum of the writers %.1f ms; the rest of a store: questions, INI, busy window)\n", sum);
    dialogs::DestroyBusyForm();
    return 0;
}
