#include "results/queueworker.h"

#include "results/resultswriter.h"
#include "runtime/logfile.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>

namespace results
{
namespace
{
constexpr int Batch = 200; // rows per database transaction
// A lock held by someone else is waited for this long, then the attempt ends and the rows wait
// for the next one: the writer stays free to queue new rows and to end at the close.
constexpr int LockWaitMs = 2000;
// The first pause after an attempt that failed; each further failure doubles it, up to retryMs.
constexpr int FirstPauseMs = 1000;

QString pendingColumns()
{
    return RowColumns().join(QStringLiteral(", "));
}

// A queue file of an older program lacks the columns added since: they are appended, in the
// same order to both tables, so its waiting rows still go out and a refused row can still be
// set aside (refused is a copy of pending's shape).
bool addNewColumns(QSqlQuery &q)
{
    for (const QString &table : {QStringLiteral("pending"), QStringLiteral("refused")}) {
        if (!q.exec(QStringLiteral("PRAGMA table_info(") + table + u')')) return false;
        QStringList have;
        while (q.next())
            have << q.value(1).toString();
        if (have.isEmpty()) continue; // no such table yet
        for (const QString &c : RowColumns())
            if (!have.contains(c) && !q.exec(QStringLiteral("ALTER TABLE ") + table +
                                             QStringLiteral(" ADD COLUMN ") + c))
                return false;
    }
    return true;
}
} // namespace

QueueWorker::QueueWorker(ResultsWriter *owner, DatabaseConfig target, QString queueFile,
                         int retryMs)
    : owner_(owner), target_(std::move(target)), queueFile_(std::move(queueFile)),
      retryMs_(retryMs), pauseMs_(std::min(FirstPauseMs, retryMs))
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
               pendingColumns() + u')') &&
        addNewColumns(q))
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
    if (db_.isOpen()) {
        QSqlQuery bound(db_);
        const bool pg = target_.kind == DatabaseKind::Postgresql;
        const QString wait = QString::number(LockWaitMs);
        if (!bound.exec(pg ? QStringLiteral("SET lock_timeout = ") + wait
                           : QStringLiteral("PRAGMA busy_timeout = ") + wait))
            problem = bound.lastError().text();
        else if (EnsureSchema(db_, &problem))
            return true;
    }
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
    if (owner_->closing_.load(std::memory_order_acquire)) return;
    owner_->attempts_.fetch_add(1, std::memory_order_acq_rel);
    queueHeldRows();
    if (!openQueue()) {
        scheduleRetry(true);
        return publishWaiting();
    }
    bool failed = false;
    bool haveRows = true;
    while (haveRows && !owner_->closing_.load(std::memory_order_acquire)) {
        QSqlQuery pick(queue_);
        pick.setForwardOnly(true);
        pick.prepare(QStringLiteral("SELECT id, ") + pendingColumns() +
                     QStringLiteral(" FROM pending ORDER BY id LIMIT ?"));
        pick.addBindValue(Batch);
        if (!pick.exec()) {
            fail(pick.lastError().text());
            failed = true;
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
        if (ids.isEmpty()) break;
        if (!openTarget()) {
            failed = true;
            break;
        }
        QString problem;
        DbErrorKind kind = DbErrorKind::Passing;
        bool ok = db_.transaction();
        int failedAt = -1;
        for (int i = 0; ok && i < rows.size(); ++i) {
            ok = InsertRow(db_, rows[i], &problem, &kind);
            if (!ok) failedAt = i;
        }
        if (ok) ok = db_.commit();
        if (!ok) {
            if (problem.isEmpty()) problem = db_.lastError().text();
            db_.rollback();
            // Only a row the database refuses for what it holds is set aside (table refused
            // of the queue file, for a look by hand), so it cannot hold back the rows after
            // it. Anything else (a lock, a time-out, a full disk, a missing right, a lost
            // server) keeps every row waiting for the next attempt.
            if (failedAt >= 0 && kind == DbErrorKind::Content &&
                setAside(ids[failedAt], rows[failedAt].stem, problem)) {
                haveRows = true;
                continue;
            }
            fail(problem);
            closeTarget(); // the next attempt connects anew
            failed = true;
            break;
        }
        lastReason_.clear();
        // Only now the rows leave the queue. Should this fail, the next attempt sends them
        // again and the unique key keeps one row each there.
        QSqlQuery drop(queue_);
        drop.prepare(QStringLiteral("DELETE FROM pending WHERE id <= ?"));
        drop.addBindValue(ids.last());
        if (!drop.exec()) {
            fail(drop.lastError().text());
            failed = true;
            break;
        }
        owner_->delivered_.fetch_add(rows.size(), std::memory_order_acq_rel);
    }
    scheduleRetry(failed);
    publishWaiting();
}

// After a failed attempt the next comes after a pause that grows with each failure in a row;
// after a good one at the regular interval.
void QueueWorker::scheduleRetry(bool failed)
{
    if (!retry_ || owner_->closing_.load(std::memory_order_acquire)) return;
    if (failed) {
        retry_->start(pauseMs_);
        pauseMs_ = std::min(pauseMs_ * 2, retryMs_);
    } else {
        pauseMs_ = std::min(FirstPauseMs, retryMs_);
        retry_->start(retryMs_);
    }
}

bool QueueWorker::setAside(qint64 id, const QString &stem, const QString &reason)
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
        emit owner_->rowRefused(stem, reason);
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
    // Too late: the program has gone on without this thread, which only waits to be ended
    // with the process.
    if (owner_->abandoned_.load(std::memory_order_acquire)) return;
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
    thread()->quit();
}

} // namespace results
