/*
 * Installs a process-wide message handler for the guard's lifetime. That handler writes the given
 * line and exits on a fatal message, and holds back messages whose category starts with qt.qpa. It
 * passes all other messages to the handler that was installed before it. The destructor restores
 * that handler and replays the held messages to it in the order they came.
 */
#include "app/displayguard.h"

#include <QList>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app
{
namespace
{

struct Held {
    QtMsgType type;
    // A copy of the category, so it is still there when the message is replayed later.
    QByteArray category;
    QString text;
};

// Set while a guard exists; the application object is made on the main thread only.
struct GuardState {
    std::string line;
    QtMessageHandler previous = nullptr;
    QList<Held> held;
};
// One guard at a time: the handler reaches the state only through this pointer.
GuardState *gState = nullptr;

void passOn(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context,
            const QString &text)
{
    if (previous) {
        previous(type, context, text);
        return;
    }
    const QByteArray formatted = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", formatted.constData());
}

void guardHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    GuardState *s = gState;
    if (!s) return passOn(nullptr, type, context, text);
    if (type == QtFatalMsg) {
        std::fputs(s->line.c_str(), stderr);
        std::fflush(stderr);
        // _Exit skips abort() and the exit handlers, so the program ends with status 1 and no core
        // dump.
        std::_Exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
        s->held.append({type, QByteArray(context.category), text});
        return;
    }
    passOn(s->previous, type, context, text);
}

} // namespace

DisplayGuard::DisplayGuard(std::string line)
{
    gState = new GuardState{std::move(line), nullptr, {}};
    gState->previous = qInstallMessageHandler(guardHandler);
}

DisplayGuard::~DisplayGuard()
{
    GuardState *s = gState;
    qInstallMessageHandler(s->previous);
    gState = nullptr;
    for (const Held &h : s->held) {
        // Replayed with the category only; the file, line and function of the original call are
        // not kept.
        const QMessageLogContext context(nullptr, 0, nullptr, h.category.constData());
        passOn(s->previous, h.type, context, h.text);
    }
    delete s;
}

} // namespace app
