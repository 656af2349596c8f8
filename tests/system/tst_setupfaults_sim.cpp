// A station whose set-up is wrong, on a real desktop: the program says each fault once, in its
// message window and with one log line, naming the port or the file, and says it again only
// when the cause has changed. Outside a station folder it points to vrt900-station and makes
// nothing unless the operator agrees.
#include "support_desktop.h"
#include "support_station.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using systest::Desktop;

// The program's answer timeout for the test unit (links::DeviceLink::AnswerTimeoutMs).
constexpr int UnitAnswerTimeoutMs = 3000;
const QString TestUser = QStringLiteral("vrt900-op");

// A serial line with nothing behind it: a pty whose master this test holds, reached through a
// link as the station's INI would name a port.
class Pty
{
public:
    ~Pty() { unplug(); }

    bool open(const QString &link)
    {
        // Not inherited by the processes started later: closing it here must pull the line.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        slave_ = QString::fromLocal8Bit(::ptsname(master_));
        link_ = link;
        return QFile::link(slave_, link_);
    }
    // As a serial device of a station: root:dialout, read and write for the group only.
    bool likeASerialDevice()
    {
        const group *g = ::getgrnam("dialout");
        return g && ::chown(QFile::encodeName(slave_).constData(), 0, g->gr_gid) == 0 &&
               ::chmod(QFile::encodeName(slave_).constData(), 0660) == 0;
    }
    // What the program has written so far, collected across calls.
    QByteArray received()
    {
        char buf[512];
        for (ssize_t n; master_ >= 0 && (n = ::read(master_, buf, sizeof buf)) > 0;)
            got_.append(buf, n);
        return got_;
    }
    bool write(const QByteArray &bytes)
    {
        return master_ >= 0 &&
               ::write(master_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Pulled: the link goes, then the line.
    void unplug()
    {
        if (!link_.isEmpty()) QFile::remove(link_);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    QString link() const { return link_; }

private:
    int master_ = -1;
    QString slave_, link_;
    QByteArray got_;
};

// The log's lines of the message window's errors.
QStringList errorLines(const systest::Station &st)
{
    QStringList out;
    for (const QString &l : st.logLines())
        if (l.contains(QStringLiteral(";ErrInfo   ;"))) out << l;
    return out;
}

bool ensureTestUser()
{
    if (::getpwnam(TestUser.toLocal8Bit().constData())) return true;
    return QProcess::execute(QStringLiteral("useradd"),
                             {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                              QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                              TestUser}) == 0;
}

} // namespace

class TstSetupFaultsSim : public QObject
{
    Q_OBJECT

    Desktop desk;

    void onDesktop(systest::Station &st)
    {
        st.setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        st.setProgramEnvironment(QStringLiteral("DISPLAY"), desk.display());
    }

    // The message window of the program, shown, telling all of `parts`; empty if it does not
    // come within the time.
    QString messageWindow(qint64 pid, const QStringList &parts, int timeoutMs = 20000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &w : desk.visibleWindows(pid, QStringLiteral("^Meldung$"))) {
                    const QString text = desk.iconName(w);
                    if (std::all_of(parts.cbegin(), parts.cend(),
                                    [&](const QString &p) { return text.contains(p); })) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // For a failure's report: the program's shown windows, their names and icon names.
    QString shownWindows(qint64 pid)
    {
        QStringList out;
        for (const QString &w : desk.visibleWindows(pid, QStringLiteral(".*")))
            out << w + QStringLiteral(" \"") + desk.windowName(w) + QStringLiteral("\" \"") +
                       desk.iconName(w) + u'"';
        return out.join(u'\n');
    }

    bool messageShown(qint64 pid)
    {
        return !desk.visibleWindows(pid, QStringLiteral("^Meldung$")).isEmpty();
    }

    // The operator clicks the message away (a click on the window hides it at once).
    bool clickAway(qint64 pid, const QString &window)
    {
        systest::RunTool(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                          QStringLiteral("370"), QStringLiteral("100"), QStringLiteral("click"),
                          QStringLiteral("1")},
                         desk.display());
        return QTest::qWaitFor([&] { return !messageShown(pid); }, 10000);
    }

    // Panel lines that are handled strictly after everything the program had to do before
    // them: the current limit stored in the INI is the proof that they were.
    bool panelBarrier(systest::Station &st, int limit)
    {
        st.sim().control("panel A+1");
        return QTest::qWaitFor(
            [&] {
                return st.iniValue(QStringLiteral("Programm"), QStringLiteral("StromLimit")) ==
                       QString::number(limit);
            },
            15000);
    }

private slots:
    void initTestCase() { QVERIFY(desk.start(Desktop::Activation::Given)); }
    void cleanupTestCase() { desk.stop(); }

    void faultSaidOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("device port missing") << "device missing";
        QTest::newRow("device port not permitted") << "device not permitted";
        QTest::newRow("panel port missing") << "panel missing";
        QTest::newRow("silent unit") << "silent unit";
        QTest::newRow("silent panel: not a fault") << "silent panel";
        QTest::newRow("instrument library missing") << "library missing";
        QTest::newRow("instrument library not loadable") << "library broken";
    }

    void faultSaidOnce()
    {
        QFETCH(QString, fault);
        systest::Station st;
        onDesktop(st);
        QTemporaryDir spare; // ports and libraries of the row
        Pty pty;
        QStringList parts; // what the message must say; empty: no message
        const QString nowhere = spare.filePath(QStringLiteral("ttyUSB7"));

        if (fault == QStringLiteral("device missing")) {
            st.setPorts(nowhere, {});
            parts << QStringLiteral("Prüfgerät: Port ") + nowhere +
                         QStringLiteral(" nicht vorhanden");
        } else if (fault == QStringLiteral("device not permitted")) {
            if (::geteuid() != 0) QSKIP("needs root to run the program as a normal user");
            QVERIFY(ensureTestUser());
            QVERIFY(::chmod(QFile::encodeName(spare.path()).constData(), 0755) == 0);
            QVERIFY(pty.open(spare.filePath(QStringLiteral("ttyUSB0"))));
            QVERIFY(pty.likeASerialDevice());
            st.setPorts(pty.link(), {});
            st.setProgramUser(TestUser);
            parts << QStringLiteral("Prüfgerät: keine Berechtigung für Port ") + pty.link()
                  << QStringLiteral("Benutzer %1 in die Gruppe dialout aufnehmen (adduser %1 "
                                    "dialout), danach neu anmelden")
                         .arg(TestUser);
        } else if (fault == QStringLiteral("panel missing")) {
            st.setPorts({}, nowhere);
            parts << QStringLiteral("Bedienpanel: Port ") + nowhere +
                         QStringLiteral(" nicht vorhanden");
        } else if (fault == QStringLiteral("silent unit")) {
            QVERIFY(pty.open(spare.filePath(QStringLiteral("ttyS0"))));
            st.setPorts(pty.link(), {});
            parts << QStringLiteral("Prüfgerät antwortet nicht an ") + pty.link();
        } else if (fault == QStringLiteral("silent panel")) {
            QVERIFY(pty.open(spare.filePath(QStringLiteral("ttyS1"))));
            st.setPorts({}, pty.link());
        } else if (fault == QStringLiteral("library missing")) {
            st.setProgramEnvironment(QStringLiteral("LD_LIBRARY_PATH"), spare.path());
            parts << QStringLiteral("LibTiepie konnte nicht initialisiert werden.")
                  << QStringLiteral("libtiepie.so nicht gefunden, gesucht in: ") + spare.path() +
                         QStringLiteral(", ")
                  << QStringLiteral("Grund: ");
        } else if (fault == QStringLiteral("library broken")) {
            QFile broken(spare.filePath(QStringLiteral("libtiepie.so")));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("not a library\n");
            broken.close();
            st.setProgramEnvironment(QStringLiteral("LD_LIBRARY_PATH"), spare.path());
            parts << QStringLiteral("LibTiepie konnte nicht initialisiert werden.")
                  << broken.fileName() + QStringLiteral(" nicht ladbar")
                  << QStringLiteral("Grund: ");
        }
        QVERIFY(st.start());
        const qint64 pid = st.program().processId();

        // The start-up sequence ran: the unit was asked (through the silent line, or the
        // simulator got it).
        if (fault == QStringLiteral("silent unit"))
            QTRY_VERIFY_WITH_TIMEOUT(pty.received().contains("A;"), 20000);
        else if (fault != QStringLiteral("device missing") &&
                 fault != QStringLiteral("device not permitted"))
            QVERIFY2(st.waitForRx(QStringLiteral("A"), 1, 20000),
                     "the start-up did not ask the unit");

        QString window;
        if (parts.isEmpty()) // the start-up's notice "Scope initialisiert" goes by itself
            QVERIFY(QTest::qWaitFor([&] { return !messageShown(pid); }, 10000));
        else {
            window = messageWindow(pid, parts);
            QVERIFY2(!window.isEmpty(), qPrintable(shownWindows(pid)));
        }

        // A further attempt that meets the same cause says nothing.
        if (fault == QStringLiteral("panel missing")) {
            // The panel is looked for twice a second: clicked away, the message must stay away
            // (the log drops a repeated line, so only the window shows a repetition).
            QVERIFY(clickAway(pid, window));
            QVERIFY(!QTest::qWaitFor([&] { return messageShown(pid); }, 4000));
        } else if (fault.startsWith(QStringLiteral("library"))) {
            // The unit's state report (its answer to "A", with the program active) ends only a
            // message that goes by itself: this one stays past the display time.
            QVERIFY(!QTest::qWaitFor([&] { return !messageShown(pid); }, 3000));
        } else if (fault.startsWith(QStringLiteral("device"))) {
            QVERIFY(clickAway(pid, window));
            // Knob C: the element is sent, so the port is tried again; the barrier lines after
            // it prove that the program has handled that attempt.
            st.sim().control("panel C+1");
            QVERIFY(panelBarrier(st, 81));
            QVERIFY(panelBarrier(st, 82));
            QVERIFY(!messageShown(pid));
        } else if (fault == QStringLiteral("silent unit")) {
            QVERIFY(clickAway(pid, window));
            st.sim().control("panel C+1");
            QTRY_VERIFY_WITH_TIMEOUT(pty.received().contains("BR1;"), 10000);
            // Unanswered again: past the unit's answer time the message stays away ...
            QVERIFY(
                !QTest::qWaitFor([&] { return messageShown(pid); }, UnitAnswerTimeoutMs + 2000));
            // ... while a new cause, the line pulled, is said.
            pty.unplug();
            QVERIFY(!messageWindow(pid, {QStringLiteral("Prüfgerät: Port ") + pty.link() +
                                         QStringLiteral(" nicht vorhanden")})
                         .isEmpty());
        } else if (fault == QStringLiteral("silent panel")) {
            // The panel speaks only when touched: it works, and its silence is no fault.
            QVERIFY(pty.write("C+1\r\n"));
            QVERIFY(st.waitForRx(QStringLiteral("BR1")));
            QVERIFY(
                !QTest::qWaitFor([&] { return messageShown(pid); }, UnitAnswerTimeoutMs + 2000));
        }

        QVERIFY(st.stopProgram());
        const QStringList errors = errorLines(st);
        if (parts.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
            return;
        }
        // One line, in the log's form: the message with its line breaks as blanks.
        const QStringList said = errors.filter(parts.first());
        QVERIFY2(said.size() == 1, qPrintable(errors.join(u'\n')));
        for (const QString &p : parts)
            QVERIFY2(said.first().contains(p), qPrintable(said.first()));
        const int expected = fault == QStringLiteral("silent unit") ? 2 : 1;
        QVERIFY2(errors.size() == expected, qPrintable(errors.join(u'\n')));
    }

    // The instrument library loads but finds no instrument (the USB scope unplugged or off):
    // the program ends after its shutdown message, and the cause is in the log file and on
    // stderr, with a failure status, also in a new station whose log folder was empty.
    void instrumentNotThere()
    {
        systest::Station st;
        onDesktop(st);
        // The simulator's library, looking for a simulator where none runs.
        QTemporaryDir nowhere;
        st.setProgramEnvironment(QStringLiteral("VRT900_SIM_DIR"), nowhere.path());
        st.keepProgramStderr();
        QVERIFY(st.start());
        const qint64 pid = st.program().processId();
        QVERIFY2(!messageWindow(pid, {QStringLiteral("Programm wird beendet")}).isEmpty(),
                 qPrintable(shownWindows(pid)));
        QVERIFY(st.program().waitForFinished(30000));

        const QString cause = QStringLiteral("Oszilloskop nicht gefunden: ");
        const QStringList said = errorLines(st).filter(cause);
        QVERIFY2(said.size() == 1, qPrintable(QStringLiteral("log: ") + st.logLines().join(u'\n')));
        const QStringList err =
            QString::fromLocal8Bit(st.program().readAllStandardError()).split(u'\n').filter(cause);
        QVERIFY2(err.size() == 1, qPrintable(err.join(u'\n')));
        for (const QString &line : {said.first(), err.first()}) {
            QVERIFY2(line.contains(QStringLiteral("/libtiepie.so geladen, kein Gerät gemeldet")),
                     qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("Meldung der Bibliothek: Status -8: The device "
                                                  "index is invalid")),
                     qPrintable(line));
        }
        QCOMPARE(st.program().exitStatus(), QProcess::NormalExit);
        QCOMPARE(st.program().exitCode(), 1);
    }

    // A fresh station with the library, the device port and the panel port all missing: the
    // three faults are on screen together, each whole, until the operator clicks them away;
    // the log has each once.
    void faultsTogetherStayReadable()
    {
        systest::Station st;
        onDesktop(st);
        QTemporaryDir spare;
        st.setProgramEnvironment(QStringLiteral("LD_LIBRARY_PATH"), spare.path());
        const QString device = spare.filePath(QStringLiteral("ttyUSB7"));
        const QString panel = spare.filePath(QStringLiteral("ttyUSB8"));
        st.setPorts(device, panel);
        const QStringList parts{
            QStringLiteral("LibTiepie konnte nicht initialisiert werden."),
            QStringLiteral("libtiepie.so nicht gefunden, gesucht in: ") + spare.path(),
            QStringLiteral("Grund: "),
            QStringLiteral("Prüfgerät: Port ") + device + QStringLiteral(" nicht vorhanden"),
            QStringLiteral("Bedienpanel: Port ") + panel + QStringLiteral(" nicht vorhanden")};
        QVERIFY(st.start());
        const qint64 pid = st.program().processId();
        const QString window = messageWindow(pid, parts);
        QVERIFY2(!window.isEmpty(), qPrintable(shownWindows(pid)));
        // Still all there well past the display time.
        QVERIFY(!QTest::qWaitFor([&] { return messageWindow(pid, parts, 0).isEmpty(); }, 4000));
        // Grown to hold them: three strips, none below its single height.
        const QString geometry = QString::fromLatin1(
            desk.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window}));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        QVERIFY2(m.hasMatch(), qPrintable(geometry));
        QCOMPARE(m.captured(1).toInt(), 739);
        QVERIFY2(m.captured(2).toInt() >= 3 * 171, qPrintable(geometry));
        const QString dir = qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
                            QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QString shot = dir + QStringLiteral("/setup_faults_together.png");
        int rc = -1;
        desk.run(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), shot}, &rc);
        QCOMPARE(rc, 0);
        qInfo("screen shot: %s", qPrintable(shot));
        QVERIFY(clickAway(pid, window));

        QVERIFY(st.stopProgram());
        const QStringList errors = errorLines(st);
        for (const QString &p : {parts.at(0), parts.at(3), parts.at(4)})
            QVERIFY2(errors.filter(p).size() == 1, qPrintable(errors.join(u'\n')));
    }

    // A line pulled, plugged back and pulled again: said twice, and the message goes while
    // the line works.
    void pulledBackPulled_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("who");
        QTest::newRow("device line") << "messgeraet"
                                     << "Prüfgerät";
        QTest::newRow("panel line") << "bedienpanel"
                                    << "Bedienpanel";
    }

    void pulledBackPulled()
    {
        QFETCH(QString, line);
        QFETCH(QString, who);
        systest::Station st;
        onDesktop(st);
        QVERIFY(st.start());
        const qint64 pid = st.program().processId();
        QVERIFY(st.waitForRx(QStringLiteral("A"), 1, 20000));
        QVERIFY(QTest::qWaitFor([&] { return !messageShown(pid); }, 10000)); // start-up notice
        const QString path =
            line == QStringLiteral("messgeraet") ? st.sim().devicePath() : st.sim().panelPath();
        const QString text =
            who + QStringLiteral(": Port ") + path + QStringLiteral(" nicht vorhanden");

        QCOMPARE(st.sim().control("fault unplug " + line.toUtf8() + " 600000"), QByteArray("ok"));
        QVERIFY(!messageWindow(pid, {text}).isEmpty());

        QCOMPARE(st.sim().control("fault unplug " + line.toUtf8() + " 0"), QByteArray("ok"));
        // Back: a knob's step reaches the unit (the device port opens for it; the panel is
        // found again by the program on its own, lines before that may be lost).
        auto elementSteps = [&] {
            return st.received().filter(QRegularExpression(QStringLiteral("^BR\\d+$"))).size();
        };
        const qsizetype before = elementSteps();
        QVERIFY(QTest::qWaitFor(
            [&] {
                st.sim().control("panel C+1");
                return QTest::qWaitFor([&] { return elementSteps() > before; }, 700);
            },
            15000));
        QVERIFY2(QTest::qWaitFor([&] { return !messageShown(pid); }, 10000),
                 "the message stayed after the line was back");

        QCOMPARE(st.sim().control("fault unplug " + line.toUtf8() + " 600000"), QByteArray("ok"));
        QVERIFY(!messageWindow(pid, {text}).isEmpty());

        QVERIFY(st.stopProgram());
        // Fault, the notice that it went, the fault again: one log line each, nothing else about
        // the line.
        const QString back =
            who + QStringLiteral(": Port ") + path + QStringLiteral(" wieder bereit");
        QStringList told;
        for (const QString &l : st.logLines())
            if (l.contains(path)) told << l.section(u';', 1);
        const QString fault = QStringLiteral("ErrInfo   ;") + text;
        QVERIFY2(told.size() == 3 && told.at(0).startsWith(fault) &&
                     told.at(1) == QStringLiteral("Info      ;") + back &&
                     told.at(2).startsWith(fault),
                 qPrintable(told.join(u'\n')));
    }

    // Started where no station is: the message points to vrt900-station; "Ignorieren" asks
    // before making anything, naming the folder, and "Nein" leaves the folder as it was.
    void outsideAStationFolder()
    {
        QTemporaryDir tmp;
        const QString home = tmp.filePath(QStringLiteral("home/op"));
        QVERIFY(QDir().mkpath(home));
        QFile own(home + QStringLiteral("/notiz.txt"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), desk.display());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("TMPDIR"), tmp.path()); // the instance lock
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        p.start(qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
                QStringLiteral("/src/app/vrt900"));
        QVERIFY(p.waitForStarted(10000));
        QString err;
        auto said = [&](const QString &text) {
            return QTest::qWaitFor(
                [&] {
                    err += QString::fromLocal8Bit(p.readAllStandardError());
                    return err.contains(text);
                },
                20000);
        };
        auto answer = [&](const QString &key) {
            QString box;
            if (!QTest::qWaitFor(
                    [&] {
                        box =
                            desk.visibleWindows(p.processId(), QStringLiteral("^VRT900$")).value(0);
                        return !box.isEmpty();
                    },
                    20000))
                return false;
            desk.activate(box);
            desk.key(key);
            return true;
        };

        QVERIFY2(said(QStringLiteral("INI-File nicht gefunden. Programm wird beendet.")),
                 qPrintable(err));
        QVERIFY2(said(home + QStringLiteral("/Config/TALVEK.INI fehlt")), qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("\"vrt900-station ORDNER\"")));
        QVERIFY(answer(QStringLiteral("i"))); // Ignorieren
        QVERIFY2(said(QStringLiteral("Den Ordner\n") + home +
                      QStringLiteral("\nzum Stationsordner machen?")),
                 qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("persönliche Ordner (HOME)")));
        QVERIFY(answer(QStringLiteral("n"))); // Nein

        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("notiz.txt")});
        QCOMPARE(QDir(tmp.filePath(QStringLiteral("home")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("op")});
    }
};

QTEST_GUILESS_MAIN(TstSetupFaultsSim)
#include "tst_setupfaults_sim.moc"
