// The results database on a real PostgreSQL server started for the test: two stations writing
// at once, the server stopped while rows come in, the server killed during a write. Rows that
// could not be delivered wait in each station's queue and arrive exactly once.
#include "results/resultswriter.h"
#include "support_attempts.h"
#include "support_pgserver.h"
#include "support_rows.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace results;

// init gives each test a fresh server with an empty database named ergebnisse; the station queues
// live in one temporary folder for the whole object.
class TstResultsPg : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void twoStationsAtOnce();
    void serverStoppedInTheMiddle();
    void serverKilledDuringWrite();
    void hostileNamesKept();
    void migrationToElementIdsKeepsRows();
    void attemptsAndLotFigures();

private:
    std::unique_ptr<PgServer> server_;
    QTemporaryDir stations_;
    // The condition is pasted into the SQL unchanged; psql's answer is read as an integer, so text
    // that is not a number counts as 0.
    int count(const QString &where = QStringLiteral("true"))
    {
        return server_
            ->psql(QStringLiteral("ergebnisse"),
                   QStringLiteral("SELECT COUNT(*) FROM results WHERE ") + where)
            .toInt();
    }
    // Each station name gets its own queue file below the shared temporary folder.
    QString queue(const QString &station) const
    {
        return stations_.filePath(station +
                                  QStringLiteral("/Config/Ergebnisse_Warteschlange.sqlite"));
    }
};

// Runs before each test; assigning a new server destroys the previous one, which stops and removes
// it.
void TstResultsPg::init()
{
    server_ = std::make_unique<PgServer>();
    // Without a usable server every test is skipped with the given reason rather than failed.
    if (!server_->skipReason().isEmpty()) QSKIP(qPrintable(server_->skipReason()));
    QVERIFY2(server_->running(), qPrintable(server_->failure()));
    QVERIFY2(server_->createDatabase(QStringLiteral("ergebnisse")), qPrintable(server_->failure()));
}

void TstResultsPg::twoStationsAtOnce()
{
    const DatabaseConfig c = server_->config(QStringLiteral("ergebnisse"));
    constexpr int PerStation = 150;
    {
        // Both start on the empty database: the schema is made once.
        ResultsWriter a(c, queue(QStringLiteral("a"))), b(c, queue(QStringLiteral("b")));
        for (int i = 1; i <= PerStation; ++i) {
            a.submit(SampleRow(QStringLiteral("Los"), i, QStringLiteral("station-a")));
            b.submit(SampleRow(QStringLiteral("Los"), i, QStringLiteral("station-b")));
        }
        // Waits up to 60 s for all 300 rows; the block then ends, so both writers are destroyed
        // before the database is checked.
        QTRY_VERIFY_WITH_TIMEOUT(a.delivered() == PerStation && b.delivered() == PerStation, 60000);
        QCOMPARE(a.waiting() + b.waiting(), 0);
    }
    // Both writers met the empty database at once, yet each migration version appears exactly
    // once.
    QCOMPARE(
        server_->psql(
            QStringLiteral("ergebnisse"),
            QStringLiteral(
                "SELECT string_agg(version::text, ',' ORDER BY version) FROM schema_migrations")),
        QStringLiteral("1,2,3,4"));
    QCOMPARE(count(QStringLiteral("station_host = 'station-a'")), PerStation);
    QCOMPARE(count(QStringLiteral("station_host = 'station-b'")), PerStation);
}

void TstResultsPg::serverStoppedInTheMiddle()
{
    const DatabaseConfig c = server_->config(QStringLiteral("ergebnisse"));
    ResultsWriter w(c, queue(QStringLiteral("s")));
    for (int i = 1; i <= 20; ++i)
        w.submit(SampleRow(QStringLiteral("Los"), i));
    // The first 20 rows reach the server before it is stopped.
    QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(20), 30000);
    QVERIFY2(server_->stop(), qPrintable(server_->failure()));
    QVERIFY(!server_->running());
    for (int i = 21; i <= 50; ++i)
        w.submit(SampleRow(QStringLiteral("Los"), i));
    // The 30 rows submitted while the server is down all wait in the queue, and the delivered
    // count stays at 20.
    QTRY_COMPARE_WITH_TIMEOUT(w.waiting(), 30, 60000);
    QCOMPARE(w.delivered(), qint64(20));
    QVERIFY2(server_->start(), qPrintable(server_->failure()));
    // The next store delivers the waiting rows with its own.
    w.submit(SampleRow(QStringLiteral("Los"), 51));
    QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(51), 60000);
    QCOMPARE(w.waiting(), 0);
    // 51 rows, and 51 distinct running numbers, so no row was stored twice.
    QCOMPARE(count(), 51);
    QCOMPARE(server_
                 ->psql(QStringLiteral("ergebnisse"),
                        QStringLiteral("SELECT COUNT(DISTINCT running_number) FROM results"))
                 .toInt(),
             51);
}

void TstResultsPg::serverKilledDuringWrite()
{
    const DatabaseConfig c = server_->config(QStringLiteral("ergebnisse"));
    constexpr int Rows = 3000;
    // A short retry, so the queue goes out by itself once the server is back.
    ResultsWriter w(c, queue(QStringLiteral("k")), 200);
    for (int i = 1; i <= Rows; ++i)
        w.submit(SampleRow(QStringLiteral("Los"), i));
    // The kill only comes after some rows have gone through, so it lands in the middle of the
    // stream.
    QTRY_VERIFY_WITH_TIMEOUT(w.delivered() > 0, 60000);
    QVERIFY2(server_->kill(), "the server did not die");
    const qint64 atKill = w.delivered();
    // If all 3000 rows were through before the kill, nothing was interrupted and the test would
    // prove nothing.
    QVERIFY2(atKill < Rows, "every row was delivered before the kill");
    QVERIFY(!server_->running());
    QVERIFY2(server_->start(), qPrintable(server_->failure()));
    // The wait accepts a delivered count above Rows; the row count and the distinct running
    // numbers below decide that each row is stored exactly once.
    QTRY_VERIFY_WITH_TIMEOUT(w.waiting() == 0 && w.delivered() >= Rows, 120000);
    QCOMPARE(count(), Rows);
    QCOMPARE(server_
                 ->psql(QStringLiteral("ergebnisse"),
                        QStringLiteral("SELECT COUNT(DISTINCT running_number) FROM results"))
                 .toInt(),
             Rows);
}

void TstResultsPg::hostileNamesKept()
{
    const DatabaseConfig c = server_->config(QStringLiteral("ergebnisse"));
    // Quotes, SQL text and non-ASCII characters must come back exactly as written.
    const QStringList names{QStringLiteral("Los 'A' \"B\""),
                            QStringLiteral("x'); DROP TABLE results; --"),
                            QStringLiteral("Prüfling µA"), QStringLiteral("Партия 試験 Ω")};
    {
        ResultsWriter w(c, queue(QStringLiteral("h")));
        for (int i = 0; i < names.size(); ++i)
            w.submit(SampleRow(names[i], i + 1));
        QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(names.size()), 30000);
    }
    QString problem;
    QSqlDatabase db = OpenDatabase(c, QStringLiteral("check"), &problem);
    QVERIFY2(db.isOpen(), qPrintable(problem));
    for (int i = 0; i < names.size(); ++i) {
        RowFilter f;
        f.testName = names[i];
        const QList<ResultRow> rows = QueryRows(db, f, &problem);
        QCOMPARE(rows.size(), 1);
        // The stored row must equal one rebuilt from the same name and number, field by field.
        CompareRows(rows[0], SampleRow(names[i], i + 1));
    }
    db.close();
    // The handle is dropped before removeDatabase, since Qt warns about removing a connection that
    // is still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void TstResultsPg::migrationToElementIdsKeepsRows()
{
    QString problem;
    {
        QSqlDatabase db = OpenDatabase(server_->config(QStringLiteral("ergebnisse")),
                                       QStringLiteral("m"), &problem);
        QVERIFY2(db.isOpen(), qPrintable(problem));
        CheckMigrationKeepsRows(db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("m"));
}

void TstResultsPg::attemptsAndLotFigures()
{
    QString problem;
    {
        QSqlDatabase db = OpenDatabase(server_->config(QStringLiteral("ergebnisse")),
                                       QStringLiteral("a"), &problem);
        QVERIFY2(db.isOpen(), qPrintable(problem));
        CheckAttemptsAndLotFigures(db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("a"));
}

QTEST_GUILESS_MAIN(TstResultsPg)
#include "tst_resultspg.moc"
