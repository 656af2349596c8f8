#pragma once
// The program's windows in this process as the program makes them, in a station folder of a
// temporary directory, with no instruments: no device or panel port opened, no scope, no
// acquisition thread.
#include "app/program.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace apptest
{

// The instruments' hooks of a station without instruments: each does nothing.
inline app::SpineHooks NoInstruments()
{
    app::SpineHooks none;
    const auto nothing = [] {};
    none.openDevicePort = none.closeDevicePort = none.openPanelPort = none.closePanelPort = nothing;
    none.initScope = none.createAcquisition = nothing;
    return none;
}

// Writes `ini` as the program INI of the station `<tmp>/station/VRT`, starts the runtime there as
// `<tmp>/bin/<program>` with `arguments` (message boxes answered with 1 without being shown),
// creates and wires the windows with `hooks` into `w` and stops the start-up timer, so that
// nothing opens a port. False when the INI or the start-up failed.
inline bool StartWindows(const QTemporaryDir &tmp, const QByteArray &ini, const QString &program,
                         const QStringList &arguments, app::SpineHooks hooks,
                         app::ProgramWindows &w)
{
    const QString base = tmp.path() + QStringLiteral("/station/VRT");
    QDir().mkpath(base + QStringLiteral("/Config"));
    QFile f(base + QStringLiteral("/Config/TALVEK.INI"));
    if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size()) return false;
    f.close();
    runtime::SetMessageBoxHook(
        [](const QString &, const QString &, const QStringList &) { return 1; });
    runtime::StartupOptions o;
    o.workingDir = base;
    o.programFilePath = tmp.path() + QStringLiteral("/bin/") + program;
    o.arguments = arguments;
    if (!runtime::Startup(o)) return false;
    app::PrepareProcess();
    w = app::CreateWindows(std::move(hooks));
    app::WireServices(w);
    w.main->startupTimer().stop();
    return true;
}

} // namespace apptest
