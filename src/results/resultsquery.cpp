/*
 * Runs the results window's database work on a thread of its own. Requests queued from any thread
 * are drained in order by runRequests, and each answer goes back through a locked list and the
 * answered signal. A ticket compared with wanted_ drops replaced requests, both before and between
 * statements. The connection is opened at the first wanted request, given a statement time-out and
 * an up-to-date schema, and is dropped after any failure so the next request reopens it. The
 * SQLite and libpq handles taken at opening let interrupt(), called from another thread, stop a
 * running statement or lock wait.
 */
#include "results/resultsquery.h"

#include "dialogs/translate.h"
#include "results/resultscsv.h"
#include "runtime/atomicfile.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <utility>

namespace results
{
namespace
{
QString T(const char *text)
{
    return dialogs::Translate(QString::fromUtf8(text));
}

// The drivers' own libraries are loaded with the Qt SQL plugin already; their interrupt entry
// points are taken by name so that the program needs no development files of either.
using SqliteInterrupt = void (*)(void *);
using SqliteBusyHandler = int (*)(void *, int (*)(void *, int), void *);
using PgGetCancel = void *(*)(void *);
using PgCancel = int (*)(void *, char *, int);
using PgFreeCancel = void (*)(void *);

struct Interrupts {
    SqliteInterrupt sqliteInterrupt = nullptr;
    SqliteBusyHandler sqliteBusyHandler = nullptr;
    PgGetCancel pgGetCancel = nullptr;
    PgCancel pgCancel = nullptr;
    PgFreeCancel pgFreeCancel = nullptr;
};

// Resolved once, at first use, as a function-local static. A null entry means the function was not
// found, and the code needing it is then skipped.
const Interrupts &interrupts()
{
    static const Interrupts fns = [] {
        Interrupts f;
        QLibrary sqlite(QStringLiteral("sqlite3"), 0);
        f.sqliteInterrupt = reinterpret_cast<SqliteInterrupt>(sqlite.resolve("sqlite3_interrupt"));
        f.sqliteBusyHandler =
            reinterpret_cast<SqliteBusyHandler>(sqlite.resolve("sqlite3_busy_handler"));
        QLibrary pq(QStringLiteral("pq"), 5);
        f.pgGetCancel = reinterpret_cast<PgGetCancel>(pq.resolve("PQgetCancel"));
        f.pgCancel = reinterpret_cast<PgCancel>(pq.resolve("PQcancel"));
        f.pgFreeCancel = reinterpret_cast<PgFreeCancel>(pq.resolve("PQfreeCancel"));
        // The three cancel functions only work together. If any is missing, no cancel handle is
        // ever taken, so interrupt() and forget() never call a missing one.
        if (!f.pgGetCancel || !f.pgCancel || !f.pgFreeCancel) f.pgGetCancel = nullptr;
        return f;
    }();
    return fns;
}

// The handle's type name tells which library the stored pointer belongs to, so a handle of another
// kind gives null rather than a wrong cast.
void *handleOf(const QSqlDatabase &db, const char *type)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), type) != 0) return nullptr;
    return *static_cast<void *const *>(h.constData());
}

bool isPg(const QSqlDatabase &db)
{
    return db.driverName() == QStringLiteral("QPSQL");
}
} // namespace

ResultsQuery::ResultsQuery(const DatabaseConfig &config, const QString &connectionName,
                           int statementTimeoutMs)
    : config_(config), connection_(connectionName), timeoutMs_(statementTimeoutMs)
{
}

bool ResultsQuery::wanted(const QueryRequest &r) const
{
    const int w = wanted_.load(std::memory_order_acquire);
    // An export is dropped only once the window ends (INT_MAX). A filter runs while its ticket is
    // at least the last superseded one: after supersede(7), ticket 6 is dropped and 7 runs.
    return r.kind == QueryRequest::Kind::Export ? w != INT_MAX : r.ticket >= w;
}

// SQLite's wait for a lock, in steps that look at the interrupt: sqlite3_interrupt ends a
// running statement but not its wait for a lock. Ends the wait after the time-out.
int ResultsQuery::busy(void *self, int count)
{
    // `count` is 0 at the first call of each wait, which restarts the timer. Returning 0 gives up
    // and the statement fails busy, while 1 retries after 5 ms; a 10 s time-out allows about 2000
    // rounds.
    auto *q = static_cast<ResultsQuery *>(self);
    if (count == 0) q->busySince_.start();
    if (q->interrupted_.load(std::memory_order_acquire) || q->busySince_.elapsed() >= q->timeoutMs_)
        return 0;
    QThread::msleep(5);
    return 1;
}

void ResultsQuery::interrupt()
{
    // The flag comes first, so a lock wait that begins after this call ends at its first round
    // even if nothing is running now.
    interrupted_.store(true, std::memory_order_release);
    std::lock_guard lock(handleMutex_);
    const Interrupts &f = interrupts();
    if (sqlite_ && f.sqliteInterrupt) f.sqliteInterrupt(sqlite_);
    if (pgCancel_ && f.pgCancel) {
        char reason[256];
        f.pgCancel(pgCancel_, reason, int(sizeof reason));
    }
}

bool ResultsQuery::ensureOpen(QString *problem)
{
    if (open_) return true;
    QSqlDatabase db = OpenDatabase(config_, connection_, problem);
    bool ok = db.isOpen();
    if (ok) {
        std::lock_guard lock(handleMutex_);
        const Interrupts &f = interrupts();
        if (isPg(db)) {
            if (f.pgGetCancel)
                // The driver names the handle after libpq's struct.
                if (void *conn = handleOf(db, "pg_conn*")) pgCancel_ = f.pgGetCancel(conn);
        } else {
            sqlite_ = handleOf(db, "sqlite3*");
        }
    }
    if (ok) {
        // A locked table or a busy server ends the statement after the time-out, not never.
        const Interrupts &f = interrupts();
        // The own busy handler replaces the driver's lock wait so that interrupt() can end it.
        // Without sqlite3_busy_handler, and for PostgreSQL, a statement sets the time-out instead.
        if (sqlite_ && f.sqliteBusyHandler) {
            f.sqliteBusyHandler(sqlite_, &ResultsQuery::busy, this);
        } else {
            QSqlQuery q(db);
            const QString sql = isPg(db) ? QStringLiteral("SET statement_timeout = %1")
                                         : QStringLiteral("PRAGMA busy_timeout = %1");
            ok = q.exec(sql.arg(timeoutMs_));
            if (!ok && problem) *problem = q.lastError().text();
        }
    }
    if (ok) ok = EnsureSchema(db, problem);
    // The local copy goes before forget() removes the connection by name, since Qt warns about
    // removing a connection whose copy still exists.
    db = QSqlDatabase();
    if (ok) {
        open_ = true;
        return true;
    }
    forget();
    return false;
}

void ResultsQuery::forget()
{
    {
        std::lock_guard lock(handleMutex_);
        if (pgCancel_) interrupts().pgFreeCancel(pgCancel_);
        pgCancel_ = nullptr;
        sqlite_ = nullptr;
    }
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
    open_ = false;
}

void ResultsQuery::close()
{
    if (QSqlDatabase::contains(connection_)) forget();
    // Set last, with release: once ended() reads true, this thread no longer touches the object
    // and the window may delete it.
    ended_.store(true, std::memory_order_release);
}

void ResultsQuery::request(const QueryRequest &r)
{
    {
        std::lock_guard lock(listMutex_);
        requests_.push_back(r);
    }
    // Runs runRequests on the thread this object lives in. One run may take several requests, and
    // later calls then find the list empty.
    QMetaObject::invokeMethod(this, "runRequests", Qt::QueuedConnection);
}

QList<QueryAnswer> ResultsQuery::takeAnswers()
{
    std::lock_guard lock(listMutex_);
    return std::exchange(answers_, {});
}

void ResultsQuery::answer(const QueryAnswer &a)
{
    {
        std::lock_guard lock(listMutex_);
        answers_.push_back(a);
    }
    emit answered();
}

void ResultsQuery::runRequests()
{
    for (;;) {
        QueryRequest r;
        {
            std::lock_guard lock(listMutex_);
            // The lock is held only to take a request, so request() never waits for a statement.
            if (requests_.isEmpty()) return;
            r = requests_.takeFirst();
        }
        run(r);
    }
}

void ResultsQuery::run(const QueryRequest &r)
{
    if (!wanted(r)) return;
    QueryAnswer a;
    a.kind = r.kind;
    a.ticket = r.ticket;
    a.names = r.names;
    a.file = r.file;
    QString problem;
    if (!ensureOpen(&problem)) {
        a.problem = T("Datenbank nicht erreichbar:") + u' ' + problem;
        if (wanted(r)) answer(a);
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (r.kind == QueryRequest::Kind::Export) {
        RowFilter every = r.filter;
        // An export writes every column, under the window's filter and limit.
        every.windowColumns = false;
        const QList<ResultRow> all = QueryRows(db, every, &problem);
        if (problem.isEmpty() &&
            !runtime::WriteFileAtomically(r.file, ResultsCsv(all, r.decimal, r.list)))
            a.problem = T("Nicht geschrieben:") + u' ' + r.file;
    } else {
        // Between statements a newer filter may have replaced this one: stop there.
        if (r.names) a.testNames = TestNames(db, &problem);
        // The lot's figures cover the whole filter; only the table is cut to the newest tableRows
        // rows.
        if (problem.isEmpty() && wanted(r)) a.lot = QueryLotValues(db, r.filter, &problem);
        RowFilter shown = r.filter;
        shown.limit = r.tableRows;
        shown.newest = true;
        if (problem.isEmpty() && wanted(r)) a.rows = QueryRows(db, shown, &problem);
    }
    if (!problem.isEmpty()) {
        a.problem = T("Datenbank:") + u' ' + problem;
        // The connection may have gone (a server restarted): the next request opens it anew.
        db = QSqlDatabase();
        forget();
    }
    // A filter replaced while its statements ran gives no answer; take() would drop it by its
    // ticket anyway.
    if (wanted(r)) answer(a);
}

} // namespace results
