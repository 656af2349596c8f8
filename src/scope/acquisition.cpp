/*
 * Keeps the one acquisition thread in a function-local owner and lets the UI thread create, start,
 * step, pause-cancel and end it through static calls. createAndStart makes a live thread only once
 * ScopeReady is set. createReplay makes a replay thread only when no thread object exists yet.
 * terminateAndWait frees the object only after the thread has ended within the wait.
 */
#include "scope/acquisition.h"

#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "scope/hs3thread.h"
#include "scope/scopesetup.h"

#include <QDeadlineTimer>
#include <memory>

namespace scope
{
namespace
{

std::unique_ptr<THS3Thread> &theThread()
{
    // Empty until the first create call; only terminateAndWait resets it.
    static std::unique_ptr<THS3Thread> t;
    return t;
}

} // namespace

void Acquisition::initScope()
{
    InitScope();
}

void Acquisition::createAndStart()
{
    if (!core::ScopeReady.load(std::memory_order_acquire)) return;
    std::unique_ptr<THS3Thread> &t = theThread();
    if (!t) t = std::make_unique<THS3Thread>();
    // A finished thread is not started again; its object stays until terminateAndWait frees it.
    if (!runtime::ProgramEnding.load(std::memory_order_acquire) && !t->isRunning() &&
        !t->isFinished())
        t->start();
}

void Acquisition::createReplay(std::shared_ptr<const archive::ArchiveFile> file,
                               std::shared_ptr<ReplayControl> control)
{
    std::unique_ptr<THS3Thread> &t = theThread();
    if (t || runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    t = std::make_unique<THS3Thread>();
    t->setReplay(std::move(file), std::move(control));
    t->start();
}

void Acquisition::replayStep()
{
    if (THS3Thread *t = theThread().get()) t->replayStep();
}

bool Acquisition::exists()
{
    return theThread() != nullptr;
}

void Acquisition::cancelPause()
{
    if (THS3Thread *t = theThread().get(); t && t->inPause()) t->cancelPause();
}

void Acquisition::terminateAndWait(int waitMs)
{
    std::unique_ptr<THS3Thread> &t = theThread();
    if (!t) return;
    t->requestEnd();
    // On timeout the object stays owned, because destroying a QThread that still runs is an error
    // in Qt.
    if (!t->wait(QDeadlineTimer(waitMs))) return;
    t.reset();
}

THS3Thread *Acquisition::thread()
{
    return theThread().get();
}

} // namespace scope
