// The record archive's figures:
//  - the acquisition thread's added cost per record (claim before the fetch, push after the
//    processing) next to the plain-conversion floor of the same record, measured in turn;
//  - the writer thread's rate into the spill file against the fastest acquisition (50 000
//    samples per channel at 52 records/s: 10.4 MB/s of codes);
//  - storing the spill file as `<stem>.h5` (time, size against the raw codes);
//  - a curve point's record found, read back from the spill file and converted (the click);
//  - reading the archive back (records/s).
//
//   bench_archive [records] [folder]      (defaults: 520 records = 10 s at the fastest rate)
#include "archive/archivewriter.h"
#include "archive/h5archive.h"
#include "conversionfloor.h"
#include "core/archivequeue.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "scope/archivedrecord.h"
#include "scope/archivepush.h"
#include "scope/hs3thread.h"
#include "scope/recordprocessing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace
{

constexpr int N = 50000;

// A mains half-wave on a 12-bit scope with noise, as the simulator and the unit produce it.
void makeRecord(int seed, std::vector<quint16> &rawU, std::vector<quint16> &rawI)
{
    std::mt19937 rng(static_cast<quint32>(seed));
    std::normal_distribution<double> noise(0.0, 2.0);
    rawU.resize(N);
    rawI.resize(N);
    for (int k = 0; k < N; ++k) {
        const double ph = M_PI * k / N;
        const double u = 1500 * std::sin(ph);
        const double i = 300 * std::cos(ph) + 1200 * std::pow(std::max(0.0, std::sin(ph)), 30);
        rawU[size_t(k)] = quint16(std::clamp(2048 + u + noise(rng), 0.0, 4095.0));
        rawI[size_t(k)] = quint16(std::clamp(2048 + i + noise(rng), 0.0, 4095.0));
    }
}

void pushCost(const QString &folder)
{
    core::ArchiveQueue &q = core::archiveQueue();
    q.allocate(8, N);
    // The writer waits on the queue as in the program, so a push pays for waking it.
    archive::ArchiveWriter w(q, folder, {});
    w.start();
    std::vector<quint16> rawU, rawI;
    makeRecord(1, rawU, rawI);
    std::vector<double> U(N), I(N), T(N), Steps(N + 1);
    scope::RecordInput in;
    in.rawU = rawU.data();
    in.rawI = rawI.data();
    in.length = N;
    in.offsetU = 2048;
    in.offsetI = 2048;
    in.fU = scope::ScaleFactor(2, 16.0 / 4096, 1.0);
    in.fI = scope::ScaleFactor(100, 16.0 / 4096, 1.0);
    in.sampleFrequency = 5e6;
    const scope::RecordArrays out{U.data(), I.data(), T.data(), Steps.data()};
    scope::RecordStats st;
    st.MaxIndex = N / 2;
    core::TSample slot;
    scope::ArchivePush push;
    const scope::ChannelCalibration cal = scope::MakeChannelCalibration(0, 2048, 4095, true, 8, 1);
    std::vector<double> costNs, floorNs;
    constexpr int Samples = 1000;
    volatile double sink = 0;
    for (int r = 0; r < Samples; ++r) {
        floorNs.push_back(benchscope::OnceNs([&] {
            benchscope::ConversionFloor(in, out);
            sink = U[N / 2];
        }));
        // The thread's two calls; the fetch between them is the instrument's, not ours.
        costNs.push_back(benchscope::OnceNs([&] {
            push.claim(N, rawU.data(), rawI.data());
            sink = double(push.number());
            push.push(in, st, slot, 1.0, 2.0, cal, cal);
        }));
        w.drain(10000); // the writer takes it, outside the measurement
    }
    w.stop(false);
    (void)sink;
    const double fm = benchscope::Median(floorNs);
    std::printf("push per record (claim + push, writer thread waiting; %d samples; 50 000 "
                "samples per channel):\n",
                Samples);
    std::printf("  %-10s %10s %10s %10s\n", "", "median", "p99", "max");
    std::printf("  %-10s %8.0f ns %8.0f ns %8.0f ns\n", "push", benchscope::Median(costNs),
                benchscope::Quantile(costNs, 0.99), benchscope::Quantile(costNs, 1.0));
    std::printf("  %-10s %8.0f ns %8.0f ns %8.0f ns\n", "floor", fm,
                benchscope::Quantile(floorNs, 0.99), benchscope::Quantile(floorNs, 1.0));
    std::printf("  push / floor (medians): %.3f %%  (goal <= 2 %%)\n",
                100.0 * benchscope::Median(costNs) / fm);
    q.allocate(0, 0);
}

// A click on a curve point: the record found in the spill file, read back and converted for
// the X-Y-T view, next to the plain conversion of the same record (the floor), in turn.
void traceCost(const archive::ArchiveWriter &w, int records)
{
    std::vector<double> costNs, floorNs;
    constexpr int Samples = 200;
    std::mt19937 pick(7);
    archive::SpillRecord rec;
    archive::SpillInfo info;
    core::TSample view;
    scope::CompensationScratch scratch;
    std::vector<double> U(N), I(N), T(N), Steps(N + 1);
    const scope::RecordArrays out{U.data(), I.data(), T.data(), Steps.data()};
    volatile double sink = 0;
    for (int k = 0; k < Samples; ++k) {
        const quint32 number = quint32(pick() % quint32(records));
        bool ok = true;
        costNs.push_back(benchscope::OnceNs([&] {
            QString path, error;
            qint64 offset = 0;
            ok = w.locate(1, number, path, offset) &&
                 archive::ReadSpillRecordAt(path, offset, rec, &info, &error) &&
                 scope::ConvertArchivedRecord(rec, info, {rec.h.maxMethode, false}, view, scratch,
                                              &error);
            sink = view.U[size_t(view.MaxIndex)];
        }));
        if (!ok) {
            std::printf("trace: record %u not found\n", number);
            return;
        }
        scope::RecordInput in;
        in.rawU = rec.u.data();
        in.rawI = rec.i.data();
        in.length = N;
        in.offsetU = rec.h.offsetU;
        in.offsetI = rec.h.offsetI;
        in.fU = rec.h.fU;
        in.fI = rec.h.fI;
        in.sampleFrequency = rec.h.sampleFrequency;
        floorNs.push_back(benchscope::OnceNs([&] {
            benchscope::ConversionFloor(in, out);
            sink = U[N / 2];
        }));
    }
    (void)sink;
    std::printf("curve point to its record (locate, read from the spill file, convert; %d "
                "records of 50 000 samples, %d random picks):\n",
                records, Samples);
    std::printf("  %-10s %10s %10s %10s\n", "", "median", "p99", "max");
    std::printf("  %-10s %7.2f ms %7.2f ms %7.2f ms\n", "trace", benchscope::Median(costNs) / 1e6,
                benchscope::Quantile(costNs, 0.99) / 1e6, benchscope::Quantile(costNs, 1.0) / 1e6);
    std::printf("  %-10s %7.2f ms %7.2f ms %7.2f ms\n", "floor", benchscope::Median(floorNs) / 1e6,
                benchscope::Quantile(floorNs, 0.99) / 1e6,
                benchscope::Quantile(floorNs, 1.0) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(10, atoi(argv[1])) : 520;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench-archive-XXXXXX"));
    std::printf("record archive; load average %s; folder %s\n",
                benchscope::LoadAverageText().constData(), qPrintable(tmp.path()));
    pushCost(tmp.path());

    // The writer: records pushed as fast as it takes them.
    core::ArchiveQueue q;
    q.allocate(32, N);
    archive::ArchiveWriter w(q, tmp.path(), [](quint32 s) {
        archive::SpillInfo info;
        info.series = s;
        info.unitU = QStringLiteral("kV");
        info.unitI = QStringLiteral("mA");
        return info;
    });
    w.start();
    std::vector<std::vector<quint16>> us(8), is(8);
    for (int k = 0; k < 8; ++k)
        makeRecord(k + 10, us[size_t(k)], is[size_t(k)]);
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < records; ++k) {
        core::ArchiveRecord *r;
        while (!(r = q.claim()))
            std::this_thread::yield();
        std::copy(us[size_t(k % 8)].begin(), us[size_t(k % 8)].end(), r->u.get());
        std::copy(is[size_t(k % 8)].begin(), is[size_t(k % 8)].end(), r->i.get());
        r->h = core::ArchiveRecordHeader{};
        r->h.series = 1;
        r->h.index = quint32(k);
        r->h.length = N;
        r->h.sampleFrequency = 5e6;
        r->h.offsetU = r->h.offsetI = 2048;
        r->h.fU = scope::ScaleFactor(2, 16.0 / 4096, 1.0);
        r->h.fI = scope::ScaleFactor(100, 16.0 / 4096, 1.0);
        r->h.maxMethode = 2;
        q.commit();
    }
    w.drain(600000);
    const double secs = double(t.nsecsElapsed()) / 1e9;
    const double codesMB = double(records) * N * 4 / 1e6;
    std::printf("writer: %d records (%.1f MB of codes) in %.2f s: %.1f MB/s, %.0f records/s "
                "(needed: 10.4 MB/s, 52 records/s)\n",
                records, codesMB, secs, codesMB / secs, records / secs);

    traceCost(w, records);

    const QString h5 = tmp.filePath(QStringLiteral("bench.h5"));
    for (int level : {1, 4}) {
        t.restart();
        const archive::ConvertResult c = archive::SpillToH5(w.spillPath(), h5, 0, level);
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (!c.ok) {
            std::printf("store failed: %s\n", qPrintable(c.error));
            return 1;
        }
        const double size = double(QFileInfo(h5).size()) / 1e6;
        std::printf(
            "store as .h5 (deflate %d): %.2f s (%.1f MB/s of codes), file %.1f MB = %.1f %% "
            "of the raw codes\n",
            level, s, codesMB / s, size, 100.0 * size / codesMB);
    }
    archive::ArchiveFile a;
    QString error;
    t.restart();
    if (!archive::ReadH5Archive(h5, a, &error)) {
        std::printf("read failed: %s\n", qPrintable(error));
        return 1;
    }
    const double rs = double(t.nsecsElapsed()) / 1e9;
    std::printf("read back: %zu records in %.2f s: %.0f records/s\n", a.records.size(), rs,
                double(a.records.size()) / rs);
    w.stop(false);

    // Replay: the records through the acquisition thread's processing, curve and publication,
    // as fast as it goes.
    core::buffers().allocate(10000);
    // Limits no record reaches: every record is played.
    core::VoltageLimitValue.store(1e12);
    core::CurrentLimitValue.store(1e12);
    auto file = std::make_shared<archive::ArchiveFile>(std::move(a));
    auto control = std::make_shared<scope::ReplayControl>();
    control->speed.store(1e12);
    t.restart();
    {
        scope::THS3Thread replay;
        replay.setReplay(file, control);
        replay.start();
        while (!control->finished.load())
            std::this_thread::yield();
        replay.requestEnd();
        replay.wait();
    }
    const double ps = double(t.nsecsElapsed()) / 1e9;
    std::printf("replay (processing, curve, publication; MAxMethode 2): %d records in %.2f s: "
                "%.0f records/s\n",
                control->played.load(), ps, control->played.load() / ps);
    return 0;
}
