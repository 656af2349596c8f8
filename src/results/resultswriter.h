#pragma once
// Writes the rows of stored series into the results database on a thread of its own, so a
// store never waits for a database. Every row is first put into a local queue (SQLite beside
// the station's INI) and then delivered; a row leaves the queue only after the database took
// it. Delivery runs at every new row and every `retryMs`; a row sent again after a failure
// between the two steps is dropped by the database's unique key, so each arrives exactly once.
// Rows still queued when the program ends stay in the queue file for the next start.
// A database error that a retry can pass (a lock, a time-out, a full disk, a missing right, a
// lost server) keeps every row waiting, tried again after a pause that grows with each failure
// in a row; only a row the database refuses for its content is set aside.
#include "results/resultsdb.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <deque>
#include <mutex>

namespace results
{

class QueueWorker;

class ResultsWriter : public QObject
{
    Q_OBJECT
public:
    ResultsWriter(const DatabaseConfig &target, const QString &queueFile, int retryMs = 60000,
                  QObject *parent = nullptr);
    ~ResultsWriter() override; // close() without a deadline, unless closed already

    // Ends the writer: rows handed over go into the queue file, the row in hand is not waited
    // for beyond `deadlineMs` (a database that holds it keeps it uncommitted, so it stays
    // queued for the next start). False when the thread did not end in time: it is left
    // running, and this object must then be left alive too (leaked) until the process ends.
    bool close(int deadlineMs);

    // Any thread; returns at once.
    void submit(const ResultRow &row);
    void deliverNow();

    // Rows waiting in the queue after the last attempt; rows delivered since the start.
    int waiting() const { return waiting_.load(std::memory_order_acquire); }
    qint64 delivered() const { return delivered_.load(std::memory_order_acquire); }
    // Attempts made (a new row, the timer, deliverNow), for waiting on the next one.
    qint64 attempts() const { return attempts_.load(std::memory_order_acquire); }
    // Rows the database answered but refused, set aside in the queue file's table "refused".
    qint64 refused() const { return refused_.load(std::memory_order_acquire); }

signals:
    // From the writer's thread, after each attempt that changed the count.
    void waitingChanged(int waiting);
    // From the writer's thread: why the database or the queue could not be used (English text
    // of the driver), once per change of the reason.
    void failed(const QString &reason);
    // From the writer's thread: the row of `stem` was refused by the database for its content
    // (English text of the driver) and set aside in the queue file's table "refused".
    void rowRefused(const QString &stem, const QString &reason);

private:
    friend class QueueWorker;
    // The rows handed over and not yet taken by the writer's thread.
    std::deque<ResultRow> takeSubmitted();

    QThread thread_;
    std::mutex submittedMutex_;
    std::deque<ResultRow> submitted_;
    QueueWorker *worker_ = nullptr;
    std::atomic<int> waiting_{0};
    std::atomic<qint64> delivered_{0};
    std::atomic<qint64> attempts_{0};
    std::atomic<qint64> refused_{0};
    // Set by the worker's last act on its thread; the destructor deletes it only after seeing it.
    std::atomic<bool> workerStopped_{false};
    // Set by close(): no new attempt starts. Abandoned: close() gave up waiting; the worker
    // touches nothing any more.
    std::atomic<bool> closing_{false};
    std::atomic<bool> abandoned_{false};
    bool closed_ = false; // the closing thread's own
};

} // namespace results
