#pragma once
// Services that any thread may request: a command to the test unit, a traffic line, a scope
// log line, an error message. The real services live in higher modules (device link, scope
// window, message window); the app wires them here at start-up, before the acquisition thread
// runs. Until then each request goes to the log, so nothing is lost.
//
// A hook may be replaced at any time without harm to a concurrent caller (see hook.h); the
// function installed must itself be safe to call from every thread, typically by handing the
// request to the UI thread.
#include "core/hook.h"

#include <QString>

namespace core::hooks
{

// Log kinds of the fallbacks.
inline constexpr const char *CommandLogKind = "Cmd";
inline constexpr const char *TrafficLogKind = "Traffic";
inline constexpr const char *ScopeLogKind = "Scope";
inline constexpr const char *ErrorLogKind = "ErrInfo"; // as the message window logs errors

using CommandHook = Hook<const QString &>;
using MessageHook = Hook<const QString &, bool>;

CommandHook &sendCommand();
CommandHook &sendRampStep(); // without its own function: as sendCommand
CommandHook &logTraffic();
CommandHook &scopeLog();
MessageHook &msgError();

} // namespace core::hooks

namespace core
{

// What the rest of the program calls.
inline void SendCommand(const QString &command)
{
    hooks::sendCommand()(command);
}
// An autostart ramp step: not sent once a stop has reached the unit since the series' start.
inline void SendRampStep(const QString &command)
{
    hooks::sendRampStep()(command);
}
inline void LogTraffic(const QString &text)
{
    hooks::logTraffic()(text);
}
inline void ScopeLog(const QString &text)
{
    hooks::scopeLog()(text);
}
inline void MsgError(const QString &text, bool stay)
{
    hooks::msgError()(text, stay);
}

} // namespace core
