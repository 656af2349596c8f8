/*
 * Stores each replaceable service as a function-local std::function and calls it when one is set.
 * When none is set it falls back to the log or to a neutral result. ShowMessageBox prefers the box
 * hook over the window hook.
 */
#include "runtime/hooks.h"

#include "runtime/logfile.h"

namespace runtime {
namespace {
MessageBoxFn &boxHook()
{
    // A function-local static is constructed on first use, whatever the initialisation order
    // across files.
    static MessageBoxFn fn;
    return fn;
}
MessageWindowFn &windowHook()
{
    static MessageWindowFn fn;
    return fn;
}
NoticeFn &noticeHook()
{
    static NoticeFn fn;
    return fn;
}
BusyCursorFn &busyHook()
{
    static BusyCursorFn fn;
    return fn;
}
WorkAreaFn &workAreaHook()
{
    static WorkAreaFn fn;
    return fn;
}
} // namespace

void SetMessageBoxHook(MessageBoxFn fn) { boxHook() = std::move(fn); }
void SetMessageWindowHook(MessageWindowFn fn) { windowHook() = std::move(fn); }

int ShowMessageBox(const QString &title, const QString &text, const QStringList &buttons,
                   int defaultButton)
{
    // The box hook has no defaultButton parameter, so the value is dropped on this path.
    if (boxHook())
        return boxHook()(title, text, buttons);
    if (!windowHook()) {
        // Without either hook, the title and text are logged under "SysInfo" and the first button
        // is reported as chosen.
        LogWrite(QStringLiteral("SysInfo"), title + QLatin1Char(' ') + text);
        return 0;
    }
    return windowHook()(title, text, buttons, defaultButton);
}

void SetNoticeHook(NoticeFn fn) { noticeHook() = std::move(fn); }

void Notice(const QString &text)
{
    if (noticeHook())
        noticeHook()(text);
    else
        LogWrite(QStringLiteral("DLG"), text);
}

void SetBusyCursorHook(BusyCursorFn fn) { busyHook() = std::move(fn); }

void BusyCursor(bool on)
{
    // Without a hook the call does nothing.
    if (busyHook())
        busyHook()(on);
}

void SetWorkAreaHook(WorkAreaFn fn) { workAreaHook() = std::move(fn); }

// Without a hook the result is an empty QRect.
QRect WorkArea() { return workAreaHook() ? workAreaHook()() : QRect(); }

} // namespace runtime
