#include "results/resultswriter.h"

#include "results/queueworker.h"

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
    QMetaObject::invokeMethod(worker_, "stop", Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    // Deleted here once its thread has ended (its timer stopped by `stop`); the flag orders
    // the worker's last access before the deletion where Qt's own ordering is not visible.
    if (workerStopped_.load(std::memory_order_acquire)) delete worker_;
}

void ResultsWriter::submit(const ResultRow &row)
{
    {
        std::lock_guard lock(submittedMutex_);
        submitted_.push_back(row);
    }
    QMetaObject::invokeMethod(worker_, "enqueueSubmitted", Qt::QueuedConnection);
}

void ResultsWriter::deliverNow()
{
    QMetaObject::invokeMethod(worker_, "deliver", Qt::QueuedConnection);
}

std::deque<ResultRow> ResultsWriter::takeSubmitted()
{
    std::lock_guard lock(submittedMutex_);
    return std::exchange(submitted_, {});
}

} // namespace results
