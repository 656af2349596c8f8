// Errors of a real PostgreSQL server started for the test, as a station meets them: a table
// locked past the lock time-out, the INSERT right taken away and given back (both keep the
// row waiting, it arrives once afterwards, nothing is set aside); a series stored again over
// its stem (one row); the password file handed to libpq whatever its path holds, on a server
// that asks for a password (scram), with a password in the INI that must not be used.
#include "results/resultswriter.h"
#include "runtime/codec1252.h"
#include "runtime/programini.h"
#include "support_pgserver.h"
#include "support_rows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <mutex>

using namespace results;

namespace
{
// The reasons a writer gave, collected on its thread.
struct Reasons {
    std::mutex m;
    QStringList list;
    void attach(ResultsWriter &w)
    {
        QObject::connect(
            &w, &ResultsWriter::failed, &w,
            [this](const QString &r) {
                std::lock_guard lock(m);
                list << r;
            },
            Qt::DirectConnection);
    }
    bool any(const QString &part)
    {
        std::lock_guard lock(m);
        return !list.filter(part).isEmpty();
    }
    QString all()
    {
        std::lock_guard lock(m);
        return list.join(QStringLiteral(" | "));
    }
};

int refusedRows(const QString &queueFile)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("q"));
        db.setDatabaseName(queueFile);
        QSqlQuery q(db);
        if (db.open()) {
            n = 0;
            if (db.tables().contains(QStringLiteral("refused")) &&
                q.exec(QStringLiteral("SELECT COUNT(*) FROM refused")) && q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("q"));
    return n;
}
} // namespace

class TstResultsPgErrors : public QObject
{
    Q_OBJECT
private slots:
    void passingErrorKeepsRowWaiting_data();
    void passingErrorKeepsRowWaiting();
    void storedAgainReplacesRow();
    void passwordFileAnyPath_data();
    void passwordFileAnyPath();

private:
    QTemporaryDir stations_;
    QString queue(const QString &station) const
    {
        return stations_.filePath(station +
                                  QStringLiteral("/Config/Ergebnisse_Warteschlange.sqlite"));
    }
};

void TstResultsPgErrors::passingErrorKeepsRowWaiting_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason"); // what the server says while it is in the way
    QTest::newRow("table locked past lock_timeout")
        << QStringLiteral("lock") << QStringLiteral("lock timeout");
    QTest::newRow("INSERT right revoked, then granted")
        << QStringLiteral("revoke") << QStringLiteral("permission denied");
}

void TstResultsPgErrors::passingErrorKeepsRowWaiting()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    PgServer server;
    if (!server.skipReason().isEmpty()) QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.running(), qPrintable(server.failure()));
    QVERIFY2(server.createDatabase(QStringLiteral("ergebnisse")), qPrintable(server.failure()));
    const QString db = QStringLiteral("ergebnisse");
    const auto sql = [&](const QString &s) {
        const QString out = server.psql(db, s);
        QVERIFY2(!out.startsWith(QStringLiteral("error")), qPrintable(out));
    };
    // The schema as the administrator makes it; a site may bound lock waits for every session.
    DatabaseConfig admin = server.config(db);
    {
        QString problem;
        QSqlDatabase a = OpenDatabase(admin, QStringLiteral("admin"), &problem);
        QVERIFY2(a.isOpen() && EnsureSchema(a, &problem), qPrintable(problem));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    sql(QStringLiteral("ALTER DATABASE ergebnisse SET lock_timeout = '1s'"));
    // A station's role writes rows only.
    sql(QStringLiteral("CREATE ROLE station LOGIN; GRANT SELECT, INSERT, UPDATE ON results TO "
                       "station; GRANT SELECT ON schema_migrations TO station; GRANT USAGE ON "
                       "SEQUENCE results_id_seq TO station"));
    // The lock hits any role; the right is the station role's own.
    DatabaseConfig c = admin;
    if (how == QStringLiteral("revoke")) c.user = QStringLiteral("station");

    const QString q = queue(QStringLiteral("p_") + how);
    Reasons reasons; // outlives the writer, whose thread reports into it
    ResultsWriter w(c, q, 60000);
    reasons.attach(w);
    w.submit(SampleRow(QStringLiteral("Los"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(1), 20000);

    QSqlDatabase blocker = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("b"));
    blocker.setHostName(admin.host);
    blocker.setPort(admin.port);
    blocker.setDatabaseName(db);
    blocker.setUserName(admin.user);
    QVERIFY2(blocker.open(), qPrintable(blocker.lastError().text()));
    if (how == QStringLiteral("lock")) {
        QVERIFY(blocker.transaction());
        QSqlQuery lock(blocker);
        QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE results IN ACCESS EXCLUSIVE MODE")),
                 qPrintable(lock.lastError().text()));
    } else {
        sql(QStringLiteral("REVOKE INSERT ON results FROM station"));
    }
    w.submit(SampleRow(QStringLiteral("Los"), 2));
    // The attempt met the obstacle and ended: the row waits, nothing is set aside.
    QVERIFY2(QTest::qWaitFor([&] { return reasons.any(reason); }, 20000),
             qPrintable(QStringLiteral("no such failure seen: ") + reasons.all()));
    QTRY_COMPARE_WITH_TIMEOUT(w.waiting(), 1, 10000);
    QCOMPARE(w.refused(), qint64(0));
    QCOMPARE(w.delivered(), qint64(1));

    QElapsedTimer cleared;
    if (how == QStringLiteral("lock"))
        QVERIFY(blocker.rollback());
    else
        sql(QStringLiteral("GRANT INSERT ON results TO station"));
    cleared.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(2), 30000);
    qInfo("row delivered %lld ms after the obstacle cleared", cleared.elapsed());
    QCOMPARE(w.waiting(), 0);
    QCOMPARE(w.refused(), qint64(0));
    QCOMPARE(server.psql(db, QStringLiteral("SELECT string_agg(running_number::text, ',' ORDER BY "
                                            "running_number) FROM results")),
             QStringLiteral("1,2"));
    blocker.close();
    blocker = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("b"));
    QCOMPARE(refusedRows(q), 0);
}

// The same series stored again and a new series over the stem: one row, the newest values,
// so the lot counts the element once.
void TstResultsPgErrors::storedAgainReplacesRow()
{
    PgServer server;
    if (!server.skipReason().isEmpty()) QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.running(), qPrintable(server.failure()));
    QVERIFY2(server.createDatabase(QStringLiteral("ergebnisse")), qPrintable(server.failure()));
    const DatabaseConfig c = server.config(QStringLiteral("ergebnisse"));
    ResultRow first = SampleRow(QStringLiteral("Los"), 5);
    ResultRow again = first;
    again.storedAt = QStringLiteral("2026-12-13T11:00:00.000");
    ResultRow replaced = first;
    replaced.storedAt = QStringLiteral("2026-12-13T12:00:00.000");
    replaced.uBeiIref.value = 1234.5;
    replaced.verdict = QStringLiteral("i.O.");
    {
        ResultsWriter w(c, queue(QStringLiteral("again")));
        w.submit(first);
        w.submit(again);
        w.submit(replaced);
        QTRY_COMPARE_WITH_TIMEOUT(w.delivered(), qint64(3), 30000);
        QCOMPARE(w.refused(), qint64(0));
    }
    QCOMPARE(server.psql(QStringLiteral("ergebnisse"),
                         QStringLiteral("SELECT COUNT(*) || ' ' || MAX(stored_at) || ' ' || "
                                        "MAX(u_bei_iref) || ' ' || MAX(verdict) FROM results")),
             QStringLiteral("1 2026-12-13T12:00:00.000 1234.5 i.O."));
}

void TstResultsPgErrors::passwordFileAnyPath_data()
{
    QTest::addColumn<QString>("name"); // the password file's name in a folder of the test
    QTest::newRow("space and an option after it") << QStringLiteral("pass dbname=postgres");
    QTest::newRow("quotes and backslashes") << QStringLiteral("it's \"a\" \\ file\\");
    QTest::newRow("equals signs only") << QStringLiteral("a=b=c");
}

void TstResultsPgErrors::passwordFileAnyPath()
{
    QFETCH(QString, name);
    const QString secret = QStringLiteral("Geheim-4711 'x'");
    PgServer server(secret);
    if (!server.skipReason().isEmpty()) QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.running(), qPrintable(server.failure()));
    QVERIFY2(server.createDatabase(QStringLiteral("ergebnisse")), qPrintable(server.failure()));
    const DatabaseConfig reach = server.config(QStringLiteral("ergebnisse"));

    QTemporaryDir dir;
    const QString line = QStringLiteral("*:*:*:vrt900:") + secret;
    // The file, and one at the path's part before the first space: a path cut there would
    // still log in, in whatever database the rest names.
    const QString path = dir.filePath(name);
    for (const QString &file : {path, path.section(u' ', 0, 0)}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(line.toUtf8() + '\n');
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    const QString ini = dir.filePath(QStringLiteral("TALVEK.INI"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(runtime::toCp1252(QStringList{
            QStringLiteral("[Datenbank]"), QStringLiteral("Typ=postgresql"),
            QStringLiteral("Host=") + reach.host,
            QStringLiteral("Port=") + QString::number(reach.port),
            QStringLiteral("Name=ergebnisse"), QStringLiteral("Benutzer=vrt900"),
            QStringLiteral("Passwortdatei=") + path, QStringLiteral("Passwort=falsch"), QString()}
                                      .join(QStringLiteral("\r\n"))));
    }
    runtime::ReleaseProgramIni();
    runtime::SetProgramIniFile(ini);
    const DatabaseConfig c = LoadDatabaseConfig(dir.filePath(QStringLiteral("Data")));
    runtime::ReleaseProgramIni();
    QCOMPARE(c.problem, QString());
    QCOMPARE(c.passwordFile, path);
    QString where;
    {
        QString problem;
        QSqlDatabase db = OpenDatabase(c, QStringLiteral("pass"), &problem);
        QVERIFY2(db.isOpen(), qPrintable(problem));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT current_database() || ' ' || current_user")));
        QVERIFY(q.next());
        where = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pass"));
    QCOMPARE(where, QStringLiteral("ergebnisse vrt900"));
}

QTEST_GUILESS_MAIN(TstResultsPgErrors)
#include "tst_resultspgerrors.moc"
