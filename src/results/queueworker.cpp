#include "results/queueworker.h"

#include "results/resultswriter.h"
#include "runtime/logfile.h"

#include <QSqlError>
#include <QSqlQuery>

namespace results
{
namespace
{
constexpr int Batch = 200; // rows per database transaction

QString pendingColumns()
{
    return RowColumns().join(QStringLiteral(", "));
}
} // namespace

QueueWorker::QueueWorker(ResultsWriter *owner, DatabaseConfig target, QString queueFile,
                         int retryMs)
    : owner_(owner), target_(std::move(target)), queueFile_(std::move(queueFile)), retryMs_(retryMs)
{
    const QString id = QString::number(quintptr(this), 16);
    queueName_ = QStringLiteral("results-queue-") + id;
    targetName_ = QStringLiteral("results-db-") + id;
}

void QueueWorker::start()
{
    retry_ = new QTimer(this);
    retry_->setInterval(retryMs_);
    connect(retry_, &QTimer::timeout, this, &QueueWorker::deliver);
    retry_->start();
    openQueue();
    deliver(); // rows left from the last run
}

bool QueueWorker::openQueue()
{
    if (queue_.isOpen()) return true;
    QString problem;
    queue_ = OpenSqlite(queueFile_, queueName_, &problem);
    QSqlQuery q(queue_);
    // One write-ahead log append per row instead of journal and file; each commit still
    // reaches the disk before the row counts as queued.
    if (queue_.isOpen()) q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (queue_.isOpen() &&
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pending (id INTEGER PRIMARY KEY "
                              "AUTOINCREMENT, ") +
               pendingColumns() + u')'))
        return true;
    fail(problem.isEmpty() ? q.lastError().text() : problem);
    queue_.close();
    return false;
}

bool QueueWorker::openTarget()
{
    if (db_.isOpen()) return true;
    QString problem;
    db_ = OpenDatabase(target_, targetName_, &problem);
    if (db_.isOpen() && EnsureSchema(db_, &problem)) return true;
    fail(problem);
    closeTarget();
    return false;
}

void QueueWorker::closeTarget()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(targetName_);
}

void QueueWorker::fail(const QString &reason)
{
    if (reason == lastReason_) return;
    lastReason_ = reason;
    emit owner_->failed(reason);
}

void QueueWorker::enqueueSubmitted()
{
    for (ResultRow &row : owner_->takeSubmitted())
        held_.push_back(std::move(row));
    deliver();
}

// Rows not yet in the queue file go there first; a row neither the queue file nor the database
// can take stays in memory and is tried again at the next attempt.
void QueueWorker::queueHeldRows()
{
    while (!held_.empty() && queueRow(held_.front()))
        held_.pop_front();
}

bool QueueWorker::queueRow(const ResultRow &row)
{
    if (openQueue()) {
        QSqlQuery q(queue_);
        QStringList marks;
        for (int i = 0; i < RowColumns().size(); ++i)
            marks << QStringLiteral("?");
        q.prepare(QStringLiteral("INSERT INTO pending (") + pendingColumns() +
                  QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')');
        for (const QVariant &v : RowValues(row))
            q.addBindValue(v);
        if (q.exec()) return true;
        fail(q.lastError().text());
    }
    // The queue itself failed (disk full, no permission): straight to the database.
    QString problem;
    if (openTarget() && InsertRow(db_, row, &problem)) {
        owner_->delivered_.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
    if (!problem.isEmpty()) fail(problem);
    closeTarget();
    return false;
}

void QueueWorker::deliver()
{
    owner_->attempts_.fetch_add(1, std::memory_order_acq_rel);
    queueHeldRows();
    if (!openQueue()) return publishWaiting();
    bool haveRows = true;
    while (haveRows) {
        QSqlQuery pick(queue_);
        pick.setForwardOnly(true);
        pick.prepare(QStringLiteral("SELECT id, ") + pendingColumns() +
                     QStringLiteral(" FROM pending ORDER BY id LIMIT ?"));
        pick.addBindValue(Batch);
        if (!pick.exec()) {
            fail(pick.lastError().text());
            break;
        }
        QList<qint64> ids;
        QList<ResultRow> rows;
        const int n = int(RowColumns().size());
        while (pick.next()) {
            ids << pick.value(0).toLongLong();
            QVariantList v;
            for (int i = 1; i <= n; ++i)
                v << pick.value(i);
            rows << RowFromValues(v);
        }
        pick.finish();
        haveRows = ids.size() == Batch;
        if (ids.isEmpty() || !openTarget()) break;
        QString problem;
        bool ok = db_.transaction();
        int failedAt = -1;
        for (int i = 0; ok && i < rows.size(); ++i) {
            ok = InsertRow(db_, rows[i], &problem);
            if (!ok) failedAt = i;
        }
        if (ok) ok = db_.commit();
        if (!ok) {
            if (problem.isEmpty()) problem = db_.lastError().text();
            db_.rollback();
            fail(problem);
            // A database that answers but refuses one row (a constraint, a value it cannot
            // take) would hold every later row back for ever: that row is set aside in the
            // queue file (table refused, kept for a look by hand) and the rest go on.
            QSqlQuery alive(db_);
            if (failedAt >= 0 && alive.exec(QStringLiteral("SELECT 1")) &&
                setAside(ids[failedAt])) {
                haveRows = true;
                continue;
            }
            closeTarget(); // a lost server: the next attempt connects anew
            break;
        }
        lastReason_.clear();
        // Only now the rows leave the queue. Should this fail, the next attempt sends them
        // again and the unique key drops them there.
        QSqlQuery drop(queue_);
        drop.prepare(QStringLiteral("DELETE FROM pending WHERE id <= ?"));
        drop.addBindValue(ids.last());
        if (!drop.exec()) {
            fail(drop.lastError().text());
            break;
        }
        owner_->delivered_.fetch_add(rows.size(), std::memory_order_acq_rel);
    }
    publishWaiting();
}

bool QueueWorker::setAside(qint64 id)
{
    QSqlQuery q(queue_);
    if (!q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS refused AS SELECT * FROM pending WHERE 0")))
        return false;
    if (!queue_.transaction()) return false;
    QSqlQuery copy(queue_), drop(queue_);
    copy.prepare(QStringLiteral("INSERT INTO refused SELECT * FROM pending WHERE id = ?"));
    copy.addBindValue(id);
    drop.prepare(QStringLiteral("DELETE FROM pending WHERE id = ?"));
    drop.addBindValue(id);
    if (copy.exec() && drop.exec() && queue_.commit()) {
        owner_->refused_.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
    queue_.rollback();
    return false;
}

void QueueWorker::publishWaiting()
{
    int waiting = 0;
    QSqlQuery q(queue_);
    if (queue_.isOpen() && q.exec(QStringLiteral("SELECT COUNT(*) FROM pending")) && q.next())
        waiting = q.value(0).toInt();
    waiting += int(held_.size());
    owner_->waiting_.store(waiting, std::memory_order_release);
    if (waiting != lastWaiting_) {
        lastWaiting_ = waiting;
        emit owner_->waitingChanged(waiting);
    }
}

void QueueWorker::stop()
{
    if (retry_) retry_->stop();
    for (ResultRow &row : owner_->takeSubmitted())
        held_.push_back(std::move(row));
    queueHeldRows();
    // At close nobody is left to pass `failed` on: the log is told from here.
    if (!held_.empty())
        runtime::LogWrite(QStringLiteral("ErrInfo"),
                          QStringLiteral("Ergebnisdatenbank: ") + QString::number(held_.size()) +
                              QStringLiteral(" Ergebnis(se) weder in der Warteschlange noch in "
                                             "der Datenbank gespeichert, verloren"));
    closeTarget();
    queue_.close();
    queue_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(queueName_);
    owner_->workerStopped_.store(true, std::memory_order_release);
}

} // namespace results
