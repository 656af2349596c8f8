#include "results/resultswriter.h"

#include "results/queueworker.h"
#include "runtime/logfile.h"

#include <QDeadlineTimer>
#include <utility>

namespace results
{

ResultsWriter::ResultsWriter(const DatabaseConfig &target, const QString &queueFile, int retryMs,
                             QObject *parent)
    : QObject(parent)
{
    thread_.setObjectName(QStringLiteral("results"));
    worker_ = new QueueWorker(this, target, queueFile, retryMs);
    worker_->moveToThread(&thread_);
    thread_.start(QThread::LowPriority);
    // Calls into the writer's thread go by name and carry nothing: the rows pass through
    // `submitted_` under its mutex, so the hand-over is ordered in our own code.
    QMetaObject::invokeMethod(worker_, "start", Qt::QueuedConnection);
}

ResultsWriter::~ResultsWriter()
{
    close(-1);
}

bool ResultsWriter::close(int deadlineMs)
{
    if (closed_) return true;
    // Seen by the worker between two batches: the attempt in hand ends there.
    closing_.store(true, std::memory_order_release);
    // `stop` queues what was handed over and quits the thread's event loop.
    QMetaObject::invokeMethod(worker_, "stop", Qt::QueuedConnection);
    const QDeadlineTimer deadline =
        deadlineMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(deadlineMs);
    if (!thread_.wait(deadline)) {
        abandoned_.store(true, std::memory_order_release);
        return false;
    }
    closed_ = true;
    // Deleted here once its thread has ended (its timer stopped by `stop`); the flag orders
    // the worker's last access before the deletion where Qt's own ordering is not visible.
    if (workerStopped_.load(std::memory_order_acquire)) delete worker_;
    worker_ = nullptr;
    return true;
}

void ResultsWriter::submit(const ResultRow &row)
{
    if (closing_.load(std::memory_order_acquire)) {
        runtime::LogWrite(QStringLiteral("ErrInfo"),
                          QStringLiteral("Ergebnisdatenbank: Ergebnis ") + row.stem +
                              QStringLiteral(" nach dem Schließen übergeben, nicht gespeichert"));
        return;
    }
    {
        std::lock_guard lock(submittedMutex_);
        submitted_.push_back(row);
    }
    QMetaObject::invokeMethod(worker_, "enqueueSubmitted", Qt::QueuedConnection);
}

void ResultsWriter::deliverNow()
{
    if (closing_.load(std::memory_order_acquire)) return;
    QMetaObject::invokeMethod(worker_, "deliver", Qt::QueuedConnection);
}

std::deque<ResultRow> ResultsWriter::takeSubmitted()
{
    std::lock_guard lock(submittedMutex_);
    return std::exchange(submitted_, {});
}

} // namespace results
