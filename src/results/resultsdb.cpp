#include "results/resultsdb.h"

#include "dialogs/translate.h"
#include "runtime/programini.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace results
{

const QStringList &ElementColumns()
{
    static const QStringList columns = RowColumns().mid(RowColumns().indexOf("element_id"));
    return columns;
}

namespace
{
const QString Section = QStringLiteral("Datenbank");

QString T(const char *text)
{
    return dialogs::Translate(QString::fromUtf8(text));
}

bool isPg(const QSqlDatabase &db)
{
    return db.driverName() == QStringLiteral("QPSQL");
}

// Column types of the results table per driver: only ids, integers and reals differ.
QString realType(const QSqlDatabase &db)
{
    return isPg(db) ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
}

bool exec(QSqlQuery &q, const QString &sql, QString *problem)
{
    if (q.exec(sql)) return true;
    if (problem) *problem = q.lastError().text();
    return false;
}

// Migration 1: the table of stored series with its unique key. Migration 2: the compensation's
// C and the indexes the results window filters on.
QStringList migration(int version, const QSqlDatabase &db)
{
    const QString R = realType(db);
    if (version == 1) {
        QString cols;
        for (const QString &c : RowColumns()) {
            // Columns that later migrations add.
            if (c == QStringLiteral("compensation_pf") || ElementColumns().contains(c)) continue;
            QString type = QStringLiteral("TEXT NOT NULL DEFAULT ''");
            if (c == QStringLiteral("running_number"))
                type = isPg(db) ? QStringLiteral("BIGINT NOT NULL")
                                : QStringLiteral("INTEGER NOT NULL");
            else if (c == QStringLiteral("points"))
                type = QStringLiteral("INTEGER NOT NULL");
            else if (c.startsWith(QStringLiteral("max_")) ||
                     c.startsWith(QStringLiteral("u_bei")) ||
                     c.startsWith(QStringLiteral("i_leck")) ||
                     c.startsWith(QStringLiteral("alpha")) ||
                     c.startsWith(QStringLiteral("r_dyn")) ||
                     c == QStringLiteral("deviation_percent"))
                type = R;
            cols += QStringLiteral(", ") + c + u' ' + type;
        }
        const QString id = isPg(db) ? QStringLiteral("id BIGSERIAL PRIMARY KEY")
                                    : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS results (") + id + cols +
                QStringLiteral(", UNIQUE (station_host, station_folder, stem, stored_at))")};
    }
    if (version == 2)
        return {QStringLiteral("ALTER TABLE results ADD COLUMN compensation_pf ") + R,
                // The window's statistics read verdict and UBeiIref with its limits in test
                // order: held in the indexes, so a filter never touches the table's rows.
                QStringLiteral("CREATE INDEX IF NOT EXISTS results_lot ON results (test_name, "
                               "stored_at, verdict, u_bei_iref, u_bei_iref_min, u_bei_iref_max)"),
                QStringLiteral("CREATE INDEX IF NOT EXISTS results_time ON results (stored_at, "
                               "verdict, u_bei_iref, u_bei_iref_min, u_bei_iref_max)"),
                QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS results_verdict ON results (verdict, stored_at)")};
    // Migration 3: one row per stored series. A stem stored again (the same series, or a new
    // one over its files) replaces its row; rows an older program added for the same stem are
    // kept in results_replaced, the newest stays.
    if (version == 3)
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS results_replaced AS SELECT * FROM "
                               "results WHERE 1 = 0"),
                QStringLiteral("INSERT INTO results_replaced SELECT * FROM results r WHERE EXISTS "
                               "(SELECT 1 FROM results n WHERE n.station_host = r.station_host "
                               "AND n.station_folder = r.station_folder AND n.stem = r.stem AND "
                               "(n.stored_at > r.stored_at OR (n.stored_at = r.stored_at AND "
                               "n.id > r.id)))"),
                QStringLiteral("DELETE FROM results WHERE id IN (SELECT id FROM results_replaced)"),
                QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS results_stem ON results "
                               "(station_host, station_folder, stem)")};
    // Migration 4: who was tested, with which recipe and instruments, and the attempt. Rows
    // from before keep their values and get empty texts and attempt 1. The statistics'
    // indexes carry the element ID too (each element counted once), an element's history
    // has its own.
    if (version == 4) {
        QStringList sql;
        for (const QString &table : {QStringLiteral("results"), QStringLiteral("results_replaced")})
            for (const QString &c : ElementColumns())
                sql << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + c +
                           (c == QStringLiteral("attempt")
                                ? QStringLiteral(" INTEGER NOT NULL DEFAULT 1")
                                : QStringLiteral(" TEXT NOT NULL DEFAULT ''"));
        sql << QStringLiteral("DROP INDEX IF EXISTS results_lot")
            << QStringLiteral("DROP INDEX IF EXISTS results_time")
            << QStringLiteral("CREATE INDEX IF NOT EXISTS results_lot ON results (test_name, "
                              "stored_at, verdict, u_bei_iref, u_bei_iref_min, u_bei_iref_max, "
                              "element_id)")
            << QStringLiteral("CREATE INDEX IF NOT EXISTS results_time ON results (stored_at, "
                              "verdict, u_bei_iref, u_bei_iref_min, u_bei_iref_max, test_name, "
                              "element_id)")
            << QStringLiteral("CREATE INDEX IF NOT EXISTS results_element ON results "
                              "(element_id, stored_at)");
        return sql;
    }
    return {};
}

// The attempt of a row: one more than the tests of the same ID in the same lot stored before
// it, the row's own earlier store of the same stem not counted. Its values, in order: element
// ID, lot, stored at, station host, station folder, stem.
const QString AttemptSql = QStringLiteral(
    "(SELECT COUNT(*) + 1 FROM results WHERE element_id <> '' AND element_id = ? AND test_name "
    "= ? AND stored_at < ? AND NOT (station_host = ? AND station_folder = ? AND stem = ?))");

QString insertSql()
{
    static const QString sql = [] {
        const QStringList &c = RowColumns();
        QStringList marks;
        for (int i = 0; i < c.size(); ++i)
            marks << (c[i] == QStringLiteral("attempt") ? AttemptSql : QStringLiteral("?"));
        QStringList set;
        for (const QString &col : c)
            set << col + QStringLiteral(" = excluded.") + col;
        return QStringLiteral("INSERT INTO results (") + c.join(QStringLiteral(", ")) +
               QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) +
               QStringLiteral(") ON CONFLICT (station_host, station_folder, stem) DO UPDATE SET ") +
               set.join(QStringLiteral(", "));
    }();
    return sql;
}
} // namespace

DatabaseConfig LoadDatabaseConfig(const QString &dataPath)
{
    DatabaseConfig c;
    const QString typ =
        runtime::ParamReadString(Section, QStringLiteral("Typ"), QStringLiteral("sqlite"))
            .trimmed()
            .toLower();
    const QString name = runtime::ParamReadString(Section, QStringLiteral("Name"), QString());
    c.host = runtime::ParamReadString(Section, QStringLiteral("Host"), QString()).trimmed();
    c.port = runtime::ParamReadInteger(Section, QStringLiteral("Port"), 5432);
    c.user = runtime::ParamReadString(Section, QStringLiteral("Benutzer"), QString()).trimmed();
    c.passwordFile =
        runtime::ParamReadString(Section, QStringLiteral("Passwortdatei"), QString()).trimmed();
    // Name is the file only for the embedded database; a server setting that cannot be taken
    // falls back to the default file, not to a file named after the server's database.
    const bool ownFile = typ == QStringLiteral("sqlite") && !name.trimmed().isEmpty();
    const QString sqliteName = ownFile ? name.trimmed() : QStringLiteral("Ergebnisse.sqlite");
    c.sqliteFile = QDir::isAbsolutePath(sqliteName) ? sqliteName : dataPath + u'/' + sqliteName;
    const QString counted =
        runtime::ParamReadString(Section, QStringLiteral("Versuch"), QStringLiteral("letzter"))
            .trimmed()
            .toLower();
    QString countedProblem;
    if (counted == QStringLiteral("erster"))
        c.counted = analysis::CountedAttempt::First;
    else if (counted != QStringLiteral("letzter"))
        countedProblem = T("Datenbank: Versuch muss \"letzter\" oder \"erster\" sein, nicht ") +
                         counted + T(" (es zählt der letzte)");
    if (typ == QStringLiteral("postgresql")) {
        c.kind = DatabaseKind::Postgresql;
        c.name = name.trimmed();
        if (c.name.isEmpty() || c.host.isEmpty())
            c.problem = T("Datenbank: für PostgreSQL fehlen Host oder Name");
        else if (c.port <= 0 || c.port > 65535)
            c.problem = T("Datenbank: ungültiger Port ") + QString::number(c.port);
        else if (!c.passwordFile.isEmpty()) {
            // libpq ignores a password file others may read; say so instead of failing later.
            // libpq's own rule: any right of the group or of others and it is not read.
            const QFileInfo pf(c.passwordFile);
            const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
            if (c.passwordFile.contains(u';'))
                // Qt's PostgreSQL driver turns every ';' of the connection options into a
                // space before libpq sees them: such a path cannot be handed over unchanged.
                c.problem = T("Datenbank: Pfad der Passwortdatei darf kein ';' enthalten: ") +
                            c.passwordFile;
            else if (!pf.isFile())
                c.problem = T("Datenbank: Passwortdatei nicht gefunden: ") + c.passwordFile;
            else if (pf.permissions() & others)
                c.problem =
                    T("Datenbank: Gruppe und andere dürfen keine Rechte an der Passwortdatei "
                      "haben (chmod 600): ") +
                    c.passwordFile;
        }
        if (!c.problem.isEmpty()) c.kind = DatabaseKind::Sqlite;
    } else if (typ != QStringLiteral("sqlite")) {
        c.problem = T("Datenbank: unbekannter Typ ") + typ;
    }
    // Said with the server's problem, never instead of it: the database itself is unaffected.
    if (!countedProblem.isEmpty())
        c.problem = c.problem.isEmpty() ? countedProblem
                                        : c.problem + QStringLiteral("<BR>") + countedProblem;
    return c;
}

QString QueueFile(const QString &programIniFile)
{
    const QFileInfo ini(programIniFile);
    return ini.absolutePath() + QStringLiteral("/Ergebnisse_Warteschlange.sqlite");
}

QSqlDatabase OpenSqlite(const QString &file, const QString &connectionName, QString *problem)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    QDir().mkpath(QFileInfo(file).absolutePath());
    db.setDatabaseName(file);
    // Another station program or the results window may hold the file a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open() && problem) *problem = db.lastError().text();
    return db;
}

QString ConninfoQuoted(const QString &value)
{
    QString v = value;
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

QSqlDatabase OpenDatabase(const DatabaseConfig &c, const QString &connectionName, QString *problem)
{
    if (c.kind == DatabaseKind::Sqlite) return OpenSqlite(c.sqliteFile, connectionName, problem);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(c.host);
    db.setPort(c.port);
    db.setDatabaseName(c.name);
    db.setUserName(c.user);
    // A server that does not answer must not hold the queue for minutes.
    QString options = QStringLiteral("connect_timeout=5");
    if (!c.passwordFile.isEmpty())
        options += QStringLiteral(";passfile=") + ConninfoQuoted(c.passwordFile);
    db.setConnectOptions(options);
    if (!db.open() && problem) *problem = db.lastError().text();
    return db;
}

int AppliedSchemaVersion(QSqlDatabase &db)
{
    if (!db.tables().contains(QStringLiteral("schema_migrations"))) return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_migrations")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool EnsureSchema(QSqlDatabase &db, QString *problem, int upTo)
{
    // Nothing to apply: no lock taken and no right to create tables needed (a station's role
    // on a shared server may only write rows).
    if (AppliedSchemaVersion(db) >= upTo) return true;
    if (!db.transaction()) {
        if (problem) *problem = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    bool ok = true;
    // Two stations starting at once: the second waits for the first's migrations.
    if (isPg(db)) ok = exec(q, QStringLiteral("SELECT pg_advisory_xact_lock(900900)"), problem);
    if (ok)
        ok = exec(q,
                  QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER "
                                 "PRIMARY KEY, applied_at TEXT NOT NULL)"),
                  problem);
    int have = 0;
    if (ok && exec(q, QStringLiteral("SELECT MAX(version) FROM schema_migrations"), problem) &&
        q.next())
        have = q.value(0).toInt();
    for (int v = have + 1; ok && v <= upTo; ++v) {
        for (const QString &sql : migration(v, db))
            if (ok) ok = exec(q, sql, problem);
        if (!ok) break;
        QSqlQuery mark(db);
        mark.prepare(
            QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"));
        mark.addBindValue(v);
        mark.addBindValue(QDateTime::currentDateTime().toString(Qt::ISODate));
        if (!mark.exec()) {
            if (problem) *problem = mark.lastError().text();
            ok = false;
        }
    }
    if (ok && db.commit()) return true;
    if (ok && problem) *problem = db.lastError().text();
    db.rollback();
    return false;
}

bool InsertRow(QSqlDatabase &db, const ResultRow &r, QString *problem, DbErrorKind *kind)
{
    QSqlQuery q(db);
    bool ok = q.prepare(insertSql());
    if (ok) {
        const QVariantList values = RowValues(r);
        const qsizetype attempt = RowColumns().indexOf(QStringLiteral("attempt"));
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i != attempt) {
                q.addBindValue(values[i]);
                continue;
            }
            for (const QString &v :
                 {r.elementId, r.testName, r.storedAt, r.stationHost, r.stationFolder, r.stem})
                q.addBindValue(v.isNull() ? QStringLiteral("") : v);
        }
        ok = q.exec();
    }
    if (ok) return true;
    if (problem) *problem = q.lastError().text();
    if (kind) *kind = ClassifyDbError(db.driverName(), q.lastError().nativeErrorCode());
    return false;
}

namespace
{
// The WHERE clause of a filter and its values, in order.
QString whereOf(const RowFilter &f, QVariantList &binds)
{
    QString sql = QStringLiteral(" FROM results WHERE 1=1");
    if (!f.testName.isEmpty()) {
        sql += QStringLiteral(" AND test_name = ?");
        binds << f.testName;
    }
    if (!f.from.isEmpty()) {
        sql += QStringLiteral(" AND stored_at >= ?");
        binds << f.from;
    }
    if (!f.to.isEmpty()) {
        sql += QStringLiteral(" AND stored_at <= ?");
        binds << f.to;
    }
    if (!f.verdict.isEmpty()) {
        sql += QStringLiteral(" AND verdict = ?");
        binds << f.verdict;
    }
    if (!f.elementId.isEmpty()) {
        sql += QStringLiteral(" AND element_id = ?");
        binds << f.elementId;
    }
    return sql;
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds, QString *problem)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        if (problem) *problem = q.lastError().text();
        return false;
    }
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (q.exec()) return true;
    if (problem) *problem = q.lastError().text();
    return false;
}
} // namespace

QList<ResultRow> QueryRows(QSqlDatabase &db, const RowFilter &f, QString *problem)
{
    QStringList select = RowColumns();
    if (f.windowColumns) {
        static const QStringList shown{
            QStringLiteral("station_host"),   QStringLiteral("stored_at"),
            QStringLiteral("test_name"),      QStringLiteral("running_number"),
            QStringLiteral("stem"),           QStringLiteral("element"),
            QStringLiteral("u_bei_iref"),     QStringLiteral("u_bei_iref_min"),
            QStringLiteral("u_bei_iref_max"), QStringLiteral("verdict"),
            QStringLiteral("files"),          QStringLiteral("element_id"),
            QStringLiteral("attempt"),        QStringLiteral("i_leck"),
            QStringLiteral("alpha"),          QStringLiteral("r_dyn")};
        for (QString &c : select)
            if (!shown.contains(c)) c = QStringLiteral("NULL");
    }
    QVariantList binds;
    QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + whereOf(f, binds);
    sql += f.newest ? QStringLiteral(" ORDER BY stored_at DESC LIMIT ?")
                    : QStringLiteral(" ORDER BY stored_at, id LIMIT ?");
    binds << f.limit;
    QSqlQuery q(db);
    QList<ResultRow> rows;
    if (!run(q, sql, binds, problem)) return rows;
    const int n = int(RowColumns().size());
    QVariantList values;
    values.reserve(n);
    while (q.next()) {
        values.clear();
        for (int i = 0; i < n; ++i)
            values << q.value(i);
        rows << RowFromValues(values);
    }
    if (f.newest) std::reverse(rows.begin(), rows.end());
    return rows;
}

LotValues QueryLotValues(QSqlDatabase &db, const RowFilter &f, QString *problem)
{
    LotValues lot;
    QVariantList binds;
    const QString sql =
        QStringLiteral("SELECT verdict, u_bei_iref, u_bei_iref_min, u_bei_iref_max, test_name, "
                       "element_id") +
        whereOf(f, binds) + QStringLiteral(" ORDER BY stored_at");
    QSqlQuery q(db);
    if (!run(q, sql, binds, problem)) return lot;
    const QString pass = QStringLiteral("i.O."), fail = QStringLiteral("n.i.O.");
    QVariant lower, upper;
    while (q.next()) {
        const QString v = q.value(0).toString();
        const QVariant value = q.value(1);
        lot.entries.push_back({v == pass   ? analysis::Verdict::Pass
                               : v == fail ? analysis::Verdict::Fail
                                           : analysis::Verdict::None,
                               value.isNull() ? Unknown : value.toDouble(), q.value(4).toString(),
                               q.value(5).toString()});
        lower = q.value(2);
        upper = q.value(3);
    }
    lot.lower = lower.isNull() ? Unknown : lower.toDouble();
    lot.upper = upper.isNull() ? Unknown : upper.toDouble();
    return lot;
}

QStringList TestNames(QSqlDatabase &db, QString *problem)
{
    QStringList names;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!exec(q, QStringLiteral("SELECT DISTINCT test_name FROM results ORDER BY test_name"),
              problem))
        return names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

} // namespace results
