// Figures of the results writer against a locked database (SQLite, as a station's default).
// Prints; never fails on time.
//   build/bench/results/bench_resultslock [samples]
// 1. From the lock clearing to the row delivered: another connection holds BEGIN IMMEDIATE
//    until the writer's attempt has failed (past its busy wait), then a while longer (0 to 3 s,
//    spread evenly, so the release falls anywhere in the writer's pauses and attempts); eight
//    stations at once, each with its own database and queue.
// 2. The writer's close with the database held: the row queued, an attempt waiting on the lock
//    since 0 to 2 s (spread evenly), then close(3000).
// Floor for both: the same row written and delivered with nothing in the way.
#include "results/resultsdb.h"
#include "results/resultswriter.h"
#include "support_rows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace results;

namespace
{
struct Stats {
    double median, p99, max;
};
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}
void print(const char *what, size_t n, const Stats &s)
{
    std::printf("%-48s n %4zu  median %8.1f ms  p99 %8.1f ms  max %8.1f ms\n", what, n, s.median,
                s.p99, s.max);
}

void pump(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

// One station: its database, a blocking connection, its writer.
struct Slot {
    QString name, file, queue;
    QSqlDatabase blocker;
    std::unique_ptr<ResultsWriter> writer;
    std::atomic<int> failures{0};
    enum { Idle, Locked, Holding, Released } state = Idle;
    int number = 0, extraMs = 0;
    qint64 fails = 0;
    QElapsedTimer t;
};

void lockClearing(int samples)
{
    QTemporaryDir dir;
    constexpr int Stations = 8;
    std::vector<std::unique_ptr<Slot>> stations;
    QString problem;
    for (int i = 0; i < Stations; ++i) {
        auto s = std::make_unique<Slot>();
        s->name = QStringLiteral("blk%1").arg(i);
        s->file = dir.filePath(s->name + QStringLiteral(".sqlite"));
        s->queue = dir.filePath(s->name + QStringLiteral("_queue.sqlite"));
        s->blocker = OpenSqlite(s->file, s->name, &problem);
        EnsureSchema(s->blocker, &problem);
        DatabaseConfig c;
        c.sqliteFile = s->file;
        s->writer = std::make_unique<ResultsWriter>(c, s->queue);
        Slot *raw = s.get();
        QObject::connect(
            s->writer.get(), &ResultsWriter::failed, s->writer.get(),
            [raw](const QString &) { raw->failures.fetch_add(1, std::memory_order_acq_rel); },
            Qt::DirectConnection);
        stations.push_back(std::move(s));
    }
    std::vector<double> latency;
    int started = 0;
    while (int(latency.size()) < samples) {
        for (auto &sp : stations) {
            Slot &s = *sp;
            QSqlQuery q(s.blocker);
            switch (s.state) {
            case Slot::Idle:
                if (started >= samples) break;
                q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                s.extraMs = (started * 3000 / std::max(1, samples - 1)) % 3001;
                ++started;
                s.fails = s.failures.load(std::memory_order_acquire);
                s.writer->submit(SampleRow(QStringLiteral("Lock"), ++s.number, s.name));
                s.state = Slot::Locked;
                break;
            case Slot::Locked:
                // The writer reports a reason once until a delivery succeeds: the first lock
                // error after the last delivery is the one of this row.
                if (s.failures.load(std::memory_order_acquire) > s.fails) {
                    s.t.start();
                    s.state = Slot::Holding;
                }
                break;
            case Slot::Holding:
                if (s.t.elapsed() >= s.extraMs) {
                    q.exec(QStringLiteral("COMMIT"));
                    s.t.start();
                    s.state = Slot::Released;
                }
                break;
            case Slot::Released:
                if (s.writer->waiting() == 0 && s.writer->delivered() == s.number) {
                    latency.push_back(s.t.nsecsElapsed() / 1e6);
                    s.state = Slot::Idle;
                }
                break;
            }
        }
        pump(1);
    }
    for (auto &sp : stations) {
        sp->writer->close(-1);
        sp->writer.reset();
        sp->blocker.close();
        sp->blocker = QSqlDatabase();
        QSqlDatabase::removeDatabase(sp->name);
    }
    print("lock cleared -> row delivered (SQLite)", latency.size(), stats(latency));
    // Floor: submit -> delivered with nothing in the way, on the first station.
    std::vector<double> floor;
    {
        DatabaseConfig c;
        c.sqliteFile = dir.filePath(QStringLiteral("floor.sqlite"));
        ResultsWriter w(c, dir.filePath(QStringLiteral("floor_queue.sqlite")));
        QElapsedTimer t;
        for (int i = 1; i <= samples; ++i) {
            t.start();
            w.submit(SampleRow(QStringLiteral("Floor"), i));
            while (w.delivered() < i)
                pump(1);
            floor.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    print("  floor: submit -> delivered, nothing in the way", floor.size(), stats(floor));
}

int pendingRows(const QString &queue)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("p"));
        db.setDatabaseName(queue);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT COUNT(*) FROM pending")) && q.next())
            n = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("p"));
    return n;
}

void closeWhileLocked(int samples)
{
    QTemporaryDir dir;
    QString problem;
    const QString file = dir.filePath(QStringLiteral("close.sqlite"));
    std::vector<double> close, floor;
    int stuck = 0;
    {
        QSqlDatabase blocker = OpenSqlite(file, QStringLiteral("cb"), &problem);
        EnsureSchema(blocker, &problem);
        DatabaseConfig c;
        c.sqliteFile = file;
        for (int i = 0; i < samples; ++i) {
            const QString queue = dir.filePath(QStringLiteral("q%1.sqlite").arg(i));
            QSqlQuery q(blocker);
            q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            ResultsWriter w(c, queue);
            w.submit(SampleRow(QStringLiteral("Close"), i));
            while (pendingRows(queue) != 1)
                pump(1);
            QElapsedTimer t;
            t.start();
            const int waitMs = i * 2000 / std::max(1, samples - 1);
            while (t.elapsed() < waitMs)
                pump(1);
            t.start();
            if (!w.close(3000)) ++stuck;
            close.push_back(t.nsecsElapsed() / 1e6);
            q.exec(QStringLiteral("ROLLBACK"));
            // Floor: the same writer's close with nothing in the way, after its delivery.
            ResultsWriter free(c, queue);
            while (free.delivered() < 1)
                pump(1);
            t.start();
            free.close(3000);
            floor.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cb"));
    print("close(3000) with the database held (SQLite)", close.size(), stats(close));
    print("  floor: close with nothing in the way", floor.size(), stats(floor));
    std::printf("  closes that gave up at the deadline: %d\n", stuck);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(2, atoi(argv[1])) : 200;
    lockClearing(samples);
    closeWhileLocked(samples);
    return 0;
}
