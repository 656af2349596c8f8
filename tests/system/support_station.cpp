/*
 * Sets up and drives a station for system tests. start brings up the simulator first, writes the
 * program INI into the station folder with the simulator's ports and the caller's extra lines,
 * then launches vrt900 with its own environment; with a program user it first hands the files to
 * that user and runs the program through setpriv. The simulator's events are appended to events_
 * on each call to events, and received, rxCount and waitForRx all read through it. The free
 * helpers read /proc for child processes and their end, and script series, stores and knob turns
 * through the simulator's control channel.
 */
#include "support_station.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <ctime>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace systest
{

Station::Station(quint64 seed) : sim_(seed) {}

Station::~Station()
{
    // The program is killed, not asked to end, and given up to 5 s before the simulator is
    // stopped.
    if (program_.state() != QProcess::NotRunning) {
        program_.kill();
        program_.waitForFinished(5000);
    }
    sim_.stop();
}

bool Station::start(const QStringList &extraIni)
{
    // The simulator must run before anything else here, since its paths and ready line feed the
    // INI.
    if (!sim_.start()) return false;
    QDir().mkpath(stationDir() + QStringLiteral("/Config"));
    const QString device = devicePort_.isEmpty() ? sim_.devicePath() : devicePort_;
    const QString panel = panelPort_.isEmpty() ? sim_.panelPath() : panelPort_;
    QStringList ini{QStringLiteral("[Messgeraet]"), QStringLiteral("Port=") + device,
                    QStringLiteral("[Bedienpanel]"), QStringLiteral("Port=") + panel,
                    // A two-core test machine must not lose a core to a busy-waiting thread.
                    QStringLiteral("[Threads]"), QStringLiteral("Sleep_or_Waitmues=0"),
                    QStringLiteral("ProgPriority=3")};
    ini += extraIni;
    // A handler section gets the simulator's I/O module as its module.
    const QString io = sim_.readyLine().section(QStringLiteral("iomodule="), 1).section(u' ', 0, 0);
    // Only a line that is exactly "[Handler]" counts, and only the first such section is filled.
    const qsizetype handler = ini.indexOf(QStringLiteral("[Handler]"));
    if (handler >= 0 && !io.isEmpty()) {
        // Inserted directly after the header, so these lines come before any the caller wrote in
        // that section.
        ini.insert(handler + 1, QStringLiteral("Adresse=") + io.section(u':', 0, 0));
        ini.insert(handler + 2, QStringLiteral("Port=") + io.section(u':', 1));
    }
    // A scanner section without a port gets the simulator's scanner line.
    if (const qsizetype scanner = ini.indexOf(QStringLiteral("[Scanner]")); scanner >= 0) {
        bool port = false;
        // Scans the section's lines up to the next header or the end.
        for (qsizetype i = scanner + 1; i < ini.size() && !ini[i].startsWith(u'['); ++i)
            port = port || ini[i].startsWith(QStringLiteral("Port="));
        if (!port) ini.insert(scanner + 1, QStringLiteral("Port=") + sim_.scannerPath());
    }
    QFile f(iniPath());
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Lines joined with CR LF plus one after the last; characters outside Latin-1 are written as
    // '?'.
    f.write(ini.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    f.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VRT900_SIM_DIR"), sim_.runDir());
    env.insert(QStringLiteral("TMPDIR"), dir_.path()); // its own instance lock
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Applied after the defaults, so setProgramEnvironment can override them, as startOn does with
    // QT_QPA_PLATFORM.
    for (auto it = env_.cbegin(); it != env_.cend(); ++it)
        env.insert(it.key(), it.value());
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(stationDir());
    // With keepStderr_ stdout goes to the test's output and stderr stays readable in program_;
    // otherwise stderr is passed on and stdout stays in program_.
    program_.setProcessChannelMode(keepStderr_ ? QProcess::ForwardedOutputChannel
                                               : QProcess::ForwardedErrorChannel);
    // The environment variable VRT_BIN_DIR, when set, replaces the build-time path.
    const QString vrt900 = qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
                           QStringLiteral("/src/app/vrt900");
    QString program = vrt900;
    QStringList args;
    if (!user_.isEmpty()) {
        // If the hand-over fails nothing is started; the simulator keeps running until the
        // destructor.
        if (!handOver()) return false;
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("USER"), user_);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // Set again because env changed after the earlier setProcessEnvironment.
        program_.setProcessEnvironment(env);
        program = QStringLiteral("setpriv");
        args = {QStringLiteral("--reuid=") + user_, QStringLiteral("--regid=") + user_,
                QStringLiteral("--init-groups"), QStringLiteral("--"), vrt900};
    }
    // Taken just before the start, in the simulator's event clock, so events can be compared with
    // it.
    programStartNs_ = MonotonicNs();
    program_.start(program, args);
    return program_.waitForStarted(10000);
}

bool Station::startOn(const QString &display, const QStringList &extraIni)
{
    setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    setProgramEnvironment(QStringLiteral("DISPLAY"), display);
    // The start counts as done once the unit has received its first "A".
    return start(extraIni) && waitForRx(QStringLiteral("A"), 1, 15000);
}

bool Station::restartProgram(const QStringList &arguments)
{
    // Starts from the previous start's environment, so HOME and USER for a program user stay, then
    // adds env_ as it is now.
    QProcessEnvironment env = program_.processEnvironment();
    for (auto it = env_.cbegin(); it != env_.cend(); ++it)
        env.insert(it.key(), it.value());
    program_.setProcessEnvironment(env);
    programStartNs_ = MonotonicNs();
    // The same program and its previous arguments with `arguments` appended, so arguments from
    // earlier restarts stay in the list.
    program_.start(program_.program(), program_.arguments() + arguments);
    return program_.waitForStarted(10000);
}

bool Station::handOver()
{
    const passwd *pw = ::getpwnam(user_.toLocal8Bit().constData());
    // An unknown user fails the start.
    if (!pw) return false;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    // The station folder, its log folder and the instance lock's folder become the user's.
    QStringList paths{dir_.path()};
    // Every entry below the temporary folder, hidden ones and subfolders included.
    QDirIterator it(dir_.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // lchown changes a symbolic link itself, not its target; the first failure ends the hand-over.
    for (const QString &p : paths)
        if (::lchown(QFile::encodeName(p).constData(), uid, gid) != 0) return false;
    // The simulator's folders may be entered, its scope block and panel line used.
    const QString simDir = QFileInfo(sim_.runDir()).path();
    for (const QString &d : {simDir, sim_.runDir()})
        if (::chmod(QFile::encodeName(d).constData(), 0755) != 0) return false;
    if (::chmod(QFile::encodeName(sim_.runDir() + QStringLiteral("/scope.shm")).constData(),
                0666) != 0)
        return false;
    return ::chown(QFile::encodeName(sim_.panelPath()).constData(), uid, gid) == 0;
}

QStringList Station::logLines() const
{
    QStringList out;
    // Searches the whole temporary folder (the station folder's parent) recursively, so log files
    // outside the station folder are read too.
    QDirIterator it(QFileInfo(stationDir()).path(), {QStringLiteral("*.Log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty()) out << QString::fromLatin1(line).trimmed();
    }
    return out;
}

bool Station::logHas(const QString &text) const
{
    for (const QString &line : logLines())
        if (line.contains(text)) return true;
    return false;
}

qint64 MonotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example 2 s and 5 ns give 2000000005.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace
{
// The fields of /proc/PID/stat after the command name: state, ppid, ...
QStringList statFields(qint64 pid, QString *name = nullptr)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromLatin1(f.readAll());
    // The last ')' is used because the command name in parentheses may itself hold ')' or spaces;
    // close + 2 skips ") ".
    const qsizetype open = text.indexOf(u'('), close = text.lastIndexOf(u')');
    if (open < 0 || close < open) return {};
    if (name) *name = text.mid(open + 1, close - open - 1);
    // Field 0 is the state, field 1 the parent pid.
    return text.mid(close + 2).split(u' ');
}
} // namespace

qint64 ChildPid(qint64 parent, const QString &name)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Non-numeric entries of /proc are not processes.
        if (!ok) continue;
        QString n;
        const QStringList f = statFields(pid, &n);
        // The kernel keeps 15 characters of the name.
        if (f.size() > 1 && f.at(1).toLongLong() == parent && n == name.left(15)) return pid;
    }
    return 0;
}

bool ProcessEnded(qint64 pid)
{
    const QStringList f = statFields(pid);
    // A missing stat file counts as ended, as do states Z (zombie) and X (dead).
    return f.isEmpty() || f.at(0) == QStringLiteral("Z") || f.at(0) == QStringLiteral("X");
}

bool Station::stopProgram(int timeoutMs)
{
    // False when the program has not ended within timeoutMs; it is then still running.
    if (program_.state() == QProcess::NotRunning) return true;
    ::kill(program_.processId(), SIGTERM);
    return program_.waitForFinished(timeoutMs);
}

QString Station::iniValue(const QString &section, const QString &key) const
{
    QFile f(iniPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    bool inSection = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(u'['))
            inSection = line.mid(1, line.size() - 2).compare(section, Qt::CaseInsensitive) == 0;
        else if (inSection && line.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1);
    }
    return {};
}

const QJsonArray &Station::events()
{
    // The simulator's new events are appended, so earlier ones stay.
    for (const QJsonValue &v : sim_.events())
        events_.append(v);
    return events_;
}

QStringList Station::received()
{
    QStringList out;
    // Only events of kind "rx" are commands the unit received.
    for (const QJsonValue &v : events())
        if (v.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("rx"))
            out << v.toObject().value(QStringLiteral("text")).toString();
    return out;
}

int Station::rxCount(const QString &text)
{
    return int(received().count(text));
}

bool Station::waitForRx(const QString &text, int count, int timeoutMs)
{
    // qWaitFor keeps the event loop running between polls; each poll collects the simulator's
    // events again.
    return QTest::qWaitFor([&] { return rxCount(text) >= count; }, timeoutMs);
}

QStringList StoreByPanelKey()
{
    return {QStringLiteral("[Programm]"), QStringLiteral("FTastenbelegung=3"),
            QStringLiteral("Titeleingeben=false")};
}

QStringList StationIni(const Station &st, const QString &testName, const QStringList &more)
{
    return StoreByPanelKey() +
           QStringList{QStringLiteral("LetzterVersuchsPfad=") + st.dataDir() + u'/' + testName,
                       QStringLiteral("LetzteVersuchsNr=7")} +
           more;
}

QStringList FilesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

bool RunSeries(Station &st, const QByteArray &model, QString &why, int timeoutMs)
{
    const QByteArray dut = "dut 1+ " + model;
    if (st.sim().control(dut) != "ok") {
        why = QString::fromLatin1(dut) + QStringLiteral(" refused");
        return false;
    }
    if (st.sim().control("operator demo") != "ok") {
        why = QStringLiteral("operator demo refused");
        return false;
    }
    QString demo;
    const bool ended = QTest::qWaitFor(
        [&] {
            demo = st.sim().status().value(QStringLiteral("demo")).toString();
            // A state starting with "failed" ends the wait early, reported below as the reason.
            return demo == QStringLiteral("done") || demo.startsWith(QStringLiteral("failed"));
        },
        timeoutMs);
    if (!ended || demo != QStringLiteral("done")) {
        why = QStringLiteral("demo: ") + demo;
        return false;
    }
    const bool reset = QTest::qWaitFor(
        [&] {
            const QStringList rx = st.received();
            const qsizetype x = rx.lastIndexOf(QStringLiteral("X"));
            // The first "S0" at or after the last "X"; finding one means the unit was set back to
            // zero after the limit stop.
            return x >= 0 && rx.indexOf(QStringLiteral("S0"), x) > x;
        },
        10000);
    // why is set only for this failure; on success it is left as it was.
    if (!reset) why = QStringLiteral("no \"S0\" after the limit stop");
    return reset;
}

QString StoreSeries(Station &st, const QString &suffix)
{
    const QString pattern = QStringLiteral("*") + suffix;
    // Taken before F is pressed, so only a file that appears afterwards counts.
    const QStringList before = FilesIn(st.dataDir(), pattern);
    if (st.sim().control("panel F") != "ok") return {};
    QString added;
    (void)QTest::qWaitFor(
        [&] {
            for (const QString &f : FilesIn(st.dataDir(), pattern))
                if (!before.contains(f)) added = f;
            return !added.isEmpty();
        },
        15000);
    return added.isEmpty() ? QString() : st.dataDir() + u'/' + added;
}

bool TurnKnob(Station &st, const char *step)
{
    auto knobs = [&] {
        // BR1 and BR2 together, whichever the panel sends for the turn.
        return st.rxCount(QStringLiteral("BR2")) + st.rxCount(QStringLiteral("BR1"));
    };
    const int before = knobs();
    // The control answer is not checked; only the new command decides.
    st.sim().control(QByteArray("panel C") + step);
    return QTest::qWaitFor([&] { return knobs() > before; }, 10000);
}

QStringList ReceivedUpToKnob(Station &st, qsizetype before)
{
    // A marker string instead of commands tells the caller which turn went unanswered.
    if (!TurnKnob(st, "+1")) return {QStringLiteral("<no knob command>")};
    // Taken between the two turns, so it includes the first turn's knob command and nothing after
    // it.
    const QStringList rx = st.received().mid(before);
    if (!TurnKnob(st, "-1")) return {QStringLiteral("<no knob command back>")};
    return rx;
}

QString IdTaken(const QString &id, const char *way)
{
    return QStringLiteral("Prüfling-ID: ") + id + QStringLiteral(" (") + QLatin1String(way) + u')';
}

bool StartSeries(Station &st)
{
    return st.sim().control("dut 1+ varistor uref=1500 iref=1e-3 alpha=10") == "ok" &&
           st.sim().control("operator demo") == "ok";
}

bool SeriesDone(Station &st)
{
    // The scripted operator's state is read first; without "done" the received commands are not
    // read.
    if (st.sim().status().value(QStringLiteral("demo")).toString() != QStringLiteral("done"))
        return false;
    const QStringList rx = st.received();
    const qsizetype x = rx.lastIndexOf(QStringLiteral("X"));
    return x >= 0 && rx.indexOf(QStringLiteral("S0"), x) > x;
}

} // namespace systest
