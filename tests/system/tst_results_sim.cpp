// The results database through the running program: a series measured against the simulator
// and stored by the panel's F key becomes one row with every field, in the station's embedded
// database; two stations storing at the same time into one PostgreSQL server (started by the
// test) each leave their row there.
#include "support_pgserver.h"
#include "support_station.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QtTest>
#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace
{
const QString TestName = QStringLiteral("Los 'Ä'; \"1\"");

QString currentUser()
{
    // Looks up the effective user in the password database for comparison with the row's
    // operator_name; if getpwuid finds no entry the result is empty, and the check then expects an
    // empty field.
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Every column of every row, by column name.
QList<QVariantMap> readRows(const QString &driver, const QString &connection,
                            const std::function<void(QSqlDatabase &)> &setUp)
{
    QList<QVariantMap> rows;
    {
        // The connection and its query live in this inner block so that both are destroyed before
        // removeDatabase runs below; removing a connection that is still referenced leaves it in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection);
        setUp(db);
        // A file that does not open or has no results table yet gives an empty list, which the
        // caller's polling reads as "not stored yet".
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT * FROM results ORDER BY id")))
                while (q.next()) {
                    QVariantMap m;
                    // Every column becomes a key, so a column the table lacks reads later as an
                    // invalid QVariant in the checks instead of failing here.
                    for (int i = 0; i < q.record().count(); ++i)
                        m.insert(q.record().fieldName(i), q.value(i));
                    rows << m;
                }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}
} // namespace

class TstResultsSim : public QObject
{
    Q_OBJECT
private slots:
    void rowPerStoreEmbedded();
    void twoStationsOneServer();
    void serverDownAtTheStore();
};

void TstResultsSim::rowPerStoreEmbedded()
{
    systest::Station st;
    QVERIFY(st.start(systest::StationIni(st, TestName)));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QVERIFY(systest::StartSeries(st));
    // The series must end by itself at the limit stop; two minutes covers the whole ramp on the
    // simulator.
    QVERIFY2(QTest::qWaitFor([&] { return systest::SeriesDone(st); }, 120000),
             "the series did not end at the limit stop");
    QVERIFY(st.sim().control("panel F") == "ok");
    const QString file = st.stationDir() + QStringLiteral("/Data/Ergebnisse.sqlite");
    QList<QVariantMap> rows;
    // Each poll opens a fresh connection, so rows committed by the program after the previous
    // attempt become visible.
    const auto read = [&] {
        rows = readRows(QStringLiteral("QSQLITE"), QStringLiteral("embedded"),
                        [&](QSqlDatabase &db) { db.setDatabaseName(file); });
        return !rows.isEmpty();
    };
    // On time-out the message lists the files in Data and every log line containing "rgebnis",
    // which matches both "Ergebnis" and "ergebnis".
    QVERIFY2(QTest::qWaitFor(read, 20000),
             qPrintable(
                 QStringLiteral("no row in the station's database; Data holds: ") +
                 QDir(st.stationDir() + QStringLiteral("/Data")).entryList(QDir::Files).join(u',') +
                 QStringLiteral("; log: ") +
                 st.logLines().filter(QStringLiteral("rgebnis")).join(u'|')));
    QCOMPARE(rows.size(), 1);
    const QVariantMap r = rows[0];
    // The stem is the test name unchanged, with its quotes, semicolon and non-ASCII letter,
    // followed by the running number padded to four digits: 7 gives "_0007".
    const QString stem = TestName + QStringLiteral("_0007");
    QCOMPARE(r.value("station_host").toString(), QSysInfo::machineHostName());
    QCOMPARE(r.value("station_folder").toString(), st.stationDir());
    QCOMPARE(r.value("operator_name").toString(), currentUser());
    QCOMPARE(r.value("program_version").toString(), QStringLiteral(VRT_PROJECT_VERSION));
    // Only the first ten characters, the ISO date yyyy-MM-dd, are compared, so the stored time of
    // day is not checked.
    QCOMPARE(r.value("stored_at").toString().left(10), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(r.value("test_name").toString(), TestName);
    QCOMPARE(r.value("running_number").toInt(), 7);
    QCOMPARE(r.value("stem").toString(), stem);
    QCOMPARE(r.value("element").toString(), QStringLiteral("1 +"));
    // The texts of the panel's ranges as the station shows them; the rate left at its default.
    QCOMPARE(r.value("voltage_range").toString(), QStringLiteral("2 kV"));
    QCOMPARE(r.value("current_range").toString(), QStringLiteral("1 mA"));
    QCOMPARE(r.value("rate").toString(), QStringLiteral("1 aus 1"));
    // The limit stop sits above the knee: more than UBeiIref, below the 2 kV range.
    const double uMax = r.value("max_voltage").toDouble();
    // The lower bound 1399 is just under the expected UBeiIref of 1399.55 V, and 2000 is the top
    // of the 2 kV range.
    QVERIFY2(uMax > 1399 && uMax <= 2000, qPrintable(QString::number(uMax)));
    const double iMax = r.value("max_current").toDouble();
    // 5e-4 A is half of the 1 mA range, the reference current, and 1e-3 A is the range's end.
    QVERIFY2(iMax > 5e-4 && iMax <= 1e-3, qPrintable(QString::number(iMax)));
    QVERIFY(r.value("points").toInt() >= 10);
    QCOMPARE(r.value("series_end").toString(), QStringLiteral("Grenzwertstopp"));
    // 1500 V * 0.5^(1/10) = 1399.55 V at half the 1 mA range; alpha 10.
    const double u = r.value("u_bei_iref").toDouble();
    QVERIFY2(std::abs(u - 1399.55) <= 0.005 * 1399.55, qPrintable(QString::number(u)));
    QVERIFY2(std::abs(r.value("alpha").toDouble() - 10.0) <= 0.2,
             qPrintable(r.value("alpha").toString()));
    QVERIFY(r.value("i_leck").toDouble() > 0);
    QVERIFY(r.value("r_dyn").toDouble() > 0);
    // Nothing configured: no limits, no reference, no compensation, verdict "—".
    for (const char *c :
         {"u_bei_iref_min", "u_bei_iref_max", "deviation_percent", "compensation_pf"})
        QVERIFY2(r.value(c).isNull(), c);
    // An invalid QVariant converts to an empty string, so these comparisons accept both a NULL and
    // an empty text.
    QCOMPARE(r.value("limits_verdict").toString(), QString());
    QCOMPARE(r.value("reference_file").toString(), QString());
    QCOMPARE(r.value("verdict").toString(), QStringLiteral("\u2014"));
    // The files column holds one file name per line, relative to Data; each name listed must also
    // exist on disk.
    const QStringList files = r.value("files").toString().split(u'\n');
    for (const QString &ending :
         {QStringLiteral(".xls"), QStringLiteral(".crv"), QStringLiteral("_kennwerte.ini")}) {
        QVERIFY2(files.contains(stem + ending), qPrintable(files.join(u',')));
        QVERIFY(QFile::exists(st.stationDir() + QStringLiteral("/Data/") + stem + ending));
    }
    // Nothing left waiting; a queue that cannot be read says nothing and fails.
    QVERIFY(st.stopProgram());
    const QString queue =
        st.stationDir() + QStringLiteral("/Config/Ergebnisse_Warteschlange.sqlite");
    QVERIFY2(QFile::exists(queue), qPrintable(queue));
    QString problem;
    // -1 together with problem distinguishes a queue that could not be read from one that reads 0.
    int pending = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("queue"));
        db.setDatabaseName(queue);
        QSqlQuery q(db);
        if (!db.open())
            problem = db.lastError().text();
        else if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM pending")) || !q.next())
            problem = q.lastError().text();
        else
            pending = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("queue"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(pending, 0);
}

void TstResultsSim::twoStationsOneServer()
{
    PgServer server;
    // Without a usable PostgreSQL installation the test is skipped rather than failed.
    if (!server.skipReason().isEmpty()) QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.running(), qPrintable(server.failure()));
    QVERIFY2(server.createDatabase(QStringLiteral("los")), qPrintable(server.failure()));
    const results::DatabaseConfig c = server.config(QStringLiteral("los"));
    // These lines make up the [Datenbank] section of both stations' ini; both point at the same
    // server and database "los".
    const QStringList db{
        QStringLiteral("[Datenbank]"),    QStringLiteral("Typ=postgresql"),
        QStringLiteral("Host=") + c.host, QStringLiteral("Port=") + QString::number(c.port),
        QStringLiteral("Name=los"),       QStringLiteral("Benutzer=") + c.user};
    systest::Station a(11), b(12);
    QVERIFY(a.start(systest::StationIni(a, TestName, db)));
    QVERIFY(b.start(systest::StationIni(b, TestName, db)));
    QVERIFY(a.waitForRx(QStringLiteral("A")));
    QVERIFY(b.waitForRx(QStringLiteral("A")));
    QVERIFY(systest::StartSeries(a));
    QVERIFY(systest::StartSeries(b));
    QVERIFY2(
        QTest::qWaitFor([&] { return systest::SeriesDone(a) && systest::SeriesDone(b); }, 180000),
        "the two series did not end at the limit stop");
    // Both stores at once.
    QVERIFY(a.sim().control("panel F") == "ok");
    QVERIFY(b.sim().control("panel F") == "ok");
    // psql returns the query's output as text, so the count is compared with the string "2"; on
    // time-out the message shows the last count.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return server.psql(QStringLiteral("los"),
                                        QStringLiteral("SELECT COUNT(*) FROM results")) ==
                            QStringLiteral("2");
                 },
                 30000),
             qPrintable(server.psql(QStringLiteral("los"),
                                    QStringLiteral("SELECT COUNT(*) FROM results"))));
    QStringList folders{a.stationDir(), b.stationDir()};
    folders.sort(); // the server's "C" collation: byte order, as for these ASCII paths
    // One aggregated string shows that the two rows come from two different station folders, not
    // from one station twice.
    QCOMPARE(
        server.psql(
            QStringLiteral("los"),
            QStringLiteral(
                "SELECT string_agg(station_folder, ',' ORDER BY station_folder) FROM results")),
        folders.join(u','));
    // DISTINCT gives a single line only if both rows carry the identical name; a name changed on
    // either row would add a second line.
    QCOMPARE(server.psql(QStringLiteral("los"),
                         QStringLiteral("SELECT DISTINCT test_name FROM results")),
             TestName);
    QVERIFY(a.stopProgram());
    QVERIFY(b.stopProgram());
}

// The server is down at the first store: the files are written all the same, the row waits in
// the queue and the operator is told once; the next store, with the server back, delivers both
// and says so once.
void TstResultsSim::serverDownAtTheStore()
{
    PgServer server;
    if (!server.skipReason().isEmpty()) QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.running(), qPrintable(server.failure()));
    QVERIFY2(server.createDatabase(QStringLiteral("los")), qPrintable(server.failure()));
    // The database and its configuration exist before the server is stopped, so the first store
    // finds valid settings but no server.
    QVERIFY2(server.stop(), qPrintable(server.failure()));
    const results::DatabaseConfig c = server.config(QStringLiteral("los"));
    systest::Station st(13);
    QVERIFY(st.start(systest::StationIni(
        st, TestName,
        {QStringLiteral("[Datenbank]"), QStringLiteral("Typ=postgresql"),
         QStringLiteral("Host=") + c.host, QStringLiteral("Port=") + QString::number(c.port),
         QStringLiteral("Name=los"), QStringLiteral("Benutzer=") + c.user})));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QVERIFY(systest::StartSeries(st));
    QVERIFY2(QTest::qWaitFor([&] { return systest::SeriesDone(st); }, 120000),
             "the series did not end at the limit stop");
    const QString data = st.stationDir() + QStringLiteral("/Data/");
    const QString queue =
        st.stationDir() + QStringLiteral("/Config/Ergebnisse_Warteschlange.sqlite");
    // Returns -1 when the queue file cannot be opened or has no pending table, so neither the wait
    // for 1 nor the check for 0 passes on an unreadable queue.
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
    QVERIFY(st.sim().control("panel F") == "ok");
    // The existence of the _0007 parameter file shows that the store wrote its files even though
    // the server could not be reached.
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return QFile::exists(data + TestName + QStringLiteral("_0007_kennwerte.ini")); },
            20000),
        "the store did not finish while the server was down");
    QVERIFY2(QTest::qWaitFor([&] { return pending() == 1; }, 20000),
             qPrintable(QString::number(pending())));
    // The server is still down here, so row 7 can only be in the queue and not delivered.
    QVERIFY(!server.running());

    QVERIFY2(server.start(), qPrintable(server.failure()));
    // This second store is running number 8; the wait below expects the queued 7 and the new 8
    // together.
    QVERIFY(st.sim().control("panel F") == "ok");
    const auto rows = [&] {
        return server.psql(QStringLiteral("los"),
                           QStringLiteral("SELECT string_agg(running_number::text, ',' ORDER BY "
                                          "running_number) FROM results"));
    };
    // The ORDER BY in string_agg makes the expected text independent of the order in which the two
    // rows arrived.
    QVERIFY2(QTest::qWaitFor([&] { return rows() == QStringLiteral("7,8"); }, 30000),
             qPrintable(rows()));
    // Once both rows are on the server, the queue must be empty.
    QCOMPARE(pending(), 0);
    QVERIFY(st.stopProgram());
    // The log has the two notices, once each, in this order.
    const QStringList log = st.logLines();
    const QStringList waiting =
        log.filter(QStringLiteral("Ergebnisdatenbank nicht erreichbar: Ergebnisse warten"));
    const QStringList delivered =
        log.filter(QStringLiteral("Wartende Ergebnisse an die Datenbank"));
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(delivered.size(), 1);
    // indexOf finds the first line equal to each notice; since each appears exactly once, this
    // compares their real positions.
    QVERIFY(log.indexOf(waiting[0]) < log.indexOf(delivered[0]));
}

// The test process itself needs no display; only the program under test is started by the station
// helper.
QTEST_GUILESS_MAIN(TstResultsSim)
#include "tst_results_sim.moc"
