#pragma once
// What the application's spine calls: the oscilloscope's initialisation at the first
// activation of the main window, and the life of the acquisition thread from the start-up
// sequence to the shutdown's thread-ending loop. UI thread only.
//
// Start-up, before any window:     scope::LoadLibTiePie()        (libtiepie.h)
// Wiring of the services:          scope::InstallScopeLog()      (tfoadc.h)
// Process end:                     scope::UnloadLibTiePie()      (libtiepie.h)

#include <memory>

namespace archive
{
struct ArchiveFile;
}

namespace scope
{

class THS3Thread;
struct ReplayControl;

class Acquisition
{
public:
    // InitScope, once (sets ScopeReady).
    static void initScope();
    // Creates the thread (once) and starts it unless the program is ending. Nothing without
    // ScopeReady.
    static void createAndStart();
    // In place of createAndStart: the thread plays `file` instead of asking the instrument.
    static void createReplay(std::shared_ptr<const archive::ArchiveFile> file,
                             std::shared_ptr<ReplayControl> control);
    // One record on, when the replay goes step by step.
    static void replayStep();
    // The thread object exists (created and not yet freed).
    static bool exists();
    // Ends a timer pause of the thread at once.
    static void cancelPause();
    // The terminate request; waits up to `waitMs` for the end and frees the thread. A thread
    // that has not ended by then is left for the next pass of the shutdown's loop.
    static void terminateAndWait(int waitMs = 5000);

    // The thread, or nullptr (tests, status).
    static THS3Thread *thread();
};

} // namespace scope
