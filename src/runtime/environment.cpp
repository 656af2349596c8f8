/*
 * Holds the process-wide Environment object, the ending flag and a steady nanosecond clock, and
 * builds on that clock delays that keep the UI thread's event loop running.
 */
#include "runtime/environment.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

namespace runtime {

std::atomic<bool> ProgramEnding{false};

Environment &env()
{
    // Function-local static, so it is initialised once and thread-safely on first use.
    static Environment e;
    return e;
}

std::int64_t Ticks()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DelayMs(quint16 ms)
{
    if (ms == 0)
        return;
    // Converted as a double, so even 65535 ms cannot overflow.
    DelayMicroseconds(ms * 1000.0);
}

void DelayMicroseconds(double us)
{
    const std::int64_t start = Ticks();
    auto *app = QCoreApplication::instance();
    const bool uiThread = app && QThread::currentThread() == app->thread();
    // Spins without sleeping; on the UI thread each pass handles events, so the wait can overshoot
    // by the time those events take.
    for (;;) {
        if (uiThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Ticks are nanoseconds, so dividing by 1000 gives microseconds.
        const double elapsedUs = double(Ticks() - start) / (TicksPerMs / 1000.0);
        if (elapsedUs > us)
            return;
    }
}

} // namespace runtime
