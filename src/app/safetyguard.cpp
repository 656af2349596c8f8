#include "app/safetyguard.h"

#include "app/tfovrt900.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "links/devicelink.h"
#include "links/guardlink.h"
#include "links/stopcommands.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace app
{
namespace
{

std::atomic<TFoVRT900 *> gMain{nullptr};
links::DeviceLink *gDev = nullptr;
links::GuardLink *gGuard = nullptr;

void pauseMs(int ms)
{
    // Not runtime::DelayMs: that processes events, and exit() may have come from inside the
    // event dispatcher.
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
    }
}

void exitStop()
{
    TFoVRT900 *main = gMain.exchange(nullptr);
    if (!main || main->shutdownStarted() || !gDev) return;
    runtime::ProgramEnding.store(true, std::memory_order_release);
    if (!gDev->isOpen()) {
        if (gGuard) gGuard->bye();
        return;
    }
    bool written = true;
    for (std::string_view c : links::StopCommands) {
        const auto r = gDev->SendCommand(QString::fromLatin1(c.data(), qsizetype(c.size())));
        if (r != links::DeviceLink::SendResult::Sent) {
            written = false;
            break;
        }
        pauseMs(links::StopCommandPauseMs);
    }
    // Commands not written stay the guard's to send once the process has gone.
    if (written && gGuard) gGuard->bye();
}

QString gStartFailure; // UI thread

} // namespace

bool StartSafetyGuard(links::GuardLink &guard)
{
    gStartFailure.clear();
    return guard.start(links::GuardLink::besideProgram(), &gStartFailure);
}

void WireSafetyGuard(links::GuardLink &guard, links::DeviceLink &dev)
{
    if (!guard.running()) {
        runtime::LogWrite(QStringLiteral("Guard"), gStartFailure);
        dialogs::MsgError(dialogs::Translate(QStringLiteral(
                              "Der Schutzprozess konnte nicht gestartet werden.<BR>Endet das "
                              "Programm unerwartet, bleibt die Hochspannung eingeschaltet.")),
                          true);
        return;
    }
    dev.setPortWatcher([&guard](int fd) {
        // A guard that is gone is noted once; the program runs on.
        static std::atomic<bool> noted{false};
        const bool told = fd >= 0 ? guard.holdPort(fd) : guard.dropPort();
        if (!told && !noted.exchange(true))
            runtime::LogWrite(QStringLiteral("Guard"),
                              QStringLiteral("vrt900-guard no longer answers"));
    });
}

void ArmExitStop(TFoVRT900 *main, links::DeviceLink *dev, links::GuardLink *guard)
{
    static bool registered = false;
    gDev = dev;
    gGuard = guard;
    gMain.store(main);
    if (!std::exchange(registered, true)) std::atexit(exitStop);
}

void DisarmExitStop()
{
    gMain.store(nullptr);
}

} // namespace app
