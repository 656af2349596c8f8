// Section "Datenbank" as a station's INI holds it: which database, and each setting that cannot
// be taken refused with its reason (the station then keeps its embedded database). The password
// is never read from the INI; a password file on which the group or others have any right is
// refused (libpq would ignore it), as is a path that cannot reach libpq unchanged.
#include "results/resultsdb.h"
#include "runtime/codec1252.h"
#include "runtime/programini.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace results;

class TstDatabaseConfig : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    int counter = 0;

    // Each call writes a new file (TALVEK_0.INI, TALVEK_1.INI, ...) in cp1252 with CRLF line ends,
    // points the program INI at it and loads the section, with Data in the temporary folder as the
    // data folder.
    DatabaseConfig load(const QStringList &lines)
    {
        const QString path = dir.filePath(QStringLiteral("TALVEK_%1.INI").arg(counter++));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(runtime::toCp1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        f.close();
        // The program INI is released before the new file is set, so that the load reads this
        // row's file.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(path);
        return LoadDatabaseConfig(dir.filePath(QStringLiteral("Data")));
    }

private slots:
    // Releases the program INI once all tests have run.
    void cleanupTestCase() { runtime::ReleaseProgramIni(); }
    void section_data();
    void section();
    void countedAttempt_data();
    void countedAttempt();
};

void TstDatabaseConfig::section_data()
{
    // A password file of each kind, made here (mode in the name).
    const auto rw = QFile::ReadOwner | QFile::WriteOwner;
    // Each name is the octal mode the permissions give; every mode other than 600 and 400 grants
    // the group or others some right.
    const QList<std::pair<QString, QFile::Permissions>> files{
        {QStringLiteral("600"), rw},
        {QStringLiteral("400"), QFile::ReadOwner},
        {QStringLiteral("644"), rw | QFile::ReadGroup | QFile::ReadOther},
        {QStringLiteral("610"), rw | QFile::ExeGroup},
        {QStringLiteral("620"), rw | QFile::WriteGroup},
        {QStringLiteral("601"), rw | QFile::ExeOther},
        {QStringLiteral("602"), rw | QFile::WriteOther}};
    const auto passFile = [&](const QString &mode) {
        return dir.filePath(QStringLiteral("pgpass_") + mode);
    };
    const QString ownerOnly = passFile(QStringLiteral("600"));
    const QString withSemicolon = dir.filePath(QStringLiteral("pg;pass"));
    for (const auto &[mode, perms] : files) {
        QFile f(passFile(mode));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("db:5432:vrt900:station:geheim\n");
        f.close();
        QVERIFY(f.setPermissions(perms));
    }
    // The same content as the owner-only file under a name with ';', so only the semicolon can
    // cause this row's refusal.
    QVERIFY(QFile::copy(ownerOnly, withSemicolon));
    QTest::addColumn<QStringList>("ini");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("problem"); // the start of the message, empty for none
    QTest::addColumn<QString>("sqliteFile");

    const QString data = dir.filePath(QStringLiteral("Data"));
    // One string holding the whole section with CRLF inside; load joins entries with CRLF, so
    // further entries become lines after it.
    const QString server = QStringLiteral(
        "[Datenbank]\r\nTyp=postgresql\r\nHost=db\r\nPort=5432\r\nName=vrt900\r\nBenutzer=station");
    // Without a [Datenbank] section the embedded file Ergebnisse.sqlite in the data folder is
    // used, with no problem reported.
    QTest::newRow("no section: embedded in the data folder")
        << QStringList{QStringLiteral("[Programm]")} << false << QString()
        << data + QStringLiteral("/Ergebnisse.sqlite");
    // A relative Name is resolved against the data folder, spaces included.
    QTest::newRow("another file, relative")
        << QStringList{QStringLiteral("[Datenbank]"), QStringLiteral("Typ=sqlite"),
                       QStringLiteral("Name=Los 4711.sqlite")}
        << false << QString() << data + QStringLiteral("/Los 4711.sqlite");
    QTest::newRow("server") << QStringList{server} << true << QString() << QString();
    // The type is matched without regard to case.
    QTest::newRow("server, type in capitals")
        << QStringList{QString(server).replace(QStringLiteral("postgresql"),
                                               QStringLiteral("PostgreSQL"))}
        << true << QString() << QString();
    QTest::newRow("server without host")
        << QStringList{QString(server).replace(QStringLiteral("Host=db"), QStringLiteral("Host="))}
        << false << QStringLiteral("Datenbank: für PostgreSQL fehlen Host oder Name")
        << data + QStringLiteral("/Ergebnisse.sqlite");
    // 70000 lies above the highest TCP port, 65535, so the whole section is refused and the
    // embedded database is used.
    QTest::newRow("port out of range")
        << QStringList{QString(server).replace(QStringLiteral("Port=5432"),
                                               QStringLiteral("Port=70000"))}
        << false << QStringLiteral("Datenbank: ungültiger Port 70000")
        << data + QStringLiteral("/Ergebnisse.sqlite");
    QTest::newRow("unknown type") << QStringList{QStringLiteral("[Datenbank]"),
                                                 QStringLiteral("Typ=mysql")}
                                  << false << QStringLiteral("Datenbank: unbekannter Typ mysql")
                                  << data + QStringLiteral("/Ergebnisse.sqlite");
    for (const auto &[mode, perms] : files) {
        // Only 600 and 400 are taken; for 644, 610, 620, 601 and 602 the expected message ends
        // with the file's path and the station falls back to Data/Ergebnisse.sqlite.
        const bool taken = mode == QStringLiteral("600") || mode == QStringLiteral("400");
        QTest::addRow("password file mode %s", qPrintable(mode))
            << QStringList{server, QStringLiteral("Passwortdatei=") + passFile(mode)} << taken
            << (taken ? QString()
                      : QStringLiteral("Datenbank: Gruppe und andere dürfen keine Rechte an der "
                                       "Passwortdatei haben (chmod 600): ") +
                            passFile(mode))
            << (taken ? QString() : data + QStringLiteral("/Ergebnisse.sqlite"));
    }
    QTest::newRow("password file path with a semicolon")
        << QStringList{server, QStringLiteral("Passwortdatei=") + withSemicolon} << false
        << QStringLiteral("Datenbank: Pfad der Passwortdatei darf kein ';' enthalten: ") +
               withSemicolon
        << data + QStringLiteral("/Ergebnisse.sqlite");
    QTest::newRow("password file missing")
        << QStringList{server,
                       QStringLiteral("Passwortdatei=") + dir.filePath(QStringLiteral("fehlt"))}
        << false
        << QStringLiteral("Datenbank: Passwortdatei nicht gefunden: ") +
               dir.filePath(QStringLiteral("fehlt"))
        << data + QStringLiteral("/Ergebnisse.sqlite");
}

void TstDatabaseConfig::section()
{
    QFETCH(QStringList, ini);
    QFETCH(bool, postgres);
    QFETCH(QString, problem);
    QFETCH(QString, sqliteFile);
    const DatabaseConfig c = load(ini);
    QCOMPARE(c.kind == DatabaseKind::Postgresql, postgres);
    QCOMPARE(c.problem, problem);
    // Rows for a server leave sqliteFile empty, so the path is checked only where a row names one.
    if (!sqliteFile.isEmpty()) QCOMPARE(c.sqliteFile, sqliteFile);
    if (postgres) {
        QCOMPARE(c.host, QStringLiteral("db"));
        QCOMPARE(c.port, 5432);
        QCOMPARE(c.name, QStringLiteral("vrt900"));
        QCOMPARE(c.user, QStringLiteral("station"));
    }
    // The section's keys are in the INI now (defaults written at first use), never a password.
    QCOMPARE(runtime::ParamReadString(QStringLiteral("Datenbank"), QStringLiteral("Passwort"),
                                      QStringLiteral("-")),
             QStringLiteral("-"));
    // Typ is present even for the row whose INI held only [Programm], which shows the defaults
    // were written.
    QVERIFY(!runtime::ParamReadString(QStringLiteral("Datenbank"), QStringLiteral("Typ"), QString())
                 .isEmpty());
}

// Which attempt of a retested element counts; a wrong word is said, and never costs the
// station its server.
void TstDatabaseConfig::countedAttempt_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("first");
    QTest::addColumn<QString>("problem");
    // No Versuch key means the last attempt counts, with no problem reported.
    QTest::newRow("default") << QString() << false << QString();
    QTest::newRow("last") << QStringLiteral("Versuch=letzter") << false << QString();
    // "Erster" with a capital letter is accepted, so the word is matched without regard to case.
    QTest::newRow("first") << QStringLiteral("Versuch=Erster") << true << QString();
    // An unknown word is reported but falls back to the last attempt.
    QTest::newRow("unknown word")
        << QStringLiteral("Versuch=jeder") << false
        << QStringLiteral(
               "Datenbank: Versuch muss \"letzter\" oder \"erster\" sein, nicht jeder (es zählt "
               "der letzte)");
}

void TstDatabaseConfig::countedAttempt()
{
    QFETCH(QString, key);
    QFETCH(bool, first);
    QStringList ini{QStringLiteral(
        "[Datenbank]\r\nTyp=postgresql\r\nHost=db\r\nPort=5432\r\nName=vrt900\r\nBenutzer=st")};
    // The default row adds no line, so the section holds only the server settings.
    if (!key.isEmpty()) ini << key;
    const DatabaseConfig c = load(ini);
    // Even with a refused Versuch word the kind stays PostgreSQL.
    QCOMPARE(c.kind, DatabaseKind::Postgresql);
    QCOMPARE(c.counted == analysis::CountedAttempt::First, first);
    QTEST(c.problem, "problem");
}

QTEST_GUILESS_MAIN(TstDatabaseConfig)
#include "tst_databaseconfig.moc"
