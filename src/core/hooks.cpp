/*
 * Each accessor creates its hook on first call as a function-local static, whose fallback logs the
 * request under its kind.
 */
#include "core/hooks.h"

#include "runtime/logfile.h"

namespace core::hooks
{
namespace
{

CommandHook::Fn logAs(const char *kind)
{
    return [kind](const QString &text) { runtime::LogWrite(QString::fromLatin1(kind), text); };
}

} // namespace

CommandHook &sendCommand()
{
    static CommandHook h(logAs(CommandLogKind));
    return h;
}

CommandHook &sendRampStep()
{
    // Forwards through sendCommand() at each call, so ramp steps follow whatever function that
    // hook holds by then.
    static CommandHook h([](const QString &command) { sendCommand()(command); });
    return h;
}

CommandHook &logTraffic()
{
    static CommandHook h(logAs(TrafficLogKind));
    return h;
}

CommandHook &scopeLog()
{
    static CommandHook h(logAs(ScopeLogKind));
    return h;
}

MessageHook &msgError()
{
    static MessageHook h([](const QString &text, bool) {
        runtime::LogWrite(QString::fromLatin1(ErrorLogKind), text);
    });
    return h;
}

} // namespace core::hooks
