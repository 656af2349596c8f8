#pragma once
// The writer thread's side of `ResultsWriter`: its own connections to the queue and to the
// database, opened and used on that thread only.
#include "results/resultsdb.h"

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <deque>

namespace results
{

class ResultsWriter;

class QueueWorker : public QObject
{
    Q_OBJECT
public:
    QueueWorker(ResultsWriter *owner, DatabaseConfig target, QString queueFile, int retryMs);

    Q_INVOKABLE void start();
    // Queues the rows `ResultsWriter::submit` handed over, then delivers.
    Q_INVOKABLE void enqueueSubmitted();
    Q_INVOKABLE void deliver();
    Q_INVOKABLE void stop();

private:
    void queueHeldRows();
    bool queueRow(const ResultRow &row);
    bool openQueue();
    bool openTarget();
    void closeTarget();
    void publishWaiting();
    bool setAside(qint64 id, const QString &stem, const QString &reason);
    void scheduleRetry(bool failed);
    void fail(const QString &reason);

    ResultsWriter *owner_;
    DatabaseConfig target_;
    QString queueFile_;
    int retryMs_;
    int pauseMs_;
    QString queueName_, targetName_;
    QSqlDatabase queue_, db_;
    QTimer *retry_ = nullptr;
    QString lastReason_;
    int lastWaiting_ = -1;
    std::deque<ResultRow> held_; // rows neither the queue file nor the database took yet
};

} // namespace results
