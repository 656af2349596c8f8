// The embedded results database: schema at first use and from an older version, rows kept
// exactly (names with quotes, semicolons and text outside code page 1252), a row written twice
// stays one, and the writer thread's queue.
#include "results/resultsdb.h"
#include "results/resultswriter.h"
#include "support_rows.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace results;

class TstResultsSqlite : public QObject
{
    Q_OBJECT
private slots:
    void schemaAtFirstUse();
    void migrationKeepsOlderRows();
    void namesStoredExactly_data();
    void namesStoredExactly();
    void writerDeliversThroughQueue();
    void queueKeptWhenDatabaseCannotOpen();
    void refusedRowSetAside();

private:
    QSqlDatabase open(const QString &file, const QString &name)
    {
        QString problem;
        QSqlDatabase db = OpenSqlite(file, name, &problem);
        if (!db.isOpen()) qWarning() << problem;
        return db;
    }
};

void TstResultsSqlite::schemaAtFirstUse()
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = open(dir.filePath(QStringLiteral("r.sqlite")), QStringLiteral("first"));
        QVERIFY(db.isOpen());
        QCOMPARE(AppliedSchemaVersion(db), 0);
        QString problem;
        QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
        QCOMPARE(AppliedSchemaVersion(db), 2);
        QVERIFY(EnsureSchema(db, &problem)); // a second start applies nothing
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM schema_migrations ORDER BY version")));
        QList<int> versions;
        while (q.next())
            versions << q.value(0).toInt();
        QCOMPARE(versions, (QList<int>{1, 2}));
        QVERIFY(q.exec(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'results_%'")));
        QStringList indexes;
        while (q.next())
            indexes << q.value(0).toString();
        indexes.sort();
        QCOMPARE(indexes,
                 (QStringList{QStringLiteral("results_lot"), QStringLiteral("results_time"),
                              QStringLiteral("results_verdict")}));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("first"));
}

void TstResultsSqlite::migrationKeepsOlderRows()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.sqlite"));
    {
        QSqlDatabase db = open(file, QStringLiteral("old"));
        QString problem;
        QVERIFY2(EnsureSchema(db, &problem, 1), qPrintable(problem));
        QCOMPARE(AppliedSchemaVersion(db), 1);
        QSqlQuery q(db);
        // A row as the older program wrote it (no compensation column yet).
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO results (station_host, station_folder, stored_at, "
            "test_name, running_number, stem, points, u_bei_iref) VALUES "
            "('a', '/s', '2025-01-01T00:00:00.000', 'Alt', 7, 'Alt_0007', 3, 812.5)")));
        QVERIFY(!db.record(QStringLiteral("results")).contains(QStringLiteral("compensation_pf")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    {
        QSqlDatabase db = open(file, QStringLiteral("new"));
        QString problem;
        QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
        QCOMPARE(AppliedSchemaVersion(db), 2);
        const QList<ResultRow> rows = QueryRows(db, {}, &problem);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].stem, QStringLiteral("Alt_0007"));
        QCOMPARE(rows[0].uBeiIref.value, 812.5);
        QVERIFY(std::isnan(rows[0].compensationPf));
        QVERIFY2(InsertRow(db, SampleRow(QStringLiteral("Neu"), 1), &problem), qPrintable(problem));
        QCOMPARE(QueryRows(db, {}, &problem).size(), 2);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("new"));
}

void TstResultsSqlite::namesStoredExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quotes") << QStringLiteral("Los 'A' \"B\"");
    QTest::newRow("semicolon and comment") << QStringLiteral("x'; DROP TABLE results; --");
    QTest::newRow("umlauts") << QStringLiteral("Prüfling Größe µA");
    QTest::newRow("outside cp1252") << QStringLiteral("Партия 試験 Ω ✓");
    QTest::newRow("backslash, percent, underscore") << QStringLiteral("a\\b%c_d");
}

void TstResultsSqlite::namesStoredExactly()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    {
        QSqlDatabase db = open(dir.filePath(QStringLiteral("n.sqlite")), QStringLiteral("names"));
        QString problem;
        QVERIFY(EnsureSchema(db, &problem));
        const ResultRow row = SampleRow(name, 3);
        QVERIFY2(InsertRow(db, row, &problem), qPrintable(problem));
        QVERIFY2(InsertRow(db, row, &problem), qPrintable(problem)); // again: still one row
        RowFilter f;
        f.testName = name;
        const QList<ResultRow> rows = QueryRows(db, f, &problem);
        QCOMPARE(rows.size(), 1);
        CompareRows(rows[0], row);
        QCOMPARE(TestNames(db), QStringList{name});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("names"));
}

void TstResultsSqlite::writerDeliversThroughQueue()
{
    QTemporaryDir dir;
    DatabaseConfig c;
    c.sqliteFile = dir.filePath(QStringLiteral("Data/Ergebnisse.sqlite"));
    const QString queue = dir.filePath(QStringLiteral("Config/Ergebnisse_Warteschlange.sqlite"));
    {
        ResultsWriter w(c, queue);
        for (int i = 1; i <= 5; ++i)
            w.submit(SampleRow(QStringLiteral("Los1"), i));
        QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(5), 10000);
        QCOMPARE(w.waiting(), 0);
    }
    {
        QSqlDatabase db = open(c.sqliteFile, QStringLiteral("check"));
        QString problem;
        const QList<ResultRow> rows = QueryRows(db, {}, &problem);
        QCOMPARE(rows.size(), 5);
        for (int i = 0; i < 5; ++i)
            CompareRows(rows[i], SampleRow(QStringLiteral("Los1"), i + 1));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void TstResultsSqlite::queueKeptWhenDatabaseCannotOpen()
{
    QTemporaryDir dir;
    // The database's folder is a file: it cannot be opened, the rows wait.
    const QString blocker = dir.filePath(QStringLiteral("Data"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    DatabaseConfig c;
    c.sqliteFile = blocker + QStringLiteral("/Ergebnisse.sqlite");
    const QString queue = dir.filePath(QStringLiteral("queue.sqlite"));
    {
        ResultsWriter w(c, queue);
        w.submit(SampleRow(QStringLiteral("Los2"), 1));
        w.submit(SampleRow(QStringLiteral("Los2"), 2));
        QTRY_COMPARE_WITH_TIMEOUT(w.waiting(), 2, 10000);
        QCOMPARE(w.delivered(), qint64(0));
    }
    // Next start with the folder in place: the queue is delivered.
    QVERIFY(QFile::remove(blocker));
    ResultsWriter w(c, queue);
    QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(2), 10000);
    QCOMPARE(w.waiting(), 0);
}

// A database that answers but refuses one row must not hold back the rows after it; the
// refused row stays in the queue file.
void TstResultsSqlite::refusedRowSetAside()
{
    QTemporaryDir dir;
    DatabaseConfig c;
    c.sqliteFile = dir.filePath(QStringLiteral("r.sqlite"));
    {
        QSqlDatabase db = open(c.sqliteFile, QStringLiteral("trap"));
        QString problem;
        QVERIFY(EnsureSchema(db, &problem));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON results WHEN "
                                      "NEW.test_name = 'Verweigert' BEGIN SELECT RAISE(ABORT, "
                                      "'refused'); END")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("trap"));
    const QString queue = dir.filePath(QStringLiteral("queue.sqlite"));
    {
        ResultsWriter w(c, queue);
        w.submit(SampleRow(QStringLiteral("Los"), 1));
        w.submit(SampleRow(QStringLiteral("Verweigert"), 2));
        w.submit(SampleRow(QStringLiteral("Los"), 3));
        QTRY_VERIFY_WITH_TIMEOUT(w.delivered() == 2 && w.refused() == 1, 10000);
        QCOMPARE(w.waiting(), 0);
    }
    {
        QSqlDatabase db = open(queue, QStringLiteral("q"));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT test_name, running_number FROM refused")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Verweigert"));
        QCOMPARE(q.value(1).toInt(), 2);
        QVERIFY(!q.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("q"));
}

QTEST_GUILESS_MAIN(TstResultsSqlite)
#include "tst_resultssqlite.moc"
