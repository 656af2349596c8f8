// The program's close while another session locks the results table on the station's
// PostgreSQL server (started by the test): the program ends within 5 s, its row stays in the
// queue file, and the next start delivers it once.
#include "support_pgserver.h"
#include "support_station.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

class TstResultsClose : public QObject
{
    Q_OBJECT
private slots:
    void closeWithTableLocked();
};

// Another session holds the results table (LOCK TABLE, until after the program has ended; the
// old writer waited as long as any lock lasted) while a series is stored and the program is
// closed: the program ends within 5 s (the row stays in the queue file, the
// single-instance lock is free) and the next start delivers the row once.
void TstResultsClose::closeWithTableLocked()
{
    PgServer server;
    if (!server.skipReason().isEmpty()) QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.running(), qPrintable(server.failure()));
    QVERIFY2(server.createDatabase(QStringLiteral("los")), qPrintable(server.failure()));
    const results::DatabaseConfig c = server.config(QStringLiteral("los"));
    systest::Station st(14);
    QVERIFY(st.start(systest::StationIni(
        st, QStringLiteral("Los"),
        {QStringLiteral("[Datenbank]"), QStringLiteral("Typ=postgresql"),
         QStringLiteral("Host=") + c.host, QStringLiteral("Port=") + QString::number(c.port),
         QStringLiteral("Name=los"), QStringLiteral("Benutzer=") + c.user})));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QVERIFY(systest::StartSeries(st));
    QVERIFY2(QTest::qWaitFor([&] { return systest::SeriesDone(st); }, 120000),
             "the series did not end at the limit stop");
    const auto rows = [&] {
        return server.psql(QStringLiteral("los"),
                           QStringLiteral("SELECT string_agg(running_number::text, ',' ORDER BY "
                                          "running_number) FROM results"));
    };
    // The first store goes through and makes the table.
    QVERIFY(st.sim().control("panel F") == "ok");
    QVERIFY2(QTest::qWaitFor([&] { return rows() == QStringLiteral("7"); }, 30000),
             qPrintable(rows()));
    const QString queue =
        st.stationDir() + QStringLiteral("/Config/Ergebnisse_Warteschlange.sqlite");
    const auto pending = [&] {
        int n = -1;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("queue"));
            db.setDatabaseName(queue);
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("SELECT COUNT(*) FROM pending")) && q.next())
                n = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("queue"));
        return n;
    };
    {
        QSqlDatabase blocker =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("blocker"));
        blocker.setHostName(c.host);
        blocker.setPort(c.port);
        blocker.setDatabaseName(QStringLiteral("los"));
        blocker.setUserName(c.user);
        QVERIFY2(blocker.open(), qPrintable(blocker.lastError().text()));
        QVERIFY(blocker.transaction());
        QSqlQuery lock(blocker);
        QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE results IN ACCESS EXCLUSIVE MODE")),
                 qPrintable(lock.lastError().text()));
        QElapsedTimer locked;
        locked.start();
        QVERIFY(st.sim().control("panel F") == "ok");
        QVERIFY2(QTest::qWaitFor([&] { return pending() == 1; }, 20000),
                 qPrintable(QString::number(pending())));
        // The program is writing into the locked table now.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return server.psql(QStringLiteral("los"),
                                            QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE "
                                                           "relation = 'results'::regclass AND "
                                                           "NOT granted")) != QStringLiteral("0");
                     },
                     20000),
                 "no session of the program waits for the table");
        QElapsedTimer closing;
        closing.start();
        const bool ended = st.stopProgram(5000);
        const qint64 closeMs = closing.elapsed();
        qInfo("close with the table locked: the program ended after %lld ms", closeMs);
        QVERIFY2(ended, "the program has not ended within 5 s of the close");
        QCOMPARE(pending(), 1);
        qInfo("table locked for %lld ms", locked.elapsed());
        QVERIFY(blocker.rollback());
        blocker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("blocker"));
    QCOMPARE(rows(), QStringLiteral("7"));

    QVERIFY(st.restartProgram());
    QVERIFY2(QTest::qWaitFor([&] { return rows() == QStringLiteral("7,8"); }, 30000),
             qPrintable(rows()));
    QVERIFY2(QTest::qWaitFor([&] { return pending() == 0; }, 10000),
             qPrintable(QString::number(pending())));
    QVERIFY(st.stopProgram());
    QCOMPARE(rows(), QStringLiteral("7,8"));
}

QTEST_GUILESS_MAIN(TstResultsClose)
#include "tst_resultsclose_sim.moc"
