#pragma once
// A throwaway PostgreSQL server of the distribution's package for one test: initdb and pg_ctl
// in a temporary folder, run as a normal user (the tests run as root in CI), listening only on
// a Unix socket in that folder. Stopped and removed with the object. With a password its
// superuser "vrt900" logs in by scram-sha-256 (as a station's server asks), else by trust.
#include "results/resultsdb.h"

#include <QString>
#include <QTemporaryDir>

class PgServer
{
public:
    explicit PgServer(const QString &password = QString());
    ~PgServer();
    // Empty when the server runs; else why it could not be set up (for QSKIP or QFAIL).
    QString skipReason() const { return skip_; }
    QString failure() const { return failure_; }

    bool start();
    bool stop();
    // SIGKILL to the postmaster and every process it started, as a crash of the server would.
    bool kill();
    bool running() const;
    // A new database; a config that reaches it.
    bool createDatabase(const QString &name);
    results::DatabaseConfig config(const QString &database) const;
    // One SQL answer through psql, for checks from outside the program's code.
    QString psql(const QString &database, const QString &sql) const;

private:
    bool run(const QString &program, const QStringList &args, bool asUser,
             QString *out = nullptr) const;
    qint64 postmasterPid() const;

    QTemporaryDir dir_;
    QString bin_, user_, skip_, password_;
    mutable QString failure_;
};
