#pragma once
// A stored series played again in the program: `vrt900 --replay FILE.h5`, or the chart menu's
// "Serie abspielen…" (the running session ends through its shutdown and the program starts
// again with the file). The archive's records go through the acquisition thread's processing,
// the curve, the limit check, the figures and the verdict with the station's current settings.
// A replay never opens the device or panel port, sends no command and starts no guard process
// (there is no port for it to watch); title and message line say that a replay runs.
#include "app/tfovrt900.h"

#include <QString>
#include <memory>

namespace archive
{
struct ArchiveFile;
}

namespace app
{

struct ProgramWindows;

struct ReplayArgument {
    bool given = false;
    QString file; // empty with `given`: the option without its file
};

// Takes "--replay FILE" or "--replay=FILE" out of the command line (argc and argv shortened), so
// the usual start-up sees the rest.
ReplayArgument TakeReplayArgument(int &argc, char **argv);

// The archive read whole, or nullptr with a German message in *message.
std::shared_ptr<const archive::ArchiveFile> LoadReplayArchive(const QString &path,
                                                              QString *message);

// Before RunProgram: this process plays `file` (read from `path`) instead of measuring.
void SetReplay(const QString &path, std::shared_ptr<const archive::ArchiveFile> file);
bool ReplayActive();
// The file being played (null when live).
std::shared_ptr<const archive::ArchiveFile> ReplayFile();

// Before CreateWindows: hooks that keep the ports shut and start the replaying thread.
void FillReplayHooks(SpineHooks &h);
// After WireServices: no command reaches the device link; title, message, pace menu.
void WireReplay(const ProgramWindows &w);
// The chart menu's "Serie abspielen…", live as in a replay.
void WireReplayMenu(const ProgramWindows &w);

// A recorded limit as the knob's percent of its range, or -1 where the file's value cannot be a
// knob position (not a number, beyond [minPercent, maxPercent], no range): the knob stays then.
qint32 RecordedLimitPercent(double limit, qint32 range, qint32 minPercent, qint32 maxPercent);

// The file the program is to play after this session has ended (the menu entry), or empty.
QString PendingReplayRestart();

} // namespace app
