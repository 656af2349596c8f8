/*
 * Runs a PostgreSQL server for the database tests in the folder `dir_`. The constructor finds the
 * server programs, runs initdb and starts the server; when it cannot, it leaves its reason in
 * `skip_` or `failure_`. Every program goes through `run`, which under root wraps it in runuser as
 * the operator account, passes the password in PGPASSWORD, and puts the command and its output in
 * `failure_` when it fails. The server listens only on a Unix socket in `dir_`, which `config`,
 * `createDatabase` and `psql` reach as user vrt900. `stop` and `start` restart it, `kill` ends it
 * with SIGKILL, and the destructor stops it at once if it still runs.
 */
#include "support_pgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace
{
// With listen_addresses='' the server opens no TCP port. The number only names the socket file in
// `dir_`, so servers of other tests do not collide.
constexpr int Port = 5432; // names the socket file in our own folder only
}

PgServer::PgServer(const QString &password) : password_(password)
{
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The last version folder holding initdb, in the listing's order, is the one used.
    for (const QString &v : versions)
        if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
            bin_ = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
    if (bin_.isEmpty()) {
        skip_ = QStringLiteral("PostgreSQL server binaries not installed (package postgresql)");
        return;
    }
    if (geteuid() == 0) {
        // The server refuses to run as root: the station's operator account runs it.
        user_ = qEnvironmentVariable("VRT_RT_OPERATOR", QStringLiteral("vrt900-operator"));
        const passwd *pw = getpwnam(user_.toLocal8Bit().constData());
        if (!pw) {
            skip_ =
                QStringLiteral("running as root and user %1 does not exist (scripts/test makes it)")
                    .arg(user_);
            return;
        }
        // initdb and the server later run as the operator account, which needs to own the folder
        // to write in it.
        if (::chown(QFile::encodeName(dir_.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            failure_ = QStringLiteral("chown of the server folder failed");
            return;
        }
    }
    QStringList init{QStringLiteral("-D"),          dir_.filePath(QStringLiteral("data")),
                     QStringLiteral("-U"),          QStringLiteral("vrt900"),
                     QStringLiteral("-E"),          QStringLiteral("UTF8"),
                     QStringLiteral("--no-locale"), QStringLiteral("--no-sync")};
    // Without a password every local connection is trusted. With one, initdb reads it from a file
    // the operator account must be able to open, hence the chown.
    if (password_.isEmpty()) {
        init << QStringLiteral("-A") << QStringLiteral("trust");
    } else {
        QFile pw(dir_.filePath(QStringLiteral("initpw")));
        if (!pw.open(QIODevice::WriteOnly) || pw.write(password_.toUtf8() + '\n') < 0) {
            failure_ = QStringLiteral("cannot write the initial password file");
            return;
        }
        pw.close();
        if (!user_.isEmpty()) {
            const passwd *pwd = getpwnam(user_.toLocal8Bit().constData());
            if (!pwd || ::chown(QFile::encodeName(pw.fileName()).constData(), pwd->pw_uid,
                                pwd->pw_gid) != 0) {
                failure_ = QStringLiteral("chown of the initial password file failed");
                return;
            }
        }
        init << QStringLiteral("-A") << QStringLiteral("scram-sha-256")
             << QStringLiteral("--pwfile=") + pw.fileName();
    }
    // `run` has already set `failure_`, so the server is simply not started.
    if (!run(bin_ + QStringLiteral("initdb"), init, true)) return;
    start();
}

PgServer::~PgServer()
{
    if (running())
        run(bin_ + QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            true);
}

bool PgServer::run(const QString &program, const QStringList &args, bool asUser, QString *out) const
{
    QProcess p;
    QString prog = program;
    QStringList a = args;
    // Becomes `runuser -u <user> -- <program> <args>`.
    if (asUser && !user_.isEmpty()) {
        a = QStringList{QStringLiteral("-u"), user_, QStringLiteral("--"), program} + args;
        prog = QStringLiteral("runuser");
    }
    // Merging the channels puts the error output into `failure_` too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!password_.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), password_);
        p.setProcessEnvironment(env);
    }
    p.start(prog, a);
    // A run that lasts over 120 s, crashes or exits non-zero counts as failed.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        failure_ =
            prog + u' ' + a.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    if (out) *out = QString::fromUtf8(p.readAll()).trimmed();
    return true;
}

bool PgServer::start()
{
    const QString opts = QStringLiteral("-c listen_addresses='' -k %1 -p %2 -c fsync=off")
                             .arg(dir_.path())
                             .arg(Port);
    // `-w` waits until the server accepts connections. fsync=off skips disk flushes for the test
    // data.
    return run(bin_ + QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-l"),
                dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), opts,
                QStringLiteral("-w"), QStringLiteral("start")},
               true);
}

bool PgServer::stop()
{
    // A fast stop here; the destructor uses an immediate stop.
    return run(bin_ + QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
               true);
}

qint64 PgServer::postmasterPid() const
{
    QFile f(dir_.filePath(QStringLiteral("data/postmaster.pid")));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // The pid file's first line is the postmaster's id. When the file is missing, 0 means no
    // server.
    return f.readLine().trimmed().toLongLong();
}

bool PgServer::running() const
{
    const qint64 pid = postmasterPid();
    // Signal 0 sends nothing; it only tests that the process exists.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

bool PgServer::kill()
{
    const qint64 pid = postmasterPid();
    if (pid <= 0) return false;
    // The postmaster's children by their parent id, so each is killed by its own id.
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 child = entry.toLongLong(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        // After the ") " that closes the command name come the state and then the parent id, so
        // for "123 (postgres) S 100 ..." `fields[1]` is 100. Searching for the last ')' keeps a
        // name that itself contains ')' from shifting the fields.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid) children << child;
    }
    ::kill(pid_t(pid), SIGKILL);
    for (qint64 c : children)
        ::kill(pid_t(c), SIGKILL);
    // Waits up to 1000 × 10 ms = 10 s for the postmaster to be gone.
    for (int i = 0; i < 1000 && ::kill(pid_t(pid), 0) == 0; ++i)
        usleep(10000);
    return ::kill(pid_t(pid), 0) != 0;
}

bool PgServer::createDatabase(const QString &name)
{
    return run(bin_ + QStringLiteral("createdb"),
               {QStringLiteral("-h"), dir_.path(), QStringLiteral("-p"), QString::number(Port),
                QStringLiteral("-U"), QStringLiteral("vrt900"), name},
               true);
}

results::DatabaseConfig PgServer::config(const QString &database) const
{
    results::DatabaseConfig c;
    c.kind = results::DatabaseKind::Postgresql;
    // A folder given as host makes the client use the Unix socket there.
    c.host = dir_.path();
    c.port = Port;
    c.name = database;
    c.user = QStringLiteral("vrt900");
    return c;
}

QString PgServer::psql(const QString &database, const QString &sql) const
{
    QString out;
    if (!run(bin_ + QStringLiteral("psql"),
             {QStringLiteral("-h"), dir_.path(), QStringLiteral("-p"), QString::number(Port),
              QStringLiteral("-U"), QStringLiteral("vrt900"), QStringLiteral("-d"), database,
              QStringLiteral("-At"), QStringLiteral("-c"), sql},
             true, &out))
        return QStringLiteral("error: ") + failure_;
    return out;
}
