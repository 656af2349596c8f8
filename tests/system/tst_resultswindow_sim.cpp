// The results window opened during a series while its database is locked, on a real desktop
// (Xvfb with openbox; the operator's keys through xdotool): the window says that it is loading
// and the operator panel keeps working meanwhile — its S stops the running series at once and
// its knobs still set the unit.
#include "support_desktop.h"
#include "support_station.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <algorithm>

namespace
{
using systest::Desktop;

const QStringList StationIni{QStringLiteral("[Programm]"), QStringLiteral("DAktiv=0")};
const QString Loading = QStringLiteral("^Ergebnisse.*l\u00e4dt");
// An operator's stop reaches the unit in tens of milliseconds; a UI thread held by a query
// takes seconds (the window's time-out is 10 s).
constexpr double StopDeadlineMs = 2000;

// The times (CLOCK_MONOTONIC, ns) at which the unit received `text`, in order.
QList<qint64> rxTimesNs(systest::Station &st, const QString &text)
{
    QList<qint64> times;
    for (const QJsonValue &v : st.events()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("kind")).toString() == QStringLiteral("rx") &&
            o.value(QStringLiteral("text")).toString() == text)
            times << qint64(o.value(QStringLiteral("t_ns")).toDouble());
    }
    return times;
}

// The station's results database held locked as by a writer in the middle of its commit.
class DatabaseLock
{
public:
    explicit DatabaseLock(const QString &file) : file_(file) {}
    ~DatabaseLock() { release(); }
    bool lock()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(file_);
        return db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    void release()
    {
        if (!QSqlDatabase::contains(Name)) return;
        QSqlDatabase::database(Name).rollback();
        QSqlDatabase::database(Name).close();
        QSqlDatabase::removeDatabase(Name);
    }
    // A reader that does not wait is refused (true), or the table can be read (false).
    bool blocksReaders(QString *why = nullptr) const
    {
        bool refused = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Probe);
            db.setDatabaseName(file_);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            QSqlQuery q(db);
            refused = db.open() && !q.exec(QStringLiteral("SELECT COUNT(*) FROM results"));
            if (why) *why = q.lastError().text();
        }
        QSqlDatabase::removeDatabase(Probe);
        return refused;
    }

private:
    static inline const QString Name = QStringLiteral("lock"), Probe = QStringLiteral("probe");
    QString file_;
};

// The first time after `afterNs` at which the unit received `text`, or -1.
qint64 firstRxAfter(systest::Station &st, const QString &text, qint64 afterNs)
{
    for (qint64 t : rxTimesNs(st, text))
        if (t > afterNs) return t;
    return -1;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}
} // namespace

class TstResultsWindowSim : public QObject
{
    Q_OBJECT

    // Key E on the main window: the results window comes up.
    QString openResults(Desktop &d, qint64 pid, const QString &main, const QString &title)
    {
        d.activate(main);
        if (!QTest::qWaitFor([&] { return d.activeWindow() == main; }, 10000)) return {};
        d.key(QStringLiteral("e"));
        return d.waitForWindow(pid, title, 15000);
    }

private slots:
    void panelWorksWhileTheWindowWaits()
    {
        Desktop d;
        QVERIFY(d.start(Desktop::Activation::Given));
        systest::Station st;
        st.setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        st.setProgramEnvironment(QStringLiteral("DISPLAY"), d.display());
        QVERIFY(st.start(StationIni));
        QVERIFY2(st.waitForRx(QStringLiteral("A"), 1, 15000), "start-up did not reach the unit");
        const qint64 pid = st.program().processId();
        const QString main = d.mainWindow(pid);
        QVERIFY(!main.isEmpty());

        // Element "1 +" by the panel's knob C.
        st.sim().control("panel C+1");
        QVERIFY(st.waitForRx(QStringLiteral("BR1")));

        // The first opening makes the station's database (the schema), unlocked.
        const QString file = st.stationDir() + QStringLiteral("/Data/Ergebnisse.sqlite");
        QString results = openResults(d, pid, main, QStringLiteral("^Ergebnisse$"));
        QVERIFY2(!results.isEmpty(), "key E did not open the results window");
        DatabaseLock lock(file);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file) && !lock.blocksReaders(), 15000);
        d.close(results);
        QTRY_COMPARE_WITH_TIMEOUT(d.windowCount(pid, QStringLiteral("^Ergebnisse")), 0, 10000);

        // A writer holds the database; the window opened again during a series waits for it.
        QVERIFY(lock.lock());
        QString why;
        QVERIFY2(lock.blocksReaders(&why), "the lock does not keep readers out");
        QVERIFY2(why.contains(QStringLiteral("locked")), qPrintable(why));
        const qint64 lockedAt = systest::MonotonicNs();
        st.sim().control("panel S");
        QVERIFY2(st.waitForRx(QStringLiteral("O")), "panel S did not start the series");
        results = openResults(d, pid, main, Loading);
        QVERIFY2(!results.isEmpty(), "the results window does not say that it is loading");

        // Meanwhile the panel: S stops the running series, S starts the next; a knob sets the
        // unit. Every sample is taken while the window is still waiting.
        std::vector<double> stops;
        int elementStep = 0;
        int openings = 1;
        while (systest::MonotonicNs() - lockedAt < qint64(20) * 1000000000) {
            if (d.windowCount(pid, Loading) != 1) {
                // The window's query gave up (its time-out): opened again, it waits again.
                d.close(results);
                QTRY_COMPARE_WITH_TIMEOUT(d.windowCount(pid, QStringLiteral("^Ergebnisse")), 0,
                                          10000);
                results = openResults(d, pid, main, Loading);
                QVERIFY2(!results.isEmpty(), "the results window opened again does not wait");
                ++openings;
            }
            const auto pressS = [&](qint64 *xNs, qint64 *oNs) {
                const qint64 t0 = systest::MonotonicNs();
                st.sim().control("panel S");
                const bool acted = QTest::qWaitFor(
                    [&] {
                        return firstRxAfter(st, QStringLiteral("X"), t0) > 0 ||
                               firstRxAfter(st, QStringLiteral("O"), t0) > 0;
                    },
                    10000);
                // What else follows at once: the unit stops measuring, or a new series starts.
                (void)QTest::qWaitFor(
                    [&] {
                        return firstRxAfter(st, QStringLiteral("O"), t0) > 0 ||
                               !st.sim().status().value(QStringLiteral("measuring")).toBool();
                    },
                    10000);
                *xNs = firstRxAfter(st, QStringLiteral("X"), t0);
                *oNs = firstRxAfter(st, QStringLiteral("O"), t0);
                return acted ? t0 : -1;
            };
            qint64 x = -1, o = -1;
            if (!st.sim().status().value(QStringLiteral("measuring")).toBool()) {
                if (elementStep == 0 && !stops.empty()) {
                    // Knob C between series: one step on ("1 -", BR2) and back (BR1).
                    const int br1 = st.rxCount(QStringLiteral("BR1"));
                    st.sim().control("panel C+1");
                    QVERIFY2(st.waitForRx(QStringLiteral("BR2")), "knob C did not act");
                    st.sim().control("panel C-1");
                    QVERIFY2(st.waitForRx(QStringLiteral("BR1"), br1 + 1), "knob C did not act");
                    elementStep = 1;
                }
                QVERIFY2(pressS(&x, &o) > 0, "panel S did nothing");
                QTRY_VERIFY_WITH_TIMEOUT(
                    st.sim().status().value(QStringLiteral("measuring")).toBool(), 10000);
                continue;
            }
            // S while the series runs: its "X" is the sample. A series that ended on its own
            // just before (its limit) is started again by this S: no sample then.
            const qint64 t0 = pressS(&x, &o);
            QVERIFY2(t0 > 0, "panel S did nothing");
            if (x < 0 || o > 0) continue;
            const double ms = (x - t0) / 1e6;
            // A sample counts only if the window waited all through it.
            if (d.windowCount(pid, Loading) == 1) stops.push_back(ms);
            QVERIFY2(ms < StopDeadlineMs,
                     qPrintable(QStringLiteral("panel S -> X: %1 ms").arg(ms)));
        }
        QVERIFY2(
            stops.size() >= 3,
            qPrintable(QStringLiteral("only %1 stops while the window waited").arg(stops.size())));
        QCOMPARE(elementStep, 1);
        qInfo("FIGURE results window waiting on a locked database: panel S -> \"X;\" at the unit "
              "over %d stops (window opened %d times): median %.1f ms, p99 %.1f ms, max %.1f ms",
              int(stops.size()), openings, percentile(stops, 0.5), percentile(stops, 0.99),
              percentile(stops, 1.0));

        // The lock goes: the window's next query is answered (its caption says so).
        lock.release();
        d.close(results);
        QTRY_COMPARE_WITH_TIMEOUT(d.windowCount(pid, QStringLiteral("^Ergebnisse")), 0, 10000);
        QVERIFY(!openResults(d, pid, main, QStringLiteral("^Ergebnisse$")).isEmpty());
        if (st.sim().status().value(QStringLiteral("measuring")).toBool())
            st.sim().control("panel S");
        QVERIFY(st.stopProgram());
    }
};

QTEST_GUILESS_MAIN(TstResultsWindowSim)
#include "tst_resultswindow_sim.moc"
