// The embedded results database: schema at first use and from an older version, rows kept
// exactly (names with quotes, semicolons and text outside code page 1252), a row written twice
// stays one, a stem stored again keeps one row, and the writer thread's queue: a database
// locked past the busy wait keeps the row waiting, the close does not wait for it, only a row
// refused for its content is set aside.
#include "results/resultsdb.h"
#include "results/resultswriter.h"
#include "support_attempts.h"
#include "support_rows.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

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
    void errorKinds_data();
    void errorKinds();
    void lockedDatabaseKeepsRowWaiting();
    void closeWhileLocked();
    void storedAgainOneRow_data();
    void storedAgainOneRow();
    void migrationKeepsNewestOfAStem();
    void migrationToElementIdsKeepsRows();
    void attemptsAndLotFigures();
    void queueOfOlderProgramDelivered();

private:
    // Opens the file under the given connection name through OpenSqlite and logs the reason when
    // it fails; the unopened handle is still returned, so the caller's isOpen check is what fails
    // the test.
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
    // The temporary folder and every file in it are removed when the test returns.
    QTemporaryDir dir;
    {
        QSqlDatabase db = open(dir.filePath(QStringLiteral("r.sqlite")), QStringLiteral("first"));
        QVERIFY(db.isOpen());
        // A file just created has no applied migrations, so the applied version reads 0 before
        // EnsureSchema runs.
        QCOMPARE(AppliedSchemaVersion(db), 0);
        QString problem;
        QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
        // Fixed at 4 here, while the migration test compares against SchemaVersion; a new
        // migration has to raise this number and extend the version list below.
        QCOMPARE(AppliedSchemaVersion(db), 4);
        // The second call must succeed without adding anything; the list of versions read next
        // holds each migration exactly once.
        QVERIFY(EnsureSchema(db, &problem)); // a second start applies nothing
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM schema_migrations ORDER BY version")));
        QList<int> versions;
        while (q.next())
            versions << q.value(0).toInt();
        QCOMPARE(versions, (QList<int>{1, 2, 3, 4}));
        QVERIFY(q.exec(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'results_%'")));
        QStringList indexes;
        while (q.next())
            indexes << q.value(0).toString();
        indexes.sort();
        // Sorted before comparing, so the order in which sqlite_master returns the indexes does
        // not matter.
        QCOMPARE(indexes,
                 (QStringList{QStringLiteral("results_element"), QStringLiteral("results_lot"),
                              QStringLiteral("results_stem"), QStringLiteral("results_time"),
                              QStringLiteral("results_verdict")}));
    }
    // Called after the block has destroyed every handle on the connection, so Qt does not report
    // the connection as still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("first"));
}

void TstResultsSqlite::migrationKeepsOlderRows()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.sqlite"));
    {
        QSqlDatabase db = open(file, QStringLiteral("old"));
        QString problem;
        // The third argument stops the migrations at version 1, which the next line confirms,
        // leaving the file as the older program had it.
        QVERIFY2(EnsureSchema(db, &problem, 1), qPrintable(problem));
        QCOMPARE(AppliedSchemaVersion(db), 1);
        QSqlQuery q(db);
        // A row as the older program wrote it (no compensation column yet).
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO results (station_host, station_folder, stored_at, "
            "test_name, running_number, stem, points, u_bei_iref) VALUES "
            "('a', '/s', '2025-01-01T00:00:00.000', 'Alt', 7, 'Alt_0007', 3, 812.5)")));
        // Proves the column is added by a later migration, so the old row below really lacks it.
        QVERIFY(!db.record(QStringLiteral("results")).contains(QStringLiteral("compensation_pf")));
    }
    // The first connection is removed before the file is opened again under a new name for the
    // migration.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    {
        QSqlDatabase db = open(file, QStringLiteral("new"));
        QString problem;
        QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
        // After the upgrade the applied version equals the current SchemaVersion, whatever its
        // number.
        QCOMPARE(AppliedSchemaVersion(db), SchemaVersion);
        const QList<ResultRow> rows = QueryRows(db, {}, &problem);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].stem, QStringLiteral("Alt_0007"));
        QCOMPARE(rows[0].uBeiIref.value, 812.5);
        // A row written before the column existed reads back as NaN there, not as zero.
        QVERIFY(std::isnan(rows[0].compensationPf));
        // New rows can still be inserted after the upgrade; the count of 2 shows the old row was
        // kept beside the new one.
        QVERIFY2(InsertRow(db, SampleRow(QStringLiteral("Neu"), 1), &problem), qPrintable(problem));
        QCOMPARE(QueryRows(db, {}, &problem).size(), 2);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("new"));
}

void TstResultsSqlite::namesStoredExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quotes") << QStringLiteral("Los 'A' \"B\"");
    // A statement built by pasting this name into SQL would end early at the quote; the row must
    // come back unchanged.
    QTest::newRow("semicolon and comment") << QStringLiteral("x'; DROP TABLE results; --");
    QTest::newRow("umlauts") << QStringLiteral("Prüfling Größe µA");
    QTest::newRow("outside cp1252") << QStringLiteral("Партия 試験 Ω ✓");
    // Backslash, percent and underscore have meaning in LIKE patterns; the test-name filter must
    // still return this row and its name unchanged.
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
        // The same row inserted a second time must succeed and must not add a row; the count of 1
        // below checks it.
        QVERIFY2(InsertRow(db, row, &problem), qPrintable(problem)); // again: still one row
        RowFilter f;
        f.testName = name;
        const QList<ResultRow> rows = QueryRows(db, f, &problem);
        QCOMPARE(rows.size(), 1);
        CompareRows(rows[0], row);
        // The list of test names must hold this name exactly once and nothing else.
        QCOMPARE(TestNames(db), QStringList{name});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("names"));
}

void TstResultsSqlite::writerDeliversThroughQueue()
{
    QTemporaryDir dir;
    DatabaseConfig c;
    // Neither the Data folder nor the Config folder exists in the fresh temporary folder, so
    // delivering all five rows shows the writer creates both.
    c.sqliteFile = dir.filePath(QStringLiteral("Data/Ergebnisse.sqlite"));
    const QString queue = dir.filePath(QStringLiteral("Config/Ergebnisse_Warteschlange.sqlite"));
    {
        // The writer lives only in this block; its destructor runs before the file is checked with
        // a connection of the test's own.
        ResultsWriter w(c, queue);
        for (int i = 1; i <= 5; ++i)
            w.submit(SampleRow(QStringLiteral("Los1"), i));
        // Delivery runs on the writer's thread, so the count is polled for up to 10 s instead of
        // read once.
        QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(5), 10000);
        QCOMPARE(w.waiting(), 0);
    }
    {
        QSqlDatabase db = open(c.sqliteFile, QStringLiteral("check"));
        QString problem;
        const QList<ResultRow> rows = QueryRows(db, {}, &problem);
        QCOMPARE(rows.size(), 5);
        // The comparison relies on QueryRows returning the rows in the order of their running
        // numbers 1 to 5.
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
    // An empty file named Data takes the place of the folder, so the database path below it can
    // never be created or opened.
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
        // Both rows must be counted as waiting and none as delivered while the database cannot be
        // opened.
        QTRY_COMPARE_WITH_TIMEOUT(w.waiting(), 2, 10000);
        QCOMPARE(w.delivered(), qint64(0));
    }
    // Next start with the folder in place: the queue is delivered.
    QVERIFY(QFile::remove(blocker));
    // A second writer on the same queue file finds the two rows the first one left there and
    // delivers them once the folder can be created.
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
        // The trigger makes the database refuse only rows whose test name is Verweigert, with the
        // message "refused", while every other row is still accepted.
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON results WHEN "
                                      "NEW.test_name = 'Verweigert' BEGIN SELECT RAISE(ABORT, "
                                      "'refused'); END")));
    }
    // The setup connection is removed before the writer opens the same file.
    QSqlDatabase::removeDatabase(QStringLiteral("trap"));
    const QString queue = dir.filePath(QStringLiteral("queue.sqlite"));
    {
        // What the writer says of the refused row, for the message window and the log.
        std::mutex m;
        QStringList said;
        ResultsWriter w(c, queue);
        // With a direct connection the lambda runs on the thread that emits, the writer's thread,
        // which is why the list is guarded by the mutex.
        QObject::connect(
            &w, &ResultsWriter::rowRefused, &w,
            [&](const QString &stem, const QString &reason) {
                std::lock_guard lock(m);
                said << stem + QStringLiteral(": ") + reason;
            },
            Qt::DirectConnection);
        w.submit(SampleRow(QStringLiteral("Los"), 1));
        w.submit(SampleRow(QStringLiteral("Verweigert"), 2));
        w.submit(SampleRow(QStringLiteral("Los"), 3));
        // Two delivered and one refused means row 3 went through after row 2 was refused, so the
        // refusal did not stop the queue.
        QTRY_VERIFY_WITH_TIMEOUT(w.delivered() == 2 && w.refused() == 1, 10000);
        QCOMPARE(w.waiting(), 0);
        // The same mutex is taken again so that the list is not read while the writer's thread may
        // still append to it.
        std::lock_guard lock(m);
        QCOMPARE(said.size(), 1);
        // The stem is the test name, an underscore and the running number in four digits, here
        // Verweigert and 2; the reason must carry the trigger's message.
        QVERIFY2(said[0].startsWith(QStringLiteral("Verweigert_0002: ")) &&
                     said[0].contains(QStringLiteral("refused")),
                 qPrintable(said[0]));
    }
    {
        QSqlDatabase db = open(queue, QStringLiteral("q"));
        QSqlQuery q(db);
        // The refused row is kept in a table named refused in the queue file, exactly one row with
        // its test name and running number.
        QVERIFY(q.exec(QStringLiteral("SELECT test_name, running_number FROM refused")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Verweigert"));
        QCOMPARE(q.value(1).toInt(), 2);
        QVERIFY(!q.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("q"));
}

void TstResultsSqlite::errorKinds_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("content"); // refused for what the row holds
    const QString pg = QStringLiteral("QPSQL"), lite = QStringLiteral("QSQLITE");
    QTest::newRow("pg unique violation") << pg << QStringLiteral("23505") << true;
    QTest::newRow("pg check violation") << pg << QStringLiteral("23514") << true;
    QTest::newRow("pg not null violation") << pg << QStringLiteral("23502") << true;
    QTest::newRow("pg value too long") << pg << QStringLiteral("22001") << true;
    QTest::newRow("pg numeric out of range") << pg << QStringLiteral("22003") << true;
    QTest::newRow("pg lock not available") << pg << QStringLiteral("55P03") << false;
    QTest::newRow("pg statement cancelled") << pg << QStringLiteral("57014") << false;
    QTest::newRow("pg insufficient privilege") << pg << QStringLiteral("42501") << false;
    QTest::newRow("pg disk full") << pg << QStringLiteral("53100") << false;
    QTest::newRow("pg out of memory") << pg << QStringLiteral("53200") << false;
    QTest::newRow("pg serialization failure") << pg << QStringLiteral("40001") << false;
    QTest::newRow("pg deadlock") << pg << QStringLiteral("40P01") << false;
    QTest::newRow("pg connection failure") << pg << QStringLiteral("08006") << false;
    QTest::newRow("pg admin shutdown") << pg << QStringLiteral("57P01") << false;
    QTest::newRow("pg undefined table") << pg << QStringLiteral("42P01") << false;
    QTest::newRow("pg no code (connection lost)") << pg << QString() << false;
    // Only the full code counts: the class digits alone, without the rest of the code, must not be
    // taken for a content error.
    QTest::newRow("pg class 23 prefix of a longer text") << pg << QStringLiteral("23") << false;
    QTest::newRow("sqlite constraint") << lite << QStringLiteral("19") << true;
    // Extended SQLite codes carry the primary code in the low byte: 2067 is 8 × 256 + 19, so it is
    // classified like constraint 19; 1811 is 7 × 256 + 19.
    QTest::newRow("sqlite constraint unique (extended)") << lite << QStringLiteral("2067") << true;
    QTest::newRow("sqlite constraint trigger (extended)") << lite << QStringLiteral("1811") << true;
    QTest::newRow("sqlite mismatch") << lite << QStringLiteral("20") << true;
    QTest::newRow("sqlite too big") << lite << QStringLiteral("18") << true;
    QTest::newRow("sqlite busy") << lite << QStringLiteral("5") << false;
    // 517 is 2 × 256 + 5, an extended busy code, so it counts as a temporary failure like busy 5.
    QTest::newRow("sqlite busy snapshot (extended)") << lite << QStringLiteral("517") << false;
    QTest::newRow("sqlite locked") << lite << QStringLiteral("6") << false;
    QTest::newRow("sqlite full") << lite << QStringLiteral("13") << false;
    // 778 is 3 × 256 + 10, an extended I/O error code; the test expects it to count as a temporary
    // failure, not a content error.
    QTest::newRow("sqlite ioerr write (extended)") << lite << QStringLiteral("778") << false;
    QTest::newRow("sqlite readonly") << lite << QStringLiteral("8") << false;
    QTest::newRow("sqlite cantopen") << lite << QStringLiteral("14") << false;
    QTest::newRow("sqlite perm") << lite << QStringLiteral("3") << false;
    // The same text as the PostgreSQL class 23 prefix, yet not a content error here, because the
    // SQLite code 23 is read by SQLite's meaning.
    QTest::newRow("sqlite auth") << lite << QStringLiteral("23") << false;
    QTest::newRow("sqlite no code") << lite << QString() << false;
    // The classification depends on the driver: a PostgreSQL unique-violation code under another
    // driver is not taken as a content error.
    QTest::newRow("unknown driver") << QStringLiteral("QODBC") << QStringLiteral("23505") << false;
}

void TstResultsSqlite::errorKinds()
{
    QFETCH(QString, driver);
    QFETCH(QString, code);
    QFETCH(bool, content);
    // Any kind other than Content counts as not a content error, so the rows expected false cover
    // every other kind.
    QCOMPARE(ClassifyDbError(driver, code) == DbErrorKind::Content, content);
}

namespace
{
// Collects the writer's failure messages, which arrive on the writer's thread, behind a mutex so
// the test thread can search them while the writer runs.
struct Reasons {
    std::mutex m;
    QStringList list;
    void attach(ResultsWriter &w)
    {
        // A direct connection runs the lambda on the writer's thread, so every access to the list
        // goes through the mutex.
        QObject::connect(
            &w, &ResultsWriter::failed, &w,
            [this](const QString &r) {
                std::lock_guard lock(m);
                list << r;
            },
            Qt::DirectConnection);
    }
    // True when any message collected so far contains the given text.
    bool any(const QString &part)
    {
        std::lock_guard lock(m);
        return !list.filter(part).isEmpty();
    }
    // Every message joined with " | ", for the text shown when a wait fails.
    QString all()
    {
        std::lock_guard lock(m);
        return list.join(QStringLiteral(" | "));
    }
};

// Returns -1 when the file cannot be opened, 0 when it opens but has no such table, and otherwise
// the table's row count.
int countIn(const QString &file, const QString &table)
{
    int n = -1;
    {
        // Uses its own connection name "n"; the inner block destroys the query and the handle
        // before removeDatabase below.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("n"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        if (db.open()) {
            n = 0;
            if (db.tables().contains(table) &&
                q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("n"));
    return n;
}
} // namespace

// Another program holds the database (BEGIN IMMEDIATE) past the writer's busy wait: the row
// waits, nothing is set aside, and it arrives once after the lock has gone.
void TstResultsSqlite::lockedDatabaseKeepsRowWaiting()
{
    QTemporaryDir dir;
    DatabaseConfig c;
    c.sqliteFile = dir.filePath(QStringLiteral("r.sqlite"));
    const QString queue = dir.filePath(QStringLiteral("queue.sqlite"));
    Reasons reasons; // outlives the writer, whose thread reports into it
    ResultsWriter w(c, queue);
    reasons.attach(w);
    w.submit(SampleRow(QStringLiteral("Los"), 1));
    // The first row is delivered before the other connection locks the file, so the schema and the
    // tables already exist when the lock is taken.
    QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(1), 10000);
    {
        QSqlDatabase other = open(c.sqliteFile, QStringLiteral("other"));
        QSqlQuery hold(other);
        // BEGIN IMMEDIATE takes the write lock at once and keeps it until COMMIT, so the writer's
        // insert has to wait for it.
        QVERIFY2(hold.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(hold.lastError().text()));
        w.submit(SampleRow(QStringLiteral("Los"), 2));
        // Waits up to 20 s for a failure message containing "locked", longer than the writer's
        // busy wait, so the attempt has given up by then.
        QVERIFY2(QTest::qWaitFor([&] { return reasons.any(QStringLiteral("locked")); }, 20000),
                 qPrintable(QStringLiteral("no lock failure seen: ") + reasons.all()));
        // The row given up on must still be waiting, with nothing refused and the delivered count
        // unchanged.
        QTRY_COMPARE_WITH_TIMEOUT(w.waiting(), 1, 10000);
        QCOMPARE(w.refused(), qint64(0));
        QCOMPARE(w.delivered(), qint64(1));
        QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        QElapsedTimer cleared;
        cleared.start();
        // After COMMIT the writer retries by itself; up to 20 s are allowed for the retry to reach
        // the row.
        QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(2), 20000);
        qInfo("row delivered %lld ms after the lock cleared", cleared.elapsed());
        QCOMPARE(w.waiting(), 0);
        QCOMPARE(w.refused(), qint64(0));
        QSqlQuery rows(other);
        // Exactly one row with running number 2: the failed attempts left no copy and the retry
        // stored the row only once.
        QVERIFY(rows.exec(QStringLiteral("SELECT COUNT(*) FROM results WHERE running_number = 2")));
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Nothing was set aside; countIn gives 0 as well when the queue file has no refused table at
    // all.
    QCOMPARE(countIn(queue, QStringLiteral("refused")), 0);
}

// The close while the database is held: it ends within its deadline, the row stays in the
// queue file, and the next start delivers it once.
void TstResultsSqlite::closeWhileLocked()
{
    QTemporaryDir dir;
    DatabaseConfig c;
    c.sqliteFile = dir.filePath(QStringLiteral("r.sqlite"));
    const QString queue = dir.filePath(QStringLiteral("queue.sqlite"));
    {
        QSqlDatabase other = open(c.sqliteFile, QStringLiteral("other"));
        QString problem;
        // The schema is created by the locking connection before BEGIN IMMEDIATE, because the
        // writer never gets the lock to create it.
        QVERIFY2(EnsureSchema(other, &problem), qPrintable(problem));
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        {
            ResultsWriter w(c, queue);
            w.submit(SampleRow(QStringLiteral("Los"), 1));
            // The row is in the queue file and an attempt is waiting on the lock.
            QVERIFY2(QTest::qWaitFor([&] { return countIn(queue, QStringLiteral("pending")) == 1; },
                                     10000),
                     "the row never reached the queue file");
            // close must return true within its 3000 ms deadline even though the insert is still
            // waiting for the lock.
            QVERIFY(w.close(3000));
            QCOMPARE(w.delivered(), qint64(0));
            QCOMPARE(w.refused(), qint64(0));
        }
        // After the writer is destroyed the row is still in the pending table of the queue file.
        QCOMPARE(countIn(queue, QStringLiteral("pending")), 1);
        // The lock ends only now, after the writer has gone, so delivery is left to the next
        // writer.
        QVERIFY(hold.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // A new writer on the same queue file delivers the kept row once the lock is gone.
    ResultsWriter next(c, queue);
    QTRY_COMPARE_WITH_TIMEOUT(next.delivered(), qint64(1), 10000);
    QCOMPARE(next.waiting(), 0);
    // Exactly one row in the results table: the attempt cut short by close did not store a second
    // copy.
    QCOMPARE(countIn(c.sqliteFile, QStringLiteral("results")), 1);
}

// A stem stored again (the same series, or a new series over its files) keeps one row with
// the last store's values, so the lot counts the element once.
void TstResultsSqlite::storedAgainOneRow_data()
{
    QTest::addColumn<bool>("newSeries");
    QTest::newRow("the same series stored again") << false;
    QTest::newRow("a new series over the stem") << true;
}

void TstResultsSqlite::storedAgainOneRow()
{
    QFETCH(bool, newSeries);
    QTemporaryDir dir;
    {
        QSqlDatabase db = open(dir.filePath(QStringLiteral("s.sqlite")), QStringLiteral("again"));
        QString problem;
        QVERIFY(EnsureSchema(db, &problem));
        const ResultRow first = SampleRow(QStringLiteral("Los"), 4);
        // The second store keeps the stem of the first (Los, running number 4) and changes only
        // what the data row asks for.
        ResultRow second = first;
        // The later timestamp marks the second store as the newer one.
        second.storedAt = QStringLiteral("2026-12-13T11:30:00.000");
        if (newSeries) {
            second.uBeiIref.value = 1450.5;
            second.verdict = QStringLiteral("i.O.");
            second.points = 60;
        }
        // A row of another stem (running number 3) is stored first, so the count of 2 below tells
        // one row per stem apart from a single row in all.
        QVERIFY2(InsertRow(db, SampleRow(QStringLiteral("Los"), 3), &problem), qPrintable(problem));
        QVERIFY2(InsertRow(db, first, &problem), qPrintable(problem));
        QVERIFY2(InsertRow(db, second, &problem), qPrintable(problem));
        const QList<ResultRow> rows = QueryRows(db, {}, &problem);
        QCOMPARE(rows.size(), 2);
        // The second row, stem 4, carries the second store's values, including its later
        // timestamp.
        CompareRows(rows[1], second);
        RowFilter lot;
        lot.testName = QStringLiteral("Los");
        // The lot figures see two elements, stems 3 and 4, not three.
        QCOMPARE(QueryLotValues(db, lot, &problem).entries.size(), size_t(2));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("again"));
}

// A database of the older program with a stem stored twice: the newest row stays, the older
// one is kept aside in results_replaced.
void TstResultsSqlite::migrationKeepsNewestOfAStem()
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = open(dir.filePath(QStringLiteral("m.sqlite")), QStringLiteral("m"));
        QString problem;
        // Version 2 is the schema before a stem could be stored only once, so the same stem can be
        // inserted twice here.
        QVERIFY2(EnsureSchema(db, &problem, 2), qPrintable(problem));
        QSqlQuery q(db);
        for (const char *row : {"('a', '/s', '2025-01-01T10:00:00.000', 'L', 7, 'L_0007', 3, 800)",
                                "('a', '/s', '2025-01-01T11:00:00.000', 'L', 7, 'L_0007', 3, 900)",
                                "('a', '/s', '2025-01-01T09:00:00.000', 'L', 6, 'L_0006', 3, 700)",
                                "('b', '/s', '2025-01-01T08:00:00.000', 'L', 7, 'L_0007', 3, 600)"})
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO results (station_host, station_folder, "
                                           "stored_at, test_name, running_number, stem, points, "
                                           "u_bei_iref) VALUES ") +
                            QString::fromLatin1(row)),
                     qPrintable(q.lastError().text()));
        // The upgrade to the current version keeps one row per host and stem.
        QVERIFY2(EnsureSchema(db, &problem), qPrintable(problem));
        QVERIFY(q.exec(QStringLiteral("SELECT station_host || ' ' || stem || ' ' || u_bei_iref "
                                      "FROM results ORDER BY station_host, stem")));
        QStringList kept;
        while (q.next())
            kept << q.value(0).toString();
        // For host a and L_0007 the 11:00 row (900) wins over the 10:00 one (800); host b's L_0007
        // row stays although it is the oldest, because rows of different hosts are kept apart.
        QCOMPARE(kept,
                 (QStringList{QStringLiteral("a L_0006 700.0"), QStringLiteral("a L_0007 900.0"),
                              QStringLiteral("b L_0007 600.0")}));
        QVERIFY(q.exec(QStringLiteral("SELECT stored_at FROM results_replaced")));
        QVERIFY(q.next());
        // Only the 10:00 row of L_0007 was moved aside; no other row reaches results_replaced.
        QCOMPARE(q.value(0).toString(), QStringLiteral("2025-01-01T10:00:00.000"));
        QVERIFY(!q.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("m"));
}

void TstResultsSqlite::migrationToElementIdsKeepsRows()
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = open(dir.filePath(QStringLiteral("m.sqlite")), QStringLiteral("m"));
        // The checks themselves are in the shared support helper; here they run on a new file in
        // the temporary folder.
        CheckMigrationKeepsRows(db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("m"));
}

void TstResultsSqlite::attemptsAndLotFigures()
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = open(dir.filePath(QStringLiteral("a.sqlite")), QStringLiteral("a"));
        // The shared checks for attempts and lot figures run here on a new file in the temporary
        // folder.
        CheckAttemptsAndLotFigures(db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("a"));
}

// A row left in the queue file by the program before element IDs (its table without the new
// columns) goes out after the update, and a new row with an ID beside it.
void TstResultsSqlite::queueOfOlderProgramDelivered()
{
    QTemporaryDir dir;
    const QString queue = dir.filePath(QStringLiteral("Config/Ergebnisse_Warteschlange.sqlite"));
    // The pending table is built only from the columns the queue had before element IDs, so its
    // file has none of the new columns.
    const QStringList old = ColumnsBeforeElementIds();
    {
        QSqlDatabase q = open(queue, QStringLiteral("oldqueue"));
        QSqlQuery s(q);
        // The pending table is created by hand with the older columns, so the writer has to accept
        // a queue file it did not create.
        QVERIFY(s.exec(QStringLiteral("CREATE TABLE pending (id INTEGER PRIMARY KEY "
                                      "AUTOINCREMENT, ") +
                       old.join(QStringLiteral(", ")) + u')'));
        // WHERE 0 copies the columns of pending into refused without copying any row.
        QVERIFY(s.exec(QStringLiteral("CREATE TABLE refused AS SELECT * FROM pending WHERE 0")));
        QStringList marks;
        // One placeholder for each of the older columns.
        for (int i = 0; i < old.size(); ++i)
            marks << QStringLiteral("?");
        QVERIFY(s.prepare(QStringLiteral("INSERT INTO pending (") + old.join(u',') +
                          QStringLiteral(") VALUES (") + marks.join(u',') + u')'));
        // Binds only the first old.size() values of the row, which relies on RowValues listing the
        // older columns first and in the same order.
        for (const QVariant &v : RowValues(SampleRow(QStringLiteral("Alt"), 1)).mid(0, old.size()))
            s.addBindValue(v);
        QVERIFY2(s.exec(), qPrintable(s.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("oldqueue"));
    DatabaseConfig c;
    c.sqliteFile = dir.filePath(QStringLiteral("Data/Ergebnisse.sqlite"));
    {
        ResultsWriter w(c, queue);
        // A row from the current program, carrying an element ID, is submitted beside the old row
        // waiting in the file.
        w.submit(AttemptSample(0));
        // Two delivered means the old queued row and the new row both went out.
        QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(2), 10000);
        QCOMPARE(w.waiting(), 0);
    }
    {
        QSqlDatabase db = open(c.sqliteFile, QStringLiteral("delivered"));
        QString problem;
        const QList<ResultRow> rows = QueryRows(db, {}, &problem);
        QCOMPARE(rows.size(), 2);
        // The old row comes back first and equal to the sample it was made from.
        CompareRows(rows[0], SampleRow(QStringLiteral("Alt"), 1));
        // The new row keeps the element ID S1 that AttemptSample(0) gives it.
        QCOMPARE(rows[1].elementId, QStringLiteral("S1"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("delivered"));
}

QTEST_GUILESS_MAIN(TstResultsSqlite)
#include "tst_resultssqlite.moc"
