#pragma once
// The results database through Qt SQL: where it is (section "Datenbank" of the program INI), its
// versioned schema (table schema_migrations, applied at first use) and the prepared statements
// that write and read rows. Every function takes the connection it works on, so each thread
// keeps its own (QSqlDatabase connections must not cross threads).
#include "analysis/lotstatistics.h"
#include "results/dberrors.h"
#include "results/resultrow.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace results
{

enum class DatabaseKind { Sqlite, Postgresql };

struct DatabaseConfig {
    DatabaseKind kind = DatabaseKind::Sqlite;
    QString sqliteFile; // the embedded database
    QString host;       // server (or a socket folder)
    int port = 5432;
    QString name, user;
    QString passwordFile; // libpq's password file for this station; empty: libpq's default
    QString problem;      // German; the setting that could not be taken (then SQLite is used)
    // Which test of an element tested again counts in the lot's figures ("Versuch": "letzter"
    // or "erster").
    analysis::CountedAttempt counted = analysis::CountedAttempt::Last;
};

// Section "Datenbank": Typ ("sqlite" or "postgresql"), Host, Port, Name, Benutzer,
// Passwortdatei, Versuch. Missing keys are written with their defaults. For SQLite `Name` is the
// file, relative to the data folder ("Ergebnisse.sqlite"). The password is never read from the INI.
DatabaseConfig LoadDatabaseConfig(const QString &dataPath);

// The queue of rows the database has not taken yet, beside the station's INI.
QString QueueFile(const QString &programIniFile);

// Adds a connection of this thread; `problem` (German) says why it could not be opened.
QSqlDatabase OpenDatabase(const DatabaseConfig &c, const QString &connectionName, QString *problem);
QSqlDatabase OpenSqlite(const QString &file, const QString &connectionName, QString *problem);
// A value for a libpq connection string as libpq reads it back whole: in single quotes, with
// backslash and quote escaped (nothing in it can add an option).
QString ConninfoQuoted(const QString &value);

inline constexpr int SchemaVersion = 4;
// The columns migration 4 added (element, recipe, attempt, instruments), in table order.
const QStringList &ElementColumns();
// Applies the migrations up to `upTo` that are missing; safe against another station doing
// the same at the same moment. False with `problem` set when it failed.
bool EnsureSchema(QSqlDatabase &db, QString *problem, int upTo = SchemaVersion);
// The highest applied migration; 0 for a database without the table.
int AppliedSchemaVersion(QSqlDatabase &db);

// One row per stored series: INSERT … ON CONFLICT on station, folder and stem DO UPDATE, so a
// row sent twice stays one and a stem stored again replaces its row. False on a database error
// (`problem` set, `kind` says whether a retry can pass it).
bool InsertRow(QSqlDatabase &db, const ResultRow &r, QString *problem, DbErrorKind *kind = nullptr);

struct RowFilter {
    QString testName;  // empty: every lot
    QString from, to;  // stored_at bounds as text ("yyyy-MM-dd…"), inclusive; empty: open
    QString verdict;   // empty: every verdict
    QString elementId; // empty: every element; else that element's tests (its history)
    int limit = 1000000;
    // Only what the results window shows and counts (time, lot, number, element, element ID,
    // attempt, station, stem, files, the figures and UBeiIref's limits, verdict); the other
    // fields come back empty.
    bool windowColumns = false;
    // With a limit: the newest `limit` rows (still returned in test order).
    bool newest = false;
};
// Rows in test order (stored_at, then id).
QList<ResultRow> QueryRows(QSqlDatabase &db, const RowFilter &f, QString *problem);
// What the lot statistics and the plots need of every filtered row, in test order: the
// verdict, UBeiIref (NaN not reached), lot and element ID, and the limits of the newest row.
struct LotValues {
    std::vector<analysis::LotEntry> entries;
    double lower = Unknown, upper = Unknown;
};
LotValues QueryLotValues(QSqlDatabase &db, const RowFilter &f, QString *problem);

// The test names present, sorted; `problem` set when the query failed.
QStringList TestNames(QSqlDatabase &db, QString *problem = nullptr);

} // namespace results
