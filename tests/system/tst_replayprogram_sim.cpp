// A stored series played again by the program: recorded live against the simulator and stored
// with its archive, then `vrt900 --replay <stem>.h5` in the same station, stored by F3 under the
// next name. Equal in both: every curve point of the CRV (the maximum points, in volts and
// amperes), and the whole of `_kennwerte.ini` (points, series end, figures, limit checks,
// verdict) except the date and time of the check. The replaying process never holds a
// descriptor of the device or panel pty, the simulator receives no command and takes no record
// while it runs, and no guard process is started. A file that is no archive is refused.
#include "support_desktop.h"
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using systest::Desktop;

namespace
{

QStringList stationIni()
{
    return {QStringLiteral("[Programm]"), QStringLiteral("FTastenbelegung=3"),
            QStringLiteral("Titeleingeben=false")};
}

// The stems of the rows in a station's results database.
QStringList resultStems(const QString &file)
{
    QStringList stems;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("results"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT stem FROM results"));
            while (q.next())
                stems << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("results"));
    return stems;
}

QString dataDir(const systest::Station &st)
{
    return st.stationDir() + QStringLiteral("/Data");
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

QStringList lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
}

// The curve points: the CRV's lines after its header (the lines with TOPIC and DATE differ).
QStringList crvPoints(const QString &path)
{
    QStringList out;
    for (const QString &l : lines(path))
        if (!l.isEmpty() && (l.at(0).isDigit() || l.at(0) == u'-')) out << l;
    return out;
}

// The figures' file without the moment of the check.
QStringList figures(const QString &path)
{
    QStringList out;
    for (const QString &l : lines(path))
        if (!l.startsWith(QStringLiteral("Datum=")) && !l.startsWith(QStringLiteral("Zeit=")))
            out << l;
    return out;
}

// Where the program's descriptors point (pipes, sockets, files, devices).
QStringList openTargets(qint64 pid)
{
    QStringList out;
    const QString fd = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &e : QDir(fd).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        out << QFileInfo(fd + u'/' + e).symLinkTarget();
    return out;
}

bool seriesStored(systest::Station &st)
{
    const QStringList rx = st.received();
    const qsizetype x = rx.lastIndexOf(QStringLiteral("X"));
    return x >= 0 && rx.indexOf(QStringLiteral("S0"), x) > x;
}

} // namespace

class TstReplayProgramSim : public QObject
{
    Q_OBJECT
private slots:
    void replayedSeriesGivesTheSameCurveAndVerdict_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("vrt900 --replay") << false;
        // The running session ends through its shutdown and the program starts again playing.
        QTest::newRow("chart menu Serie abspielen") << true;
    }
    void replayedSeriesGivesTheSameCurveAndVerdict()
    {
        QFETCH(bool, byMenu);
        Desktop d;
        QVERIFY(d.start());
        systest::Station st;
        st.setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        st.setProgramEnvironment(QStringLiteral("DISPLAY"), d.display());
        QVERIFY(st.start(stationIni()));
        QVERIFY(st.waitForRx(QStringLiteral("A"), 1, 15000));
        QVERIFY(st.sim().control("dut 1+ varistor uref=1500 iref=1e-3 alpha=10") == "ok");
        QVERIFY(st.sim().control("operator demo") == "ok");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return st.sim().status().value(QStringLiteral("demo")).toString() ==
                       QStringLiteral("done");
            },
            120000));
        QVERIFY(QTest::qWaitFor([&] { return seriesStored(st); }, 10000));
        QVERIFY(st.sim().control("panel F") == "ok");
        QVERIFY(QTest::qWaitFor([&] { return filesIn(dataDir(st), "*.h5").size() == 1; }, 30000));
        const QString live = filesIn(dataDir(st), "*.h5")[0].chopped(3);
        const QString base = dataDir(st) + u'/';
        QVERIFY(QTest::qWaitFor(
            [&] { return QFile::exists(base + live + QStringLiteral("_kennwerte.ini")); }, 10000));
        const QString h5 = base + live + QStringLiteral(".h5");
        int rxBefore = 0;
        qint64 recordsBefore = 0;
        auto simNow = [&] {
            rxBefore = int(st.received().size());
            recordsBefore = st.sim().status().value(QStringLiteral("records")).toInteger();
        };
        if (!byMenu) {
            QVERIFY(st.stopProgram());
            QCOMPARE(st.program().exitCode(), 0);
            simNow();
            QVERIFY(st.restartProgram({QStringLiteral("--replay"), h5}));
        } else {
            // Right click on the chart, the menu's last entry, the file typed into the dialog.
            const QString main = d.mainWindow(st.program().processId());
            QVERIFY(!main.isEmpty());
            d.activate(main);
            // Low on the chart's left, clear of the centred message window.
            int height = 0;
            for (const QByteArray &l :
                 d.run(QStringLiteral("xdotool"),
                       {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), main})
                     .split('\n'))
                if (l.startsWith("HEIGHT=")) height = l.mid(7).toInt();
            QVERIFY(height > 300);
            auto visible = [&] {
                return d
                    .run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(st.program().processId())})
                    .split('\n')
                    .size();
            };
            const qsizetype before = visible();
            d.run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--window"), main,
                   QStringLiteral("60"), QString::number(height - 80)});
            d.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("3")});
            QVERIFY2(QTest::qWaitFor([&] { return visible() > before; }, 10000), "no menu");
            d.key(QStringLiteral("Up"));
            d.key(QStringLiteral("Return"));
            QVERIFY2(!d.waitForWindow(st.program().processId(), QStringLiteral("Serie abspielen"))
                          .isEmpty(),
                     "no file dialog");
            // At a person's pace: keys a few milliseconds apart ending in Enter are a scanner's.
            d.run(QStringLiteral("xdotool"),
                  {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), h5});
            d.key(QStringLiteral("Return"));
        }
        const qint64 pid = st.program().processId();
        // Watched the whole time the replay runs: no pty of the station held, no guard beside
        // it, no command to the unit. Empty while all holds.
        const QString devicePty = QFileInfo(st.sim().devicePath()).canonicalFilePath();
        const QString panelPty = QFileInfo(st.sim().panelPath()).canonicalFilePath();
        QVERIFY(devicePty.startsWith(QStringLiteral("/dev/pts/")));
        int samples = 0;
        auto breach = [&]() -> QString {
            ++samples;
            const QStringList fds = openTargets(pid);
            if (fds.isEmpty()) return QStringLiteral("the program's descriptors were not readable");
            if (fds.contains(devicePty) || fds.contains(panelPty))
                return QStringLiteral("a pty of the station held: ") + fds.join(u' ');
            if (systest::ChildPid(pid, QStringLiteral("vrt900-guard")) != 0)
                return QStringLiteral("a guard beside the replay");
            const QStringList rx = st.received();
            if (rx.size() != rxBefore)
                return QStringLiteral("the unit received: ") + rx.mid(rxBefore).join(u' ');
            return {};
        };
        // Waits for a window of the replay, watching meanwhile when `watch`.
        auto replayWindow = [&](const QString &name, int timeoutMs, bool watch, QString *problem) {
            QString w;
            (void)QTest::qWaitFor(
                [&] {
                    if (watch && (*problem = breach(), !problem->isEmpty())) return true;
                    w = d.visibleWindows(pid, name).value(0);
                    return !w.isEmpty();
                },
                timeoutMs);
            return w;
        };
        QString problem;
        // After --replay the process is the replay from its start; after the menu, from its
        // window on (the live session's shutdown went before).
        const bool replayStarted =
            !replayWindow(QStringLiteral("^Wiedergabe: ") + live, 60000, !byMenu, &problem)
                 .isEmpty();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(replayStarted, "no window titled as a replay");
        if (byMenu) simNow(); // the live session's shutdown has been sent by now
        const int samplesBefore = samples;
        const QString done =
            replayWindow(QStringLiteral("^Wiedergabe beendet: "), 120000, true, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(!done.isEmpty(), "the replay did not finish");
        // Watched while it ran, not only once at its end.
        QVERIFY2(samples - samplesBefore >= 5,
                 qPrintable(QString::number(samples - samplesBefore)));
        qInfo("replay watched %d times while it ran", samples - samplesBefore);
        QVERIFY(breach().isEmpty());

        d.activate(done);
        d.key(QStringLiteral("F3"));
        QVERIFY(QTest::qWaitFor([&] { return filesIn(dataDir(st), "*_kennwerte.ini").size() == 2; },
                                30000));
        QStringList stored = filesIn(dataDir(st), "*_kennwerte.ini");
        stored.removeAll(live + QStringLiteral("_kennwerte.ini"));
        QCOMPARE(stored.size(), 1);
        const QString replayed = stored[0].chopped(QStringLiteral("_kennwerte.ini").size());
        QVERIFY(st.stopProgram());
        QCOMPARE(st.program().exitCode(), 0);
        // The simulator was not spoken to, its scope not read.
        QCOMPARE(st.received().size(), rxBefore);
        QCOMPARE(st.sim().status().value(QStringLiteral("records")).toInteger(), recordsBefore);

        const QStringList livePoints = crvPoints(base + live + QStringLiteral(".crv"));
        QVERIFY2(livePoints.size() >= 10, qPrintable(QString::number(livePoints.size())));
        QCOMPARE(crvPoints(base + replayed + QStringLiteral(".crv")), livePoints);
        const QStringList liveFigures = figures(base + live + QStringLiteral("_kennwerte.ini"));
        QVERIFY(liveFigures.contains(QStringLiteral("[Pruefung]")));
        QCOMPARE(figures(base + replayed + QStringLiteral("_kennwerte.ini")), liveFigures);
        // The replay judged the same element again: the results keep the live series only.
        QCOMPARE(resultStems(base + QStringLiteral("Ergebnisse.sqlite")), QStringList{live});
        qInfo("%d curve points of %s equal in %s", int(livePoints.size()), qPrintable(live),
              qPrintable(replayed));
    }

    void fileThatIsNoArchiveIsRefused()
    {
        QTemporaryDir dir;
        const QString bogus = dir.filePath(QStringLiteral("kein_archiv.h5"));
        QFile f(bogus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("TOPIC=keine Serie\r\n");
        f.close();
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
                    QStringLiteral("/src/app/vrt900"),
                {QStringLiteral("--replay"), bogus});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("kein lesbares Archiv einer Messreihe")) &&
                     err.contains(bogus),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TstReplayProgramSim)
#include "tst_replayprogram_sim.moc"
