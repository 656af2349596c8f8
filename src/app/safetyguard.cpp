#include "app/safetyguard.h"

#include "app/tfovrt900.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "links/devicelink.h"
#include "links/guardlink.h"
#include "links/stopcommands.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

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

// Told on the I/O thread of every opening (its descriptor) and closing (-1) of the device port.
void tellGuard(links::GuardLink &guard, int fd)
{
    // A guard that cannot be told is gone: its watch notices that and starts another.
    static std::atomic<bool> noted{false};
    const bool told = fd >= 0 ? guard.holdPort(fd) : guard.dropPort();
    if (!told && !noted.exchange(true))
        runtime::LogWrite(QStringLiteral("Guard"),
                          QStringLiteral("vrt900-guard no longer answers"));
}

// Notices the guard's end while the program runs (killed on its own, crashed) at once, says so,
// starts another and hands it the open port: the program is unprotected only for that moment.
class GuardWatch : public QObject
{
public:
    GuardWatch(links::GuardLink &guard, links::DeviceLink &dev)
        : QObject(&dev), guard_(guard), dev_(dev)
    {
        // Every check is cheap; the timer only stands in where the system has no pidfd.
        poll_.setInterval(200);
        connect(&poll_, &QTimer::timeout, this, [this] { check(); });
        watch();
        dev_.setPortWatcher([&guard = guard_](int fd) { tellGuard(guard, fd); });
    }
    ~GuardWatch() override { unwatch(); }

private:
    void watch()
    {
        since_.start();
        const int fd = guard_.endFd();
        if (fd < 0) {
            poll_.start();
            return;
        }
        pidFd_ = fd;
        notifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { check(); });
    }

    void unwatch()
    {
        poll_.stop();
        delete notifier_;
        notifier_ = nullptr;
        if (pidFd_ >= 0) ::close(pidFd_);
        pidFd_ = -1;
    }

    void check()
    {
        QString how;
        if (!guard_.ended(&how)) return;
        unwatch();
        // A guard that ends as soon as it is started would only be started over and over.
        const bool again = since_.elapsed() >= ShortestLifeMs && StartSafetyGuard(guard_);
        if (!again && since_.elapsed() < ShortestLifeMs)
            gStartFailure =
                QStringLiteral("it ended within %1 ms of its start").arg(ShortestLifeMs);
        if (again) {
            watch();
            // The port open now goes to the new guard at once, as after an opening.
            dev_.setPortWatcher([&guard = guard_](int fd) { tellGuard(guard, fd); });
        }
        runtime::LogWrite(QStringLiteral("Guard"),
                          QStringLiteral("vrt900-guard ") + how +
                              (again ? QStringLiteral(", started again")
                                     : QStringLiteral(", not started again: ") + gStartFailure));
        dialogs::MsgError(
            again ? dialogs::Translate(QStringLiteral(
                        "Der Schutzprozess wurde unerwartet beendet und wieder gestartet."))
                  : dialogs::Translate(QStringLiteral(
                        "Der Schutzprozess wurde unerwartet beendet und konnte nicht wieder "
                        "gestartet werden.<BR>Endet das Programm unerwartet, bleibt die "
                        "Hochspannung eingeschaltet.")),
            true);
    }

    static constexpr int ShortestLifeMs = 1000;

    links::GuardLink &guard_;
    links::DeviceLink &dev_;
    QElapsedTimer since_; // the watched guard's start
    QSocketNotifier *notifier_ = nullptr;
    QTimer poll_;
    int pidFd_ = -1;
};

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
    // Child of the device link: it ends with the windows, before the guard's link.
    new GuardWatch(guard, dev);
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
