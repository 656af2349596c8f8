// A station for system tests: vrt900-sim with its run folder, a station folder with a program
// INI that names the simulator's ports, and vrt900 started there as a separate process.
#pragma once

#include "support_sim.h"

#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

namespace systest
{

class Station
{
public:
    explicit Station(quint64 seed = 1);
    ~Station();

    // Environment of the program beyond the defaults (for example a real display).
    void setProgramEnvironment(const QString &name, const QString &value)
    {
        env_.insert(name, value);
    }
    // Ports in the program INI instead of the simulator's (an empty name keeps the simulator's).
    void setPorts(const QString &device, const QString &panel)
    {
        devicePort_ = device;
        panelPort_ = panel;
    }
    // Runs the program as this (normal) user: the station, its temporary folder, the
    // simulator's panel line and scope block are handed to the user first; the device line
    // and any port set with setPorts are left as they are.
    void setProgramUser(const QString &user) { user_ = user; }
    // The program's stderr kept for program().readAllStandardError() instead of passed on
    // (before start).
    void keepProgramStderr() { keepStderr_ = true; }
    // Starts the simulator and then the program with the given extra INI lines (CR LF added).
    // A section "[Handler]" among them gets the simulator's I/O module (Adresse, Port), a
    // section "[Scanner]" without a Port line the simulator's scanner line.
    bool start(const QStringList &extraIni = {});
    // start() with the program on the X server `display` (a real desktop, not offscreen), until
    // its start-up has reached the unit ("A").
    bool startOn(const QString &display, const QStringList &extraIni = {});
    // CLOCK_MONOTONIC (the simulator's event clock) in ns just before the program was started.
    qint64 programStartNs() const { return programStartNs_; }
    // Ends the program as the operator's close command does (SIGTERM is routed there).
    bool stopProgram(int timeoutMs = 20000);
    // Starts the program again in the same station, as before (after it ended or was killed),
    // with `arguments` added and the environment set with setProgramEnvironment since.
    bool restartProgram(const QStringList &arguments = {});

    simtest::SimProcess &sim() { return sim_; }
    QProcess &program() { return program_; }
    QString stationDir() const { return dir_.path() + QStringLiteral("/VRT"); }
    QString dataDir() const { return stationDir() + QStringLiteral("/Data"); }
    QString iniPath() const { return stationDir() + QStringLiteral("/Config/TALVEK.INI"); }
    // The value of a key in the program INI as the file holds it now (empty if missing).
    QString iniValue(const QString &section, const QString &key) const;

    // Events of the simulator since the start, collected across calls.
    const QJsonArray &events();
    // Waits until the simulator has received the command `text` (without ";") at least
    // `count` times; the collected events are kept.
    bool waitForRx(const QString &text, int count = 1, int timeoutMs = 10000);
    int rxCount(const QString &text);
    // The commands received, in order.
    QStringList received();
    // Lines of the program's log files (the log reaches its file at the latest at the end).
    QStringList logLines() const;
    // A line of the log contains `text`.
    bool logHas(const QString &text) const;

private:
    bool handOver();

    simtest::SimProcess sim_;
    QTemporaryDir dir_;
    QProcess program_;
    QJsonArray events_;
    QHash<QString, QString> env_;
    QString devicePort_, panelPort_, user_;
    qint64 programStartNs_ = 0;
    bool keepStderr_ = false;
};

// The program's INI beyond the defaults: store with the panel's F key and without the title
// question (no one answers dialogs in a separate process).
QStringList StoreByPanelKey();
// StoreByPanelKey with the last test `<data folder>/<testName>` and test number 7, then `more`.
QStringList StationIni(const Station &st, const QString &testName, const QStringList &more = {});
// Files in `folder` matching the pattern, by name.
QStringList FilesIn(const QString &folder, const QString &pattern);

// Runs one autostart series with the scripted operator (2 kV, 1 mA, element "1 +") with the
// element `model` to the program's limit stop (demo done within `timeoutMs`) and waits until
// the program has set the unit back to zero ("S0" after the last "X"); false with `why` set.
bool RunSeries(Station &st, const QByteArray &model, QString &why, int timeoutMs);
// Presses F on the panel and waits for the store's file with `suffix` that was not there
// before (its path, empty if none came).
QString StoreSeries(Station &st, const QString &suffix);
// Starts that series with a varistor of 1500 V at 1 mA, alpha 10, without waiting.
bool StartSeries(Station &st);
// The started series has reached the limit stop and the unit is back at zero.
bool SeriesDone(Station &st);

// Turns the panel's knob C by `step` ("+1", "-1") and waits for the element command it sends.
bool TurnKnob(Station &st, const char *step);
// Everything the unit received after `before` up to a command only the panel's knob sends: what
// came before the knob turned. The knob is turned back afterwards and its command waited for, so
// it falls into no later window.
QStringList ReceivedUpToKnob(Station &st, qsizetype before);
// The log line of an element ID taken, `way` "Scanner" or "Eingabe". Log lines are code page
// 1252 and read as Latin-1, which agrees for these texts.
QString IdTaken(const QString &id, const char *way);

// CLOCK_MONOTONIC in ns, the clock of the simulator's events.
qint64 MonotonicNs();

// The pid of a child process of `parent` named `name` (as /proc shows it), or 0.
qint64 ChildPid(qint64 parent, const QString &name);
// True when the process has ended (gone, or a zombie nobody has reaped yet).
bool ProcessEnded(qint64 pid);

} // namespace systest
