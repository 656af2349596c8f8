// A station for system tests: vrt900-sim with its run folder, a station folder with a program
// INI that names the simulator's ports, and vrt900 started there as a separate process.
#pragma once

#include "support_sim.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

namespace systest {

class Station
{
public:
    explicit Station(quint64 seed = 1);
    ~Station();

    // Starts the simulator and then the program with the given extra INI lines (CR LF added).
    bool start(const QStringList &extraIni = {});
    // Ends the program as the operator's close command does (SIGTERM is routed there).
    bool stopProgram(int timeoutMs = 20000);

    simtest::SimProcess &sim() { return sim_; }
    QProcess &program() { return program_; }
    QString stationDir() const { return dir_.path() + QStringLiteral("/VRT"); }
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

private:
    simtest::SimProcess sim_;
    QTemporaryDir dir_;
    QProcess program_;
    QJsonArray events_;
};

} // namespace systest
