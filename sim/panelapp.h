// `vrt900-sim --panel-window`: the simulator's loop on a thread of its own, the panel window on
// the main thread.
#pragma once

#include <QString>

namespace sim
{

class Simulator;

// Runs until SIGTERM/SIGINT or until the window is closed; returns the exit status. The
// simulator must be set up (its signal mask is then inherited by every thread Qt starts).
// The window's texts are in the language the station's program INI names (see paneltexts.h).
int runWithPanelWindow(Simulator &simulator, const QString &stationDir, int argc, char **argv);

// Why the window cannot be shown here (no display), or empty.
const char *panelWindowUnavailable();

} // namespace sim
