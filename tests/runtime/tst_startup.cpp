// The runtime start-up: folders, the fresh installation, the start checks and the formats.
#include "runtime/environment.h"
#include "runtime/formats.h"
#include "runtime/hooks.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "runtime/startup.h"
#include "runtime/strings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace runtime;

namespace {
// One shown message box, as passed to the hook that init() installs.
struct Box {
    QString title, text;
};
// Every box shown since the last init(), in call order, so tests can check the count, the order
// and the text.
QList<Box> gBoxes;
// Returned by the hook once gAnswerQueue is empty; startChecks sets it to 0 for the row that must
// stop.
int gAnswer = 1;         // "&Ignorieren" and "&Ja" for the missing INI
QList<int> gAnswerQueue; // answers taken first, one per box
// Only the start of the first box text; the box goes on with more detail, such as the INI's path,
// so tests compare with startsWith.
const QString IniMissing = QStringLiteral("INI-File nicht gefunden. Programm wird beendet.");

// Lists every entry below dir as a relative path, with hidden entries but without "." and "..". A
// subfolder is followed by its contents joined with "/", e.g. "op" then "op/notiz.txt". Tests use
// the list to show that nothing was made.
QStringList entriesBelow(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    for (const QString &e : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        out << e;
        // Only folders are descended into; a file contributes its own name alone.
        if (QFileInfo(d.filePath(e)).isDir())
            for (const QString &sub : entriesBelow(d.filePath(e)))
                out << e + u'/' + sub;
    }
    return out;
}

// Reads the whole file as Latin-1. A file that cannot be opened gives an empty string, so the
// contains() checks fail instead of the test stopping.
QString iniText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The test re-runs itself as a child process to check the single-instance rule.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each box text goes to stdout behind "BOX:" and is answered with 1. Flushing lets the parent
    // read the text even while the child keeps running.
    SetMessageBoxHook([](const QString &, const QString &text, const QStringList &) {
        fprintf(stdout, "BOX:%s\n", text.toUtf8().constData());
        fflush(stdout);
        return 1;
    });
    // The options come from the environment that singleInstance's child lambda sets up.
    StartupOptions o;
    o.programFilePath = qEnvironmentVariable("VRT_CHILD_PROGRAM");
    o.workingDir = qEnvironmentVariable("VRT_CHILD_WORKDIR");
    // Only the third child gets a parameter, "TEST"; singleInstance expects that child to run
    // while the first one is still running.
    if (qEnvironmentVariableIsSet("VRT_CHILD_ARG"))
        o.arguments << qEnvironmentVariable("VRT_CHILD_ARG");
    // Exit code 3 is what singleInstance expects from the refused second child.
    if (!Startup(o))
        return 3;
    // The marker the parent waits for before treating the instance as running.
    fprintf(stdout, "RUNNING\n");
    fflush(stdout);
    // Hold the instance until told to end.
    char c;
    // Blocks until the parent writes a byte or closes stdin. At end of input the child returns 0
    // without calling Shutdown.
    if (fread(&c, 1, 1, stdin) != 1)
        return 0;
    Shutdown();
    return 0;
}
} // namespace

// All tests share one temporary folder, removed with the object, and each test works in a
// subfolder of its own.
class TstStartup : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

    // Without a program argument the program file is tmp/bin/vrtstart, which need not exist;
    // freshInstallation expects the ProgramName "VRTSTART" from it.
    StartupOptions options(const QString &work, const QString &program = QString())
    {
        StartupOptions o;
        o.workingDir = work;
        o.programFilePath = program.isEmpty() ? tmp.path() + QStringLiteral("/bin/vrtstart") : program;
        return o;
    }

private slots:
    // Runs before each test. It resets the recorded boxes and answers, releases the program INI,
    // and restores the boolean words and the decimal comma, so settings from an earlier test, such
    // as German booleans or the decimal point, do not leak into the next.
    void init()
    {
        gBoxes.clear();
        gAnswer = 1;
        gAnswerQueue.clear();
        SetMessageBoxHook([](const QString &title, const QString &text, const QStringList &) {
            gBoxes.append({title, text});
            return gAnswerQueue.isEmpty() ? gAnswer : gAnswerQueue.takeFirst();
        });
        ReleaseProgramIni();
        boolWords() = BoolWords{};
        SetDecimalSeparator(u',');
    }
    // Runs after each test so that the next Startup in this process starts anew.
    void cleanup() { Shutdown(); }

    // An empty working folder is a fresh installation: both boxes are answered with 1, so start-up
    // carries on past the missing INI and makes the folders and a default INI.
    void freshInstallation()
    {
        const QString base = tmp.path() + QStringLiteral("/fresh/Prog/VRT");
        QDir().mkpath(base);
        QVERIFY(Startup(options(base)));
        QCOMPARE(gBoxes.size(), 2); // the missing INI, then the question before anything is made
        QVERIFY(gBoxes.first().text.startsWith(IniMissing));

        const Environment &e = env();
        // The paths follow from the working folder. With base tmp/fresh/Prog/VRT, AppPath is base
        // itself, VUVUROPath is its parent tmp/fresh/Prog, and CommonAppPath is that parent plus
        // "Gemeinsame Dateien" and the ProgramName.
        QCOMPARE(e.ProgramName, QStringLiteral("VRTSTART"));
        QCOMPARE(e.AppPath, base);
        QCOMPARE(e.VUVUROPath, tmp.path() + QStringLiteral("/fresh/Prog"));
        QCOMPARE(e.Configpath, base + QStringLiteral("/Config"));
        QCOMPARE(e.CommonAppPath,
                 tmp.path() + QStringLiteral("/fresh/Prog/Gemeinsame Dateien/VRTSTART"));
        // Only the first 15 characters and the ending are fixed, so the build number between them
        // may change without breaking the test.
        QCOMPARE(e.Produkinfo.left(15), QStringLiteral("VRT900 (build 3"));
        QVERIFY(e.Produkinfo.endsWith(QStringLiteral(" talvek elektronik)")));
        QVERIFY(QFileInfo(e.CommonAppPath).isDir());
        QVERIFY(QFileInfo(base + QStringLiteral("/Data")).isDir());
        QVERIFY(!ProgramIniLoaded()); // closed at the end of start-up

        const QString ini = iniText(e.ProgramIniFile);
        // Each expected line must be followed by CR LF. The INI is written with those line ends,
        // and the check keeps a line from matching the start of a longer value, e.g.
        // Hintdauer=50000.
        for (const char *line :
             {"[PATH]", "[PROGRAMM]", "[STRING_CONSTANTS]", "DebugModus=false", "COM_Logging=true",
              "Default_NKStellen=4", "CSV_Kommazeichen_Wert=44", "CSV_Dateierweiterung=csv",
              "MyDatetimeFormat=DD.MM.YYYY hh:mm:ss", "KundenProgrammHeader=_", "Projekt=_",
              "Hintdauer=5000", "Localized_Boolean=true", "Language=1031", "fail_String=fail",
              "Wahr_String=ja", "ein_String=ein", "UseExterneProgramme=false"})
            QVERIFY2(ini.contains(QLatin1String(line) + QStringLiteral("\r\n")), line);
        // A fresh Datapath is the absolute AppPath with "/Data" appended.
        QVERIFY(ini.contains(QStringLiteral("Datapath=") + base + QStringLiteral("/Data\r\n")));
        QVERIFY(!ini.contains(QStringLiteral("Version=")));
        QVERIFY(!ini.contains(QStringLiteral("OemLogo=")));
        // From now on booleans are written in German.
        QCOMPARE(BoolToWord(true), QStringLiteral("ja"));
    }

    // Every box in a row gets the same answer. message is the expected start of the last box, and
    // an empty message skips the text check.
    void startChecks_data()
    {
        QTest::addColumn<QString>("subdir");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("message");
        // The refusal depends on the letter case: "Desktop" is refused while "desktop" in the next
        // row starts, because both of its boxes are answered with 1.
        QTest::newRow("Desktop") << "home/Desktop/VRT" << 1 << false
                                 << "Startpfad (Desktop) nicht erlaubt";
        QTest::newRow("desktop lower case") << "home/desktop/VRT" << 1 << true << "";
        // Answering 0 to the missing-INI box ends start-up, so that box is the last one shown.
        QTest::newRow("missing INI, Abbrechen") << "abbruch/VRT" << 0 << false << IniMissing;
    }
    void startChecks()
    {
        QFETCH(QString, subdir);
        QFETCH(int, answer);
        QFETCH(bool, runs);
        QFETCH(QString, message);
        // Every row gets its own folder under the shared temporary folder, so a row never finds an
        // INI made by an earlier row.
        const QString base = tmp.path() + u'/' + subdir;
        QDir().mkpath(base);
        gAnswer = answer;
        QCOMPARE(Startup(options(base)), runs);
        if (!message.isEmpty()) {
            QVERIFY(!gBoxes.isEmpty());
            QVERIFY2(gBoxes.last().text.startsWith(message), qPrintable(gBoxes.last().text));
        }
    }

    // Outside a station folder: the message points to vrt900-station, and "&Ignorieren" makes
    // nothing before a question naming the folder has been answered with "&Ja".
    void outsideAStationFolder_data()
    {
        QTest::addColumn<QString>("subdir"); // "HOME": the folder is the home folder
        QTest::addColumn<int>("answer");     // to the question
        QTest::addColumn<bool>("runs");
        // answer goes to the second box only; the first box is always answered with 1.
        QTest::newRow("not made") << "keine/VRT" << 0 << false;
        QTest::newRow("made") << "neu/VRT" << 1 << true;
        QTest::newRow("home folder, not made") << "HOME" << 0 << false;
    }
    void outsideAStationFolder()
    {
        QFETCH(QString, subdir);
        QFETCH(int, answer);
        QFETCH(bool, runs);
        // HOME is restored straight after Startup and before the first QCOMPARE, since a failed
        // compare returns at once and would leave HOME changed for later tests.
        const QByteArray oldHome = qgetenv("HOME");
        const bool home = subdir == QStringLiteral("HOME");
        const QString base = tmp.path() + u'/' + (home ? QStringLiteral("heim/op") : subdir);
        QVERIFY(QDir().mkpath(base));
        // In the HOME row the working folder becomes the home folder, which the second box must
        // then name.
        if (home) qputenv("HOME", QFile::encodeName(base));
        // A file of the operator's own in the folder; after a refused start it must be the only
        // entry left.
        QFile own(base + QStringLiteral("/notiz.txt"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        // The missing-INI box gets 1 and the question naming the folder gets the row's answer,
        // taken in that order from the queue.
        gAnswerQueue = {1, answer};

        const bool started = Startup(options(base));
        if (home) qputenv("HOME", oldHome);
        QCOMPARE(started, runs);

        // Every row shows exactly these two boxes, whatever the answer.
        QCOMPARE(gBoxes.size(), 2);
        QVERIFY(gBoxes.at(0).text.startsWith(IniMissing));
        QVERIFY2(gBoxes.at(0).text.contains(base + QStringLiteral("/Config/TALVEK.INI fehlt")),
                 qPrintable(gBoxes.at(0).text));
        QVERIFY(gBoxes.at(0).text.contains(QStringLiteral("\"vrt900-station ORDNER\"")));
        // The folder must stand on a line of its own inside the question.
        QVERIFY2(gBoxes.at(1).text.contains(QStringLiteral("\n") + base + QStringLiteral("\n")),
                 qPrintable(gBoxes.at(1).text));
        QCOMPARE(gBoxes.at(1).text.contains(QStringLiteral("persönliche Ordner (HOME)")), home);
        if (runs) {
            QVERIFY(QFileInfo(base + QStringLiteral("/Config/TALVEK.INI")).isFile());
            QVERIFY(QFileInfo(base + QStringLiteral("/Data")).isDir());
        } else {
            // A refused start leaves nothing new in the folder, and nothing beside it in its
            // parent: the parent lists only the folder and the note inside it.
            QCOMPARE(entriesBelow(base), QStringList{QStringLiteral("notiz.txt")});
            QCOMPARE(entriesBelow(QFileInfo(base).path()),
                     QStringList({QFileInfo(base).fileName(),
                                  QFileInfo(base).fileName() + QStringLiteral("/notiz.txt")}));
        }
    }

    // With the file-system root as working folder, the folders come from the program file's
    // folder: progDir tmp/inst/bin gives AppPath tmp/inst/bin and VUVUROPath tmp/inst.
    void rootWorkingFolderUsesProgramFolder()
    {
        const QString progDir = tmp.path() + QStringLiteral("/inst/bin");
        QDir().mkpath(progDir);
        QVERIFY(Startup(options(QStringLiteral("/"), progDir + QStringLiteral("/vrtstart"))));
        QCOMPARE(env().AppPath, progDir);
        QCOMPARE(env().VUVUROPath, tmp.path() + QStringLiteral("/inst"));
    }

    // An existing INI naming 46 makes start-up switch from the comma set in init() to the point,
    // and no box is shown because the INI is found.
    void decimalSeparatorFromIni()
    {
        const QString base = tmp.path() + QStringLiteral("/punkt/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        QFile f(base + QStringLiteral("/Config/TALVEK.INI"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Programm]\r\nCSV_Kommazeichen_Wert=46\r\n[Werte]\r\nA=1,5\r\nB=2.5\r\n");
        f.close();
        QVERIFY(Startup(options(base)));
        QVERIFY(gBoxes.isEmpty());
        QCOMPARE(DecimalSeparator(), QChar(u'.'));
        QCOMPARE(FloatToStrDec(1.25, 2), QStringLiteral("1.25"));
        // Values in the INI are read with either separator: "1,5" gives 1.5 and "2.5" gives 2.5.
        QCOMPARE(ParamReadFloat(QStringLiteral("Werte"), QStringLiteral("A"), 0), 1.5);
        QCOMPARE(ParamReadFloat(QStringLiteral("Werte"), QStringLiteral("B"), 0), 2.5);
    }

    // The CSV's list separator by what the INI names, on a station whose region writes a
    // decimal point (the test runs under LANG=C.UTF-8): where the fallback would equal the
    // decimal separator it becomes ";"; whatever the INI names itself is kept.
    void listSeparator_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<QChar>("list");
        // With no keys the decimal separator stays ","; the list separator would equal it, so it
        // becomes ";".
        QTest::newRow("default INI") << QByteArray() << QChar(u',') << QChar(u';');
        QTest::newRow("decimal comma named")
            << QByteArray("CSV_Kommazeichen_Wert=44\r\n") << QChar(u',') << QChar(u';');
        // With a decimal point, the list separator falls back to ",", since the two then differ.
        QTest::newRow("decimal point named")
            << QByteArray("CSV_Kommazeichen_Wert=46\r\n") << QChar(u'.') << QChar(u',');
        QTest::newRow("decimal semicolon named")
            << QByteArray("CSV_Kommazeichen_Wert=59\r\n") << QChar(u';') << QChar(u',');
        // A list separator named in the INI is kept, even when it equals the decimal comma.
        QTest::newRow("list comma named")
            << QByteArray("CSV_Trennzeichen_Wert=44\r\n") << QChar(u',') << QChar(u',');
        QTest::newRow("both comma named")
            << QByteArray("CSV_Kommazeichen_Wert=44\r\nCSV_Trennzeichen_Wert=44\r\n") << QChar(u',')
            << QChar(u',');
        // The INI names characters by their code: 46 is the point and 9 the tab.
        QTest::newRow("both named, tab")
            << QByteArray("CSV_Kommazeichen_Wert=46\r\nCSV_Trennzeichen_Wert=9\r\n") << QChar(u'.')
            << QChar(u'\t');
    }
    void listSeparator()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QChar, decimal);
        QFETCH(QChar, list);
        // A precondition: the expected values hold only where the region's decimal point is ".".
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral("."));
        // The data tag gives each row its own folder, since Startup rewrites the INI there.
        const QString base = tmp.path() + QStringLiteral("/liste/") +
                             QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        QFile f(base + QStringLiteral("/Config/TALVEK.INI"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Programm]\r\n" + keys);
        f.close();
        // A value no row expects, so ListSeparator can only match if Startup set it.
        SetListSeparator(u'x');
        QVERIFY(Startup(options(base)));
        QVERIFY(gBoxes.isEmpty());
        QCOMPARE(DecimalSeparator(), decimal);
        QCOMPARE(ListSeparator(), list);
        // What the station runs with is what its INI now says.
        QVERIFY(iniText(base + QStringLiteral("/Config/TALVEK.INI"))
                    .contains(QStringLiteral("CSV_Trennzeichen_Wert=%1\r\n").arg(list.unicode())));
    }

    // An update file that cannot be removed: its notices reach the operator's hook, the log
    // entries they make wait for the log's folder (nothing in the file-system root), and a
    // folder token keeps the letter case of the rest of the value.
    void updateNoticesBeforeTheLogFolder()
    {
        const QString base = tmp.path() + QStringLiteral("/upd/VRT");
        const QString config = base + QStringLiteral("/Config");
        QDir().mkpath(config);
        QFile ini(config + QStringLiteral("/TALVEK.INI"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // $APPPATH is a folder token. The expected Datapath keeps "Messdaten" with its capital M.
        ini.write("[PATH]\r\nDatapath=$APPPATH/Messdaten\r\n");
        ini.close();
        // The update file lies beside the INI. Its key is still read after start-up (checked
        // below), even though the file itself cannot be removed.
        const QString update = config + QStringLiteral("/UPDATE.INI");
        QFile u(update);
        QVERIFY(u.open(QIODevice::WriteOnly));
        u.write("[Programm]\r\nStromLimit=77\r\n");
        u.close();
        // Undeletable: as root only the immutable attribute stops an unlink.
        const bool root = ::geteuid() == 0;
        // As root, chattr sets or clears the immutable flag on the file. Otherwise the owner loses
        // write permission on the Config folder, which is needed to unlink a file in it. The
        // lambda returns whether the change succeeded.
        auto undeletable = [&](bool on) {
            if (root)
                return QProcess::execute(QStringLiteral("chattr"),
                                         {on ? QStringLiteral("+i") : QStringLiteral("-i"), update}) == 0;
            return QFile::setPermissions(config, on ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                    : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        };
        if (!undeletable(true))
            QSKIP("cannot make a file undeletable here");
        // The guard also runs when a QVERIFY returns early, so the temporary folder can still be
        // removed at the end.
        auto restore = qScopeGuard([&] { undeletable(false); });

        QStringList notices;
        // The hook records each notice and logs it the way the notice dialog would, so log entries
        // are made before any log folder is known.
        SetNoticeHook([&](const QString &t) {
            notices << t;
            LogWrite(QStringLiteral("DLG"), t); // as the notice dialog logs itself
        });
        auto unhook = qScopeGuard([] { SetNoticeHook({}); });
        // Closing the log and clearing the environment means start-up begins with no known folder,
        // so the entries have to wait.
        CloseLog();
        env() = Environment{}; // a first start: no folder known yet
        const QString day = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
        const QString rootLog = QStringLiteral("/VRTSTART_") + day + QStringLiteral(".Log");
        const QString rootSnap = QStringLiteral("/VRTSTART_Talvek_") + day + QStringLiteral(".ini");
        // Whether the root files existed beforehand is recorded, so only files made by this run
        // count against it, and only those are removed.
        const bool rootLogBefore = QFileInfo::exists(rootLog), rootSnapBefore = QFileInfo::exists(rootSnap);

        QVERIFY(Startup(options(base)));
        undeletable(false);
        // Three notices reach the hook; only the text of the first one is checked.
        QCOMPARE(notices.size(), 3);
        QVERIFY2(notices[0].startsWith(update + QStringLiteral("<BR>konnte nicht gelöscht werden")),
                 qPrintable(notices[0]));
        QCOMPARE(ParamReadInteger(QStringLiteral("Programm"), QStringLiteral("StromLimit"), 0), 77);
        QCOMPARE(env().Datapath, base + QStringLiteral("/Messdaten"));
        QVERIFY(QFileInfo(base + QStringLiteral("/Messdaten")).isDir());

        const bool rootLogNow = QFileInfo::exists(rootLog), rootSnapNow = QFileInfo::exists(rootSnap);
        // Stray root files are removed before the compares, because a failing compare returns at
        // once.
        if (!rootLogBefore && rootLogNow)
            QFile::remove(rootLog);
        if (!rootSnapBefore && rootSnapNow)
            QFile::remove(rootSnap);
        QCOMPARE(rootLogNow, rootLogBefore);
        QCOMPARE(rootSnapNow, rootSnapBefore);

        // Flushing writes the entries that were held back; the log now lives in CommonAppPath.
        LogFlush();
        const QString log = env().CommonAppPath + QStringLiteral("/VRTSTART_") + day + QStringLiteral(".Log");
        QCOMPARE(CurrentLogFileName(), log);
        const QString text = iniText(log);
        // The notice's DLG entry, with its field padded to a fixed width, must name the update
        // file, which shows the held entry reached the file.
        QVERIFY2(text.contains(QStringLiteral(";DLG       ;") + update), qPrintable(text));
        QVERIFY(QFileInfo::exists(env().CommonAppPath + QStringLiteral("/VRTSTART_Talvek_") + day +
                                  QStringLiteral(".ini")));
        // The log is closed so that later tests do not write into it.
        CloseLog();
    }

    void singleInstance()
    {
        // Children are started from this same test binary. They share one program path and one
        // working folder, and only the parameter differs between them.
        const QString base = tmp.path() + QStringLiteral("/single/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        // An empty INI is enough: the missing-INI box is not shown, so a child's only box is the
        // one refusing a second instance.
        QFile(base + QStringLiteral("/Config/TALVEK.INI")).open(QIODevice::WriteOnly);
        // VRT_STARTUP_CHILD makes main run childMain. TMPDIR points every child at the same
        // temporary folder inside tmp.
        auto child = [&](const QString &arg) {
            // The process is parented to the test object, which deletes it.
            auto *p = new QProcess(this);
            QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
            pe.insert(QStringLiteral("VRT_STARTUP_CHILD"), QStringLiteral("1"));
            pe.insert(QStringLiteral("VRT_CHILD_PROGRAM"), tmp.path() + QStringLiteral("/bin/vrtsingle"));
            pe.insert(QStringLiteral("VRT_CHILD_WORKDIR"), base);
            pe.insert(QStringLiteral("TMPDIR"), tmp.path());
            if (!arg.isEmpty())
                pe.insert(QStringLiteral("VRT_CHILD_ARG"), arg);
            p->setProcessEnvironment(pe);
            p->start(QCoreApplication::applicationFilePath(), {});
            return p;
        };
        // Output is collected, since the wait macros evaluate their condition more than once.
        QHash<QProcess *, QByteArray> out;
        // Waits up to 20 s for the RUNNING line or for the child's end.
        auto runs = [&](QProcess *p) {
            (void)QTest::qWaitFor(
                [&] {
                    // Each evaluation appends any new output to the buffer before searching it, so
                    // no output is lost between evaluations.
                    return (out[p] += p->readAllStandardOutput()).contains("RUNNING") ||
                           p->state() == QProcess::NotRunning;
                },
                20000);
            // True only if RUNNING was printed and the child is still running; a child that
            // printed it and then ended counts as failed.
            return out[p].contains("RUNNING") && p->state() == QProcess::Running;
        };
        QProcess *first = child(QString());
        QVERIFY(runs(first));

        // A second start without parameters while the first one runs must end with exit code 3 and
        // the box text on its output.
        QProcess *second = child(QString());
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 3);
        QVERIFY(second->readAllStandardOutput().contains(
            "BOX:VRTSINGLE l\xc3\xa4uft bereits auf diesem Rechner"));

        // A start with a parameter runs while the first instance still holds.
        QProcess *third = child(QStringLiteral("TEST"));
        QVERIFY(runs(third));

        // The byte lets childMain call Shutdown, and it must then exit with 0.
        for (QProcess *p : {first, third}) {
            p->write("x");
            p->closeWriteChannel();
            QVERIFY(p->waitForFinished(10000));
            QCOMPARE(p->exitCode(), 0);
        }
        // After the owner has ended, a new start without parameters runs again.
        QProcess *fourth = child(QString());
        QVERIFY(runs(fourth));
        fourth->kill(); // a killed owner leaves a stale lock behind ...
        QVERIFY(fourth->waitForFinished(10000));
        QProcess *fifth = child(QString()); // ... which the next start takes over
        QVERIFY(runs(fifth));
        // Closing stdin without a byte ends the child through end of input, without Shutdown; its
        // exit code is not checked.
        fifth->closeWriteChannel();
        QVERIFY(fifth->waitForFinished(10000));
    }
};

// The same binary serves as test runner and as child process; VRT_STARTUP_CHILD, which the child
// lambda sets, decides which role it plays.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VRT_STARTUP_CHILD"))
        return childMain(argc, argv);
    // The application object comes first, because QProcess and QTest::qWaitFor rely on its event
    // processing.
    QCoreApplication app(argc, argv);
    TstStartup t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_startup.moc"
