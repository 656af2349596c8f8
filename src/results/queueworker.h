#pragma once
// The writer thread's side of `ResultsWriter`: its own connections to the queue and to the
// database, opened and used on that thread only.
#include "results/resultsdb.h"

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

namespace results
{

class ResultsWriter;

class QueueWorker : public QObject
{
    Q_OBJECT
public:
    QueueWorker(ResultsWriter *owner, DatabaseConfig target, QString queueFile, int retryMs);

    void start();
    void enqueue(const ResultRow &row);
    void deliver();
    void stop();

private:
    bool openQueue();
    bool openTarget();
    void closeTarget();
    void publishWaiting();
    bool setAside(qint64 id);
    void fail(const QString &reason);

    ResultsWriter *owner_;
    DatabaseConfig target_;
    QString queueFile_;
    int retryMs_;
    QString queueName_, targetName_;
    QSqlDatabase queue_, db_;
    QTimer *retry_ = nullptr;
    QString lastReason_;
    int lastWaiting_ = -1;
};

} // namespace results
