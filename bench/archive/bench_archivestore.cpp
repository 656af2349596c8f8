// The store of a series' archive as the operator meets it: the spill file of a long series
// (records of 50 000 samples) turned into `<stem>.h5`, and what the UI thread's event loop does
// meanwhile. A probe thread posts an event to the UI thread every millisecond while the store
// runs; each event's wait until the UI thread takes it is one latency sample (a key or a panel
// line read in that instant waits as long). Two ways, in turn:
//  - "UI thread": the store called on the UI thread, as the program did it before;
//  - "worker":    the store on its own thread with the busy window, as the program does it now.
//
//   bench_archivestore [records] [runs] [folder]   (defaults: 520 records = 104 MB of codes,
//                                                    3 runs of each way)
#include "archive/archivewriter.h"
#include "conversionfloor.h"
#include "core/archivequeue.h"
#include "dialogs/busyanimation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace
{

constexpr int N = 50000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A mains half-wave on a 12-bit scope with noise (the codes compress as the station's do).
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

class ProbeEvent : public QEvent
{
public:
    static QEvent::Type type()
    {
        static const int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    explicit ProbeEvent(qint64 posted) : QEvent(type()), posted(posted) {}
    const qint64 posted;
};

// On the UI thread: the wait of every probe event it takes.
class Receiver : public QObject
{
public:
    std::vector<double> waitsNs;
    bool event(QEvent *e) override
    {
        if (e->type() != ProbeEvent::type()) return QObject::event(e);
        waitsNs.push_back(double(nowNs() - static_cast<ProbeEvent *>(e)->posted));
        return true;
    }
};

struct Way {
    const char *name;
    std::vector<double> storeS, waitsNs;
};

void storeOnce(Way &way, bool onWorker, archive::ArchiveWriter &w, const QString &h5)
{
    Receiver rx;
    std::atomic<bool> stop{false};
    std::thread probe([&] {
        while (!stop.load(std::memory_order_acquire)) {
            QCoreApplication::postEvent(&rx, new ProbeEvent(nowNs()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QCoreApplication::processEvents();
    rx.waitsNs.clear();
    archive::ConvertResult c;
    QElapsedTimer t;
    t.start();
    if (onWorker)
        dialogs::RunWhileBusy(QStringLiteral("Speichere Messreihe als Archiv"), 5,
                              [&] { c = archive::StoreSpill(w, h5, 10000); });
    else
        c = archive::StoreSpill(w, h5, 10000);
    const double s = double(t.nsecsElapsed()) / 1e9;
    stop.store(true, std::memory_order_release);
    probe.join();
    // The events posted during the store are taken now (the old way) or were taken meanwhile.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&rx);
    if (!c.ok) {
        std::printf("store failed: %s\n", qPrintable(c.error));
        std::exit(1);
    }
    QFile::remove(h5);
    way.storeS.push_back(s);
    way.waitsNs.insert(way.waitsNs.end(), rx.waitsNs.begin(), rx.waitsNs.end());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(10, atoi(argv[1])) : 520;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir tmp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/bench-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench-store-XXXXXX"));
    std::printf("archive store; load average %s; folder %s\n",
                benchscope::LoadAverageText().constData(), qPrintable(tmp.path()));

    // The spill file of one series, written by the writer thread as in the program.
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
        r->h.fU = 1e-3f;
        r->h.fI = 1e-3f;
        r->h.maxMethode = 2;
        q.commit();
    }
    w.drain(600000);

    const QString h5 = tmp.filePath(QStringLiteral("bench.h5"));
    Way before{"UI thread", {}, {}}, now{"worker", {}, {}};
    for (int k = 0; k < runs; ++k) {
        storeOnce(before, false, w, h5);
        storeOnce(now, true, w, h5);
    }
    w.stop(false);

    const double codesMB = double(records) * N * 4 / 1e6;
    std::printf("store of %d records (%.1f MB of codes) as .h5, %d runs each way; the UI "
                "thread's event-loop latency during the store, one sample per millisecond:\n",
                records, codesMB, runs);
    std::printf("  %-10s %9s %9s %9s %9s %9s\n", "", "store", "samples", "median", "p99", "max");
    for (const Way *x : {&before, &now})
        std::printf("  %-10s %7.2f s %9zu %6.2f ms %6.2f ms %6.2f ms\n", x->name,
                    benchscope::Median(x->storeS), x->waitsNs.size(),
                    benchscope::Median(x->waitsNs) / 1e6,
                    benchscope::Quantile(x->waitsNs, 0.99) / 1e6,
                    benchscope::Quantile(x->waitsNs, 1.0) / 1e6);
    return 0;
}
