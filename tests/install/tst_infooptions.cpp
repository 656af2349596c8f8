// The command line of vrt900, answered before any start-up work: no display needed, no instance
// lock, nothing written in the working folder. Help and refusals speak the station's language,
// else the user's; a missing display ends with one line and status 1, never with a core dump.
#include "app/infooptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Lists every entry below dir, hidden ones included, with paths relative to dir such as
// "Config/TALVEK.INI"; commandLine compares this list before and after a run.
QStringList entriesBelow(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    for (const QString &e : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        out << e;
        if (QFileInfo(d.filePath(e)).isDir())
            for (const QString &sub : entriesBelow(d.filePath(e)))
                out << e + u'/' + sub;
    }
    return out;
}

// A display number nobody serves.
QString unusedDisplay()
{
    // Starts at 400 plus the last two digits of the pid, so test processes running side by side
    // tend to try different numbers, and counts up until neither the X socket nor the lock file
    // exists.
    for (int n = 400 + int(QCoreApplication::applicationPid() % 100);; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
}

} // namespace

class TestInfoOptions : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("environment"); // NAME=value; "-NAME" removes it
        // 0 writes no Config/TALVEK.INI; any other value is written as its Language entry.
        QTest::addColumn<int>("stationLanguage");     // 0: no station folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // start of stdout
        // out and err are prefixes, except that an err ending in "\n" must match stderr whole.
        QTest::addColumn<QString>("err"); // start of stderr

        const QString version =
            QStringLiteral("VRT900 (build " VRT_VERSION " talvek elektronik)\n");
        const QString german = QStringLiteral("Aufruf: vrt900 [PARAMETER ...]\nBedienprogramm");
        const QString english = QStringLiteral("Usage: vrt900 [PARAMETER ...]\nOperating program");
        const QStringList de{"LANG=de_DE.UTF-8"}, en{"LANG=en_US.UTF-8"};
        // xcb is asked for while both display variables are removed, so the program finds no
        // display to reach.
        const QStringList xcbWithoutDisplay{"QT_QPA_PLATFORM=xcb", "-DISPLAY", "-WAYLAND_DISPLAY"};

        QTest::newRow("-h") << QStringList{"-h"} << de << 0 << 0 << german << "";
        QTest::newRow("--help, German locale")
            << QStringList{"--help"} << de << 0 << 0 << german << "";
        QTest::newRow("--help, English locale")
            << QStringList{"--help"} << en << 0 << 0 << english << "";
        // Under C.UTF-8 the help comes in German.
        QTest::newRow("--help, C.UTF-8")
            << QStringList{"--help"} << QStringList{"LANG=C.UTF-8"} << 0 << 0 << german << "";
        // LC_ALL decides over LANG, and in the next row LC_MESSAGES decides over LANG.
        QTest::newRow("--help, LC_ALL before LANG")
            << QStringList{"--help"} << QStringList{"LANG=en_US.UTF-8", "LC_ALL=de_DE.UTF-8"} << 0
            << 0 << german << "";
        QTest::newRow("--help, LC_MESSAGES before LANG")
            << QStringList{"--help"} << QStringList{"LANG=de_DE.UTF-8", "LC_MESSAGES=en_GB.UTF-8"}
            << 0 << 0 << english << "";
        // A station language takes precedence over the locale in both directions.
        QTest::newRow("--help, English station, German locale")
            << QStringList{"--help"} << de << 1033 << 0 << english << "";
        QTest::newRow("--help, German station, English locale")
            << QStringList{"--help"} << en << 1031 << 0 << german << "";
        // According to this row, station language 1036 has no texts, so the locale decides.
        QTest::newRow("--help, station language without texts: the locale")
            << QStringList{"--help"} << en << 1036 << 0 << english << "";
        QTest::newRow("--version") << QStringList{"--version"} << de << 0 << 0 << version << "";
        QTest::newRow("--version after a parameter")
            << QStringList{"x", "--version"} << de << 0 << 0 << version << "";
        // Only the first option counts, so a later --version is ignored.
        QTest::newRow("the first option wins")
            << QStringList{"--help", "--version"} << de << 0 << 0 << german << "";
        // An unknown option ends with status 2, and the message is followed by the start of the
        // usage text.
        QTest::newRow("--bogus") << QStringList{"--bogus"} << de << 0 << 2 << ""
                                 << "vrt900: unbekannte Option \"--bogus\"\nAufruf: vrt900 ";
        QTest::newRow("--bogus, English") << QStringList{"--bogus"} << en << 1033 << 2 << ""
                                          << "vrt900: unknown option \"--bogus\"\nUsage: vrt900 ";
        QTest::newRow("--bogus before --help")
            << QStringList{"--bogus", "--help"} << de << 0 << 2 << ""
            << "vrt900: unbekannte Option \"--bogus\"";
        QTest::newRow("other case") << QStringList{"--VERSION"} << de << 0 << 2 << ""
                                    << "vrt900: unbekannte Option \"--VERSION\"";
        QTest::newRow("with a value") << QStringList{"--help=1"} << de << 0 << 2 << ""
                                      << "vrt900: unbekannte Option \"--help=1\"";
        // Qt's own -platform option is refused like any other unknown word.
        QTest::newRow("a Qt option") << QStringList{"-platform", "offscreen"} << de << 0 << 2 << ""
                                     << "vrt900: unbekannte Option \"-platform\"";
        QTest::newRow("--replay without its file")
            << QStringList{"--replay"} << de << 0 << 2 << ""
            << "vrt900: --replay ohne Datei\nAufruf: vrt900 --replay DATEI.h5";
        QTest::newRow("--replay without its file, English")
            << QStringList{"x", "--replay"} << en << 1033 << 2 << ""
            << "vrt900: --replay without a file\nUsage: vrt900 --replay FILE.h5";
        // A replay file that is missing gives status 1, not 2, and exactly the message naming the
        // file.
        QTest::newRow("--replay with a file that is not there")
            << QStringList{"--replay", "fehlt.h5"} << de << 0 << 1 << ""
            << "Die Datei wurde nicht gefunden, es wird nichts abgespielt:\nfehlt.h5\n";
        QTest::newRow("no display")
            << QStringList{}
            << (de + QStringList{"-QT_QPA_PLATFORM", "-DISPLAY", "-WAYLAND_DISPLAY"}) << 0 << 1
            << ""
            << "Keine Anzeige: DISPLAY ist nicht gesetzt\n";
        QTest::newRow("no display, in a station")
            << QStringList{"zweite"} << (de + xcbWithoutDisplay) << 1031 << 1 << ""
            << "Keine Anzeige: DISPLAY ist nicht gesetzt\n";
        QTest::newRow("no display, English station")
            << QStringList{} << (de + xcbWithoutDisplay) << 1033 << 1 << ""
            << "No display: DISPLAY is not set\n";
        // This is computed here so that the expected message can contain the same display number.
        const QString nobody = unusedDisplay();
        QTest::newRow("a display nobody serves")
            << QStringList{} << (de + QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + nobody}) << 0
            << 1 << ""
            << "Keine Anzeige: DISPLAY=" + nobody + " ist nicht erreichbar\n";
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, environment);
        QFETCH(int, stationLanguage);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QTemporaryDir work;
        QByteArray ini;
        if (stationLanguage) {
            QVERIFY(QDir(work.path()).mkdir(QStringLiteral("Config")));
            QFile f(work.filePath(QStringLiteral("Config/TALVEK.INI")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The INI is written with CRLF line ends as Latin-1, and this copy is kept to check
            // byte for byte after the run.
            ini = QStringLiteral("[PATH]\r\n[programm]\r\nDebugModus=nein\r\nLanguage = %1\r\n")
                      .arg(stationLanguage)
                      .toLatin1();
            f.write(ini);
        }
        // This snapshot is taken after the INI is written, so the check below only looks for
        // changes made by vrt900.
        const QStringList before = entriesBelow(work.path());

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The caller's locale variables are cleared so that only the row's environment decides the
        // language.
        for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QLatin1String(name));
        // A window or a display connection would fail here: an answer must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // With TMPDIR inside the working folder, an instance lock file would show up in the
        // entries compared after the run.
        env.insert(QStringLiteral("TMPDIR"), work.path()); // where the instance lock would go
        // The row's entries are applied after the defaults above, so a row can remove
        // QT_QPA_PLATFORM or set DISPLAY again.
        for (const QString &e : environment) {
            if (e.startsWith(u'-'))
                env.remove(e.mid(1));
            else
                env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.start(QStringLiteral(VRT_BIN_DIR "/src/app/vrt900"), args);
        QVERIFY(p.waitForFinished(20000));
        const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(p.readAllStandardError());
        // An abort or a core dump ends as a crash exit, which fails here before the exit code is
        // compared.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(stdErr)); // no abort, no core
        QCOMPARE(p.exitCode(), exitCode);
        // An empty expectation means stdout must be empty, not merely starting with nothing.
        if (out.isEmpty())
            QCOMPARE(stdOut, QString());
        else
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
        if (err.isEmpty())
            QCOMPARE(stdErr, QString());
        else if (err.endsWith(u'\n'))
            QCOMPARE(stdErr, err); // the one line and nothing else
        else
            QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));

        // No file may appear or disappear anywhere below the working folder, including an instance
        // lock in TMPDIR.
        QCOMPARE(entriesBelow(work.path()), before);
        if (stationLanguage) {
            QFile f(work.filePath(QStringLiteral("Config/TALVEK.INI")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The station INI must come back unchanged.
            QCOMPARE(f.readAll(), ini);
        }
    }

    // Which words are options: a word with a leading "-" (not "-" alone); the first decides.
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("option");
        using A = app::CommandLine::Action;
        // No words at all means a plain start.
        QTest::newRow("none") << QStringList{} << int(A::Run) << "";
        QTest::newRow("a station parameter") << QStringList{"zweite"} << int(A::Run) << "";
        QTest::newRow("a lone dash") << QStringList{"-"} << int(A::Run) << "";
        // -h after a station parameter still asks for help.
        QTest::newRow("short help") << QStringList{"x", "-h"} << int(A::Help) << "";
        // "-v" is the first option, so it decides Usage even though --help follows, and the
        // command line reports the word that was refused.
        QTest::newRow("unknown after a parameter")
            << QStringList{"x", "-v", "--help"} << int(A::Usage) << "-v";
    }

    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, option);
        // bytes owns the UTF-8 buffers and argv points into them, so bytes must outlive the parse;
        // argv[0] is the program name, as in a real start.
        std::vector<QByteArray> bytes{"vrt900"};
        for (const QString &a : args)
            bytes.push_back(a.toUtf8());
        std::vector<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        const app::CommandLine c = app::ParseCommandLine(int(argv.size()), argv.data());
        QCOMPARE(int(c.action), action);
        QCOMPARE(QString::fromStdString(c.option), option);
    }
};

QTEST_GUILESS_MAIN(TestInfoOptions)
#include "tst_infooptions.moc"
