// The main window's run loop, the start-up sequence that connects the instruments and the
// shutdown sequence that brings the test unit into a safe state.
#include "app/tfovrt900.h"

#include "app/testparameters.h"
#include "chart/curvechart.h"
#include "core/curvewindow.h"
#include "core/hooks.h"
#include "core/samples.h"
#include "core/sharedstate.h"
#include "dialogs/lamp.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "formats/compensationnote.h"
#include "links/stopcommands.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "settings/programsettings.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>

namespace app {


namespace {

// Process priority levels keep their order as nice values; never a real-time policy for the
// whole process. Where the OS refuses (no privilege) the level is left as it is.
void setProcessPriority(int level)
{
    int nice;
    switch (level) {
    case 0: nice = 19; break;
    case 1: nice = 10; break;
    case 2: nice = 5; break;
    case 4: nice = -5; break;
    case 5: nice = -10; break;
    case 6: nice = -15; break;
    default: return;
    }
    setpriority(PRIO_PROCESS, 0, nice);
}

void setProcessAffinity(int mask)
{
    if (mask <= 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = QThread::idealThreadCount();
    for (int c = 0; c < 31 && c < cpus; ++c)
        if (mask & (1 << c))
            CPU_SET(c, &set);
    if (CPU_COUNT(&set) > 0)
        sched_setaffinity(0, sizeof(set), &set);
}

} // namespace

void TFoVRT900::applyProcessPriority()
{
    const settings::ProgramSettings &s = settings::programSettings();
    setProcessAffinity(s.ProgAffinity);
    setProcessPriority(s.ProgPriority);
}

void TFoVRT900::RunLoop()
{
    runLoopEntered_ = true;
    applyProcessPriority();
    emit runLoopStarted();
    bool measuring = false;
    while (!runtime::ProgramIsEnding()) {
        // A series has ended: its compensation goes into the log.
        const bool nowMeasuring = core::Beimmessen.load(std::memory_order_acquire);
        if (measuring && !nowMeasuring)
            LogCompensationSummary();
        measuring = nowMeasuring;
        // The lamp blinks from its own timer while the unit measures.
        if (core::Beimmessen.load(std::memory_order_acquire)) {
            aktivlabel->setColors(Qt::red, QColor(0, 255, 0));
            aktivlabel->setBlinking(true, 250);
        } else {
            aktivlabel->setBlinking(false);
            aktivlabel->setColors(Qt::gray, QColor(192, 192, 192));
        }
        // Sleeps until an event arrives; the acquisition thread wakes this thread after it
        // has published a sample set.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (runtime::ProgramIsEnding())
            break;
        if (core::NewData.load(std::memory_order_acquire) &&
            core::LiveDisplay.load(std::memory_order_acquire))
            xyChart->PlotStep();
    }
    // A series the program ends with gets its log line too.
    if (measuring)
        LogCompensationSummary();
    ShutdownSequence();
}

void LogCompensationSummary()
{
    const core::CurveWindow w = core::publishedCurve();
    if (w.count <= 0 || !w.C)
        return;
    const bool on = settings::programSettings().Kompensation.load();
    if (!formats::NeedsCompensationNote(on, w.C, w.count))
        return;
    runtime::LogWrite(QStringLiteral("Kompensation"),
                      formats::CompensationNoteLine(formats::SummariseCapacitance(w.C, w.count), on));
}

void TFoVRT900::StartupSequence()
{
    Startuptimer.stop();
    if (runtime::ProgramIsEnding())
        return;
    startupRunning_ = true;
    if (core::ScopeReady.load(std::memory_order_acquire) && hooks_.createAcquisition) {
        hooks_.createAcquisition();
        core::ScopeLog(QStringLiteral("Scope initialisiert"));
        dialogs::MsgInfo(dialogs::Translate(QStringLiteral("Scope initialisiert")));
    }
    if (hooks_.openDevicePort)
        hooks_.openDevicePort();
    if (hooks_.openPanelPort)
        hooks_.openPanelPort();
    runtime::DelayMs(500);
    core::SendCommand(QStringLiteral("A"));
    StatusTimer.start();
    startupRunning_ = false;
    // A start message that arrived meanwhile enters the run loop now.
    if (startMessageWaiting_ && firstActivationDone_) {
        startMessageWaiting_ = false;
        QCoreApplication::postEvent(this, new QEvent(StartMessage));
    }
}

void TFoVRT900::endAcquisitionThread()
{
    // At least one pass; each pass ends a thread that still runs.
    do {
        ++threadEndingPasses_;
        runtime::DelayMs(100);
        try {
            if (core::ScopeReady.load(std::memory_order_acquire) && hooks_.acquisitionExists &&
                hooks_.acquisitionExists()) {
                if (hooks_.cancelAcquisitionPause)
                    hooks_.cancelAcquisitionPause();
                if (hooks_.endAcquisition)
                    hooks_.endAcquisition();
                runtime::DelayMs(200);
            }
        } catch (...) {
            // The next pass tries again.
        }
    } while (!core::HS3ThreadEnded.load(std::memory_order_acquire));
}

void TFoVRT900::ShutdownSequence()
{
    if (shutdownStarted_)
        return;
    shutdownStarted_ = true;
    Startuptimer.stop(); // a close within the first second: no start-up after the shutdown
    StatusTimer.stop();

    // Bring the unit into a safe state; an error skips the rest of this group.
    auto send = [this](const QString &command) {
        if (hooks_.shutdownCommand) {
            if (!hooks_.shutdownCommand(command))
                throw std::runtime_error("command not written");
        } else {
            core::SendCommand(command);
        }
        runtime::DelayMs(links::StopCommandPauseMs);
    };
    try {
        // The guard process sends the same commands when the program ends without this.
        for (std::string_view c : links::StopCommands)
            send(QString::fromLatin1(c.data(), qsizetype(c.size())));
        if (hooks_.closeDevicePort)
            hooks_.closeDevicePort();
        runtime::DelayMs(200);
        if (hooks_.closePanelPort)
            hooks_.closePanelPort();
        runtime::DelayMs(200);
    } catch (...) {
    }

    endAcquisitionThread();
    reducer_.reset(); // reads the ring: ends before the buffers go

    try {
        delete params_;
        params_ = nullptr;
    } catch (...) {
    }
    try {
        if (hooks_.stopMessageTimer)
            hooks_.stopMessageTimer();
    } catch (...) {
    }

    core::buffers().release();
    QCoreApplication::processEvents();
    shutdownDone_ = true;
    emit shutdownFinished();
    close();
}

} // namespace app
