/*
 * Turns SIGTERM and SIGINT into a call of the close command on the UI thread through a local
 * socket pair. The handler writes one byte to one end, and a QSocketNotifier on the other end
 * reads it and runs the command.
 */
#include "app/termination.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace app {
namespace {
int gPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here: the UI thread picks it up from the socket.
    [[maybe_unused]] ssize_t n = ::write(gPipe[0], &c, 1);
}
} // namespace

void RouteTerminationSignals(std::function<void()> closeCommand)
{
    // Only the first successful call installs anything; a later call or a failed socketpair
    // returns without handlers.
    if (gPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, gPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(gPipe[1], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [fn = std::move(closeCommand)] {
                         char c;
                         [[maybe_unused]] ssize_t n = ::read(gPipe[1], &c, 1);
                         fn();
                     });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace app
