#include "results/resultswriter.h"

#include "results/queueworker.h"

namespace results
{

ResultsWriter::ResultsWriter(const DatabaseConfig &target, const QString &queueFile, int retryMs,
                             QObject *parent)
    : QObject(parent)
{
    thread_.setObjectName(QStringLiteral("results"));
    worker_ = new QueueWorker(this, target, queueFile, retryMs);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start(QThread::LowPriority);
    QMetaObject::invokeMethod(worker_, &QueueWorker::start, Qt::QueuedConnection);
}

ResultsWriter::~ResultsWriter()
{
    QMetaObject::invokeMethod(worker_, &QueueWorker::stop, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void ResultsWriter::submit(const ResultRow &row)
{
    QMetaObject::invokeMethod(
        worker_, [w = worker_, row] { w->enqueue(row); }, Qt::QueuedConnection);
}

void ResultsWriter::deliverNow()
{
    QMetaObject::invokeMethod(worker_, &QueueWorker::deliver, Qt::QueuedConnection);
}

} // namespace results
