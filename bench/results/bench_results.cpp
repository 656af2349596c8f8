// Figures of the results database. Prints; never fails on time.
//   build/bench/results/bench_results            (as root: the server runs as vrt900-operator)
#include "analysis/lotstatistics.h"
#include "results/resultsdb.h"
#include "results/resultswriter.h"
#include "support_pgserver.h"
#include "support_rows.h"

#include "results/resultswindow.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace results;

namespace
{
// Latency summary of one series of timings, all in milliseconds.
struct Stats {
    double median, p99, max;
};
// Takes the samples by value, so sorting leaves the caller's vector as it was; it needs at least
// one sample. The p99 index is min(size − 1, size·99/100): 300 samples give index 297, while 20 or
// 5 samples give the last index, so p99 equals the maximum there.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}
void print(const char *what, const Stats &s)
{
    std::printf("%-44s median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", what, s.median, s.p99,
                s.max);
}

// Row write time (autocommit, as the writer's single row) and a bare prepared INSERT of one
// integer on the same connection.
void writeTimes(QSqlDatabase &db, const char *name, int n)
{
    // When the schema cannot be set up, the reason is printed and this connection's series is
    // skipped.
    QString problem;
    if (!EnsureSchema(db, &problem)) {
        std::printf("%s: %s\n", name, qPrintable(problem));
        return;
    }
    QSqlQuery q(db);
    // The floor table sits beside the results table on the same connection, so both series share
    // the connection's costs.
    q.exec(QStringLiteral("CREATE TABLE floor_rows (v INTEGER)"));
    std::vector<double> rows, floor;
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        // The row is built before the timer starts, so only the write is timed.
        const ResultRow r =
            SampleRow(QStringLiteral("Bench"), i, QStringLiteral("bench-%1").arg(i));
        t.start();
        InsertRow(db, r, &problem);
        rows.push_back(t.nsecsElapsed() / 1e6);
        // A new query each round puts prepare, bind and exec all inside the timed span.
        QSqlQuery f(db);
        t.start();
        f.prepare(QStringLiteral("INSERT INTO floor_rows (v) VALUES (?)"));
        f.addBindValue(i);
        f.exec();
        floor.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("%s, %d rows:\n", name, n);
    print("  row write (prepared, all columns)", stats(rows));
    print("  floor: bare prepared INSERT of one integer", stats(floor));
}

// Fills a temporary SQLite file with `total` rows, then times twenty rounds of three reads and
// five rounds of the results window on that file.
void filterAt(int total)
{
    QTemporaryDir dir;
    QString problem;
    {
        // The handle lives in this block, so it is gone before removeDatabase at the end drops the
        // named connection.
        QSqlDatabase db =
            OpenSqlite(dir.filePath(QStringLiteral("big.sqlite")), QStringLiteral("big"), &problem);
        EnsureSchema(db, &problem);
        // One transaction around the fill spares each of the inserts its own commit.
        db.transaction();
        for (int i = 0; i < total; ++i) {
            // The lot cycles through twenty names with i, and the serial changes every thousand
            // rows.
            ResultRow r = SampleRow(QStringLiteral("Los%1").arg(i % 20), i,
                                    QStringLiteral("s%1").arg(i / 1000));
            // The month advances every 10000 rows, cycling through twelve, and the day is 1 + i %
            // 28. For example, i = 25037 gives month 03 and day 06: "2026-03-06T10:00:00.000".
            r.storedAt = QStringLiteral("2026-%1-%2T10:00:00.000")
                             .arg(1 + (i / 10000) % 12, 2, 10, QLatin1Char('0'))
                             .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            // Gives values from 1452 to 1548, all inside the 1400..1600 limits passed to
            // ComputeLotStatistics.
            r.uBeiIref.value = 1500 + (i % 97) - 48;
            // Rows with i % 13 == 0 fail and all others pass.
            r.verdict = (i % 13) ? QStringLiteral("i.O.") : QStringLiteral("n.i.O.");
            InsertRow(db, r, &problem);
        }
        db.commit();
        std::vector<double> open, filter, floor;
        QElapsedTimer t;
        for (int k = 0; k < 20; ++k) {
            t.start();
            // An unrestricted filter: every row, timed together with building the lot and
            // computing its statistics.
            RowFilter all;
            all.windowColumns = true;
            QList<ResultRow> rows = QueryRows(db, all, &problem);
            std::vector<analysis::LotEntry> lot;
            for (const ResultRow &r : rows)
                lot.push_back({r.verdict == QStringLiteral("i.O.") ? analysis::Verdict::Pass
                                                                   : analysis::Verdict::Fail,
                               r.uBeiIref.value});
            analysis::ComputeLotStatistics(lot, 1400, 1600);
            open.push_back(t.nsecsElapsed() / 1e6);
            t.start();
            RowFilter f;
            // Picks one of the twenty lots in turn, and only rows stamped from March to August.
            f.testName = QStringLiteral("Los%1").arg(k % 20);
            f.from = QStringLiteral("2026-03-01");
            f.to = QStringLiteral("2026-08-31");
            f.verdict = QStringLiteral("i.O.");
            f.windowColumns = true;
            rows = QueryRows(db, f, &problem);
            lot.clear();
            for (const ResultRow &r : rows)
                lot.push_back({analysis::Verdict::Pass, r.uBeiIref.value});
            analysis::ComputeLotStatistics(lot, 1400, 1600);
            filter.push_back(t.nsecsElapsed() / 1e6);
            t.start();
            // Floor: a forward-only read of one column over every row; the sum keeps the loop
            // doing work.
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(QStringLiteral("SELECT u_bei_iref FROM results"));
            double sum = 0;
            while (q.next())
                sum += q.value(0).toDouble();
            floor.push_back(t.nsecsElapsed() / 1e6);
        }
        // The window itself: opened (every row of the last year), then filtered.
        std::vector<double> winOpen, winFilter;
        // Each round builds a new window on the same file, and its open is timed until loading()
        // turns false.
        for (int k = 0; k < 5; ++k) {
            DatabaseConfig c;
            c.sqliteFile = dir.filePath(QStringLiteral("big.sqlite"));
            ResultsWindow w(c, dir.path());
            t.start();
            w.show(); // the default filter: every lot of the last year
            // WaitForMoreEvents blocks until an event arrives rather than spinning while the
            // window loads.
            while (w.loading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            winOpen.push_back(t.nsecsElapsed() / 1e6);
            const int openCount = w.statistics().count;
            RowFilter f;
            // Only lots Los0 to Los4 are used here, one per round.
            f.testName = QStringLiteral("Los%1").arg(k);
            f.from = QStringLiteral("2026-03-01");
            f.to = QStringLiteral("2026-08-31");
            f.verdict = QStringLiteral("i.O.");
            t.start();
            w.setFilter(f);
            while (w.loading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            winFilter.push_back(t.nsecsElapsed() / 1e6);
            if (k == 0)
                std::printf("  (window opened on %d rows, filtered to %d)\n", openCount,
                            w.statistics().count);
        }
        std::printf("SQLite, %d rows (query + lot statistics):\n", total);
        print("  results window: open (every row, plots)", stats(winOpen));
        print("  results window: filter lot+dates+verdict", stats(winFilter));
        print("  QueryRows: every row, every field", stats(open));
        print("  filter lot + dates + verdict", stats(filter));
        print("  floor: one column of every row", stats(floor));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("big"));
}

// Times how long the writer takes to drain its queue once the server is back, next to a direct
// insert of the same rows.
void deliveryAfterOutage(PgServer &server, int n)
{
    QTemporaryDir dir;
    const DatabaseConfig c = server.config(QStringLiteral("outage"));
    server.createDatabase(QStringLiteral("outage"));
    // The writer is created while the server is still up; stopping the server afterwards sends
    // every submitted row into the queue.
    ResultsWriter w(c, dir.filePath(QStringLiteral("queue.sqlite")));
    server.stop();
    for (int i = 0; i < n; ++i)
        w.submit(SampleRow(QStringLiteral("Outage"), i));
    // Waits until all n rows are queued, so the timer starts against the full backlog.
    while (w.waiting() < n)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    server.start();
    QElapsedTimer t;
    // The timer starts before deliverNow, so the figure covers the whole drain from the first
    // attempt until the delivered count reaches n.
    t.start();
    w.deliverNow();
    while (w.delivered() < n)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double ms = t.nsecsElapsed() / 1e6;
    // For example, 2000 rows in 400 ms prints 5000 rows/s.
    std::printf("PostgreSQL queue delivery after an outage: %d rows in %.1f ms = %.0f rows/s\n", n,
                ms, n * 1000.0 / ms);
    // Floor: the same rows straight into the database, one transaction, no queue.
    QString problem;
    {
        QSqlDatabase db = OpenDatabase(c, QStringLiteral("floor"), &problem);
        // Removes the rows the queue delivered, so the floor inserts into an empty table.
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM results"));
        t.start();
        db.transaction();
        for (int i = 0; i < n; ++i)
            InsertRow(db, SampleRow(QStringLiteral("Floor"), i), &problem);
        db.commit();
        const double floorMs = t.nsecsElapsed() / 1e6;
        std::printf("  floor: the same rows in one transaction, no queue: %.1f ms = %.0f rows/s\n",
                    floorMs, n * 1000.0 / floorMs);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
}
} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless the caller chose one, so the results window needs no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString problem;
    {
        QSqlDatabase db =
            OpenSqlite(dir.filePath(QStringLiteral("w.sqlite")), QStringLiteral("w"), &problem);
        writeTimes(db, "SQLite", 300);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("w"));
    PgServer server;
    // The PostgreSQL figures are skipped when there is a skip reason or the server is not running;
    // both strings are printed, and one of them may be empty.
    if (!server.skipReason().isEmpty() || !server.running()) {
        std::printf("PostgreSQL: %s%s\n", qPrintable(server.skipReason()),
                    qPrintable(server.failure()));
    } else {
        server.createDatabase(QStringLiteral("bench"));
        {
            QSqlDatabase db = OpenDatabase(server.config(QStringLiteral("bench")),
                                           QStringLiteral("pg"), &problem);
            // Runs the same write series as the SQLite one, now against the PostgreSQL server.
            writeTimes(db, "PostgreSQL (Unix socket, fsync off)", 300);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg"));
        deliveryAfterOutage(server, 2000);
    }
    // The SQLite filter figures come last and run whether or not PostgreSQL was available.
    filterAt(100000);
    return 0;
}
