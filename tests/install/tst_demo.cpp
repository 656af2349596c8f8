// vrt900-demo as the package installs it (bin/ beside lib/vrt900/sim and share/vrt900), run
// headless twice in the same home: the series the first run stored stay, byte for byte, and the
// second run's series takes the next number; each run says where the files are.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// VRT_BIN_DIR in the environment overrides the build directory compiled in, which is where vrt900,
// the simulator and libtiepie.so are linked from.
QString binDir()
{
    return qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR));
}

// QFile::link makes a symbolic link and gives false when linkPath already exists or cannot be
// created.
bool link(const QString &target, const QString &linkPath)
{
    return QFile::link(target, linkPath);
}

// The station's results database, beside the series in the data folder; it grows with each
// run, so the series' files are compared without it.
const QString ResultsDatabase = QStringLiteral("Ergebnisse.sqlite");

// File name -> contents of every file in dir (the results database left out).
QMap<QString, QByteArray> files(const QString &dir)
{
    QMap<QString, QByteArray> out;
    // Only regular files are taken, and QMap keeps them sorted by name; a file that cannot be
    // opened maps to empty contents, which the non-empty check later catches.
    for (const QString &name : QDir(dir).entryList(QDir::Files)) {
        if (name == ResultsDatabase) continue;
        QFile f(dir + u'/' + name);
        out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
}

} // namespace

// Builds an installed layout under a temporary root and runs the packaged demo script against it
// twice, with the same home for both runs.
class TestDemo : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    // Both runs share home, so the second run finds the first run's data folder and database.
    QString prefix, home;

    struct Run {
        // finished is true only when the process ended by itself within the wait and with a normal
        // exit.
        bool finished = false;
        int exitCode = -1;
        QString out;
    };

    Run runDemo()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("VRT_DEMO_HEADLESS"), QStringLiteral("1"));
        // Removed so that the caller's environment cannot hand the demo another folder; the test
        // expects the data under home/vrt900-demo.
        env.remove(QStringLiteral("VRT900_DEMO_DIR"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program on the demo's own Xvfb
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        // With merged channels, out holds stdout and stderr together, so the later contains()
        // checks find a message on either one.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(prefix + QStringLiteral("/bin/vrt900-demo"), {});
        Run r;
        r.finished = p.waitForFinished(280000) && p.exitStatus() == QProcess::NormalExit;
        if (!r.finished) {
            // After a timeout or crash, the process is asked to end and given 10 s, so that
            // readAll and exitCode come from a finished process.
            p.terminate();
            p.waitForFinished(10000);
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAll());
        return r;
    }

private slots:
    // Creates bin/ with a copy of the demo script plus links to vrt900, lib/vrt900/sim with links
    // to the simulator and libtiepie.so, and an empty share/vrt900/Resource.
    void initTestCase()
    {
        QVERIFY(root.isValid());
        prefix = root.filePath(QStringLiteral("usr"));
        home = root.filePath(QStringLiteral("home"));
        const QString sim = prefix + QStringLiteral("/lib/vrt900/sim");
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
        QVERIFY(QDir().mkpath(sim));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/share/vrt900/Resource")));
        QVERIFY(QDir().mkpath(home));
        const QString demo = prefix + QStringLiteral("/bin/vrt900-demo");
        QVERIFY(QFile::copy(QStringLiteral(VRT_SOURCE_DIR "/packaging/vrt900-demo"), demo));
        // The copy needs the owner's execute bit, or runDemo could not start it.
        QVERIFY(
            QFile::setPermissions(demo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(link(binDir() + QStringLiteral("/src/app/vrt900"),
                     prefix + QStringLiteral("/bin/vrt900")));
        QVERIFY(link(binDir() + QStringLiteral("/sim/vrt900-sim"),
                     sim + QStringLiteral("/vrt900-sim")));
        QVERIFY(link(binDir() + QStringLiteral("/sim/libtiepie.so"),
                     sim + QStringLiteral("/libtiepie.so")));
    }

    void secondRunKeepsTheFirstRunsSeries()
    {
        const QString data = home + QStringLiteral("/vrt900-demo/VRT/Data");
        const QString where =
            QStringLiteral("vrt900-demo: Die gespeicherten Messreihen liegen in ") + data;
        // The seven files of one series; "xy.jpg" and "_kennwerte.ini" follow the stem directly,
        // without a dot.
        const QStringList suffixes{QStringLiteral(".crv"), QStringLiteral(".csv"),
                                   QStringLiteral(".jpg"), QStringLiteral(".xls"),
                                   QStringLiteral("xy.jpg"), QStringLiteral("_kennwerte.ini"),
                                   QStringLiteral(".h5")};

        const Run first = runDemo();
        QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.out));
        QVERIFY2(first.out.contains(QStringLiteral("Bediener-Skript: done")),
                 qPrintable(first.out));
        // The station as an operator sees it: no debug window over the chart.
        QFile ini(home + QStringLiteral("/vrt900-demo/VRT/Config/TALVEK.INI"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray iniText = ini.readAll();
        // The INI must hold DebugModus=nein with a CRLF line end, and no DebugModus=ja anywhere.
        QVERIFY2(iniText.contains("DebugModus=nein\r\n") && !iniText.contains("DebugModus=ja"),
                 iniText.constData());
        const QMap<QString, QByteArray> stored = files(data);
        // There are seven files, one per suffix, because files() leaves the database out.
        QCOMPARE(stored.size(), 7);
        QVERIFY(QFile::exists(data + u'/' + ResultsDatabase));
        // One stem, test number 0001, each file written.
        const QString stem = stored.firstKey().left(stored.firstKey().indexOf(u'.'));
        QVERIFY2(QRegularExpression(QStringLiteral("^.+_0001$")).match(stem).hasMatch(),
                 qPrintable(stem));
        for (const QString &suffix : suffixes) {
            QVERIFY2(stored.contains(stem + suffix), qPrintable(stem + suffix));
            QVERIFY(!stored.value(stem + suffix).isEmpty());
        }
        QVERIFY2(first.out.contains(where + QStringLiteral(" (7 neue Dateien, 7 insgesamt).")),
                 qPrintable(first.out));

        const Run second = runDemo();
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.out));
        QVERIFY2(second.out.contains(QStringLiteral("Bediener-Skript: done")),
                 qPrintable(second.out));
        const QMap<QString, QByteArray> after = files(data);
        // Every file of the first run must still be there with the same bytes.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(),
                     qPrintable(it.key() + " changed or gone"));
        QString next = stem;
        // The last four characters are the test number, so X_0001 becomes X_0002.
        next.replace(next.size() - 4, 4, QStringLiteral("0002"));
        for (const QString &suffix : suffixes)
            QVERIFY2(after.contains(next + suffix), qPrintable(next + suffix));
        // 14 is the first run's 7 plus the second run's 7, so nothing else was written.
        QCOMPARE(after.size(), 14);
        QVERIFY2(second.out.contains(where + QStringLiteral(" (7 neue Dateien, 14 insgesamt).")),
                 qPrintable(second.out));
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
