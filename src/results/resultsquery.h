#pragma once
// The results window's reader: one thread with a connection of its own that runs the window's
// queries, so the UI thread never waits on the database (a locked table, a slow server). Every
// statement has a time-out; each answer goes back by a queued signal with the ticket of its
// request, and a request that a newer one has replaced is not run at all. At the end the
// statement running is interrupted (SQLite's interrupt, PostgreSQL's cancel request).
#include "results/resultsdb.h"

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <climits>
#include <mutex>

namespace results
{

struct QueryRequest {
    enum class Kind { Filter, Export };
    Kind kind = Kind::Filter;
    int ticket = 0;
    RowFilter filter;    // the window's filter
    int tableRows = 0;   // Kind::Filter: how many of the newest rows the table shows
    bool names = false;  // also the test names present (the lot list)
    QString file;        // Kind::Export: the CSV file
    QChar decimal, list; // Kind::Export: the station's separators, read on the UI thread
};

struct QueryAnswer {
    QueryRequest::Kind kind = QueryRequest::Kind::Filter;
    int ticket = 0;
    bool names = false;
    QStringList testNames;
    LotValues lot;
    QList<ResultRow> rows;
    QString file;
    QString problem; // German; empty when every statement succeeded
};

class ResultsQuery : public QObject
{
    Q_OBJECT
public:
    // How long one statement may wait (a lock, a busy server) before it fails.
    static constexpr int StatementTimeoutMs = 10000;

    ResultsQuery(const DatabaseConfig &config, const QString &connectionName,
                 int statementTimeoutMs = StatementTimeoutMs);

    // Any thread: filter requests below `ticket` are no longer wanted; INT_MAX ends all.
    void supersede(int ticket) { wanted_.store(ticket, std::memory_order_release); }
    // Any thread: queues a request for the query thread.
    void request(const QueryRequest &r);
    // Any thread: the answers given since the last call, in order (after `answered`).
    QList<QueryAnswer> takeAnswers();
    // True once the query thread has closed its connection and touches this no more.
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // Any thread: interrupts the statement running now, if any, and every wait for a lock
    // from now on (the window goes away).
    void interrupt();

public slots:
    // Calls into the query thread go by name and carry nothing: requests and answers pass
    // through lists under a mutex, so the hand-over is ordered in our own code.
    void runRequests();
    // On the query thread, as it ends: the connection goes with it.
    void close();

signals:
    void answered();

private:
    static int busy(void *self, int count);
    void run(const QueryRequest &request);
    void answer(const QueryAnswer &a);
    bool wanted(const QueryRequest &r) const;
    bool ensureOpen(QString *problem);
    void forget();

    DatabaseConfig config_;
    QString connection_;
    int timeoutMs_;
    bool open_ = false;
    std::atomic<int> wanted_{0};
    std::atomic<bool> interrupted_{false}, ended_{false};
    std::mutex listMutex_;
    QList<QueryRequest> requests_;
    QList<QueryAnswer> answers_;
    QElapsedTimer busySince_; // the query thread's: how long the current lock wait lasts
    // The open connection's handles for interrupt(), guarded: set and cleared on the query
    // thread, used from the window's.
    std::mutex handleMutex_;
    void *sqlite_ = nullptr;   // sqlite3*
    void *pgCancel_ = nullptr; // PGcancel*
};

} // namespace results
