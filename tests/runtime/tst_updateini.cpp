// The one-shot update file: its instructions on a store, and the archive and clean-up
// around applying it to the program INI.
#include "runtime/formats.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"
#include "runtime/updateini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace runtime;

namespace {
// Base is the starting file for every lines row: two sections with CRLF endings, loaded afresh
// into each store.
const QByteArray Base = "[PROGRAMM]\r\nA=1\r\nB=2\r\n[Messgeraet]\r\nPort=ttyS0\r\nBaud=9600\r\n";

// The store's lines are joined with '|' so that a whole file compares as one string. The blank
// line after a section shows as "||", and the final blank line leaves a trailing '|'.
QString flat(const IniStore &s)
{
    return s.toLines().join(u'|');
}

// QVERIFY here returns only from this helper, so a failed open is recorded as a failure while the
// calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing file never equals the expected
// content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Each test gets its own temporary folder as the program's config folder; notices collects every
// text sent to the notice hook.
class TstUpdateIni : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    QStringList notices;

    QString config(const QString &name) const { return tmp->filePath(name); }

private slots:
    // The message box hook answers 0 at once, so no dialog can block a test. The program INI is
    // released and the parameter registry cleared before pointing at this test's TALVEK.INI, so
    // nothing cached from an earlier test carries over.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        notices.clear();
        SetMessageBoxHook([](const QString &, const QString &, const QStringList &) { return 0; });
        SetNoticeHook([this](const QString &t) { notices.append(t); });
        ReleaseProgramIni();
        ClearParamRegistry();
        SetProgramIniFile(config(QStringLiteral("TALVEK.INI")));
    }

    void cleanup() { ReleaseProgramIni(); }

    // Keywords and section names match in any letter case. DEL_KEY takes "section, key", and
    // REN_KEY takes "section, old, new" whatever section header it sits under. Every malformed or
    // unmatched instruction leaves the base unchanged.
    void lines_data()
    {
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("expected");

        const QString base = "[PROGRAMM]|A=1|B=2||[Messgeraet]|Port=ttyS0|Baud=9600|";
        QTest::newRow("DEL_SECTION") << "DEL_SECTION messgeraet"
                                     << "[PROGRAMM]|A=1|B=2|";
        QTest::newRow("keyword without regard to case") << "  del_section PROGRAMM  "
                                                        << "[Messgeraet]|Port=ttyS0|Baud=9600|";
        QTest::newRow("DEL_SECTION of a missing section") << "DEL_SECTION None" << base;
        QTest::newRow("DEL_KEY") << "DEL_KEY Programm, a"
                                 << "[PROGRAMM]|B=2||[Messgeraet]|Port=ttyS0|Baud=9600|";
        QTest::newRow("DEL_KEY without a section") << "DEL_KEY ,A" << base;
        QTest::newRow("DEL_KEY without a comma") << "DEL_KEY A" << base;
        QTest::newRow("REN_KEY names its own section")
            << "[Messgeraet]\nREN_KEY PROGRAMM , A , Neu"
            << "[PROGRAMM]|B=2|Neu=1||[Messgeraet]|Port=ttyS0|Baud=9600|";
        QTest::newRow("REN_KEY of a missing key changes nothing") << "REN_KEY PROGRAMM,X,B" << base;
        QTest::newRow("REN_KEY needs two commas") << "REN_KEY PROGRAMM,A" << base;
        QTest::newRow("REN_KEY with an empty old key") << "REN_KEY PROGRAMM,,B" << base;
        // A new name the file cannot hold as a key would lose the value at the next load.
        QTest::newRow("REN_KEY to an empty key") << "REN_KEY PROGRAMM,A," << base;
        QTest::newRow("REN_KEY to a key with '='") << "REN_KEY PROGRAMM,A,x=y" << base;
        // A replaced key keeps its place but takes the update's spelling ("b=20" replaces B=2).
        // Blanks around '=' are dropped, and an unknown section is appended at the end.
        QTest::newRow("assignments replace and append")
            << "[programm]\nb=20\nC = drei\n[Neu]\nk=v"
            << "[PROGRAMM]|A=1|b=20|C=drei||[Messgeraet]|Port=ttyS0|Baud=9600||[Neu]|k=v|";
        QTest::newRow("assignment before any section ignored") << "A=5\n[PROGRAMM" << base;
        // A header without its ']' closes the current section, so the A=5 after it has no section
        // and is ignored.
        QTest::newRow("header without ']' ends the section")
            << "[PROGRAMM]\n[PROGRAMM\nA=5" << base;
        // Lines starting with ';' or '//' are skipped; a later '//' cuts the rest of the line, and
        // the blanks before it are dropped too.
        QTest::newRow("'//' cuts; comments skipped")
            << "; A=7\n// A=8\n[PROGRAMM]\nA=http:x // old value 1\n  // B=9"
            << "[PROGRAMM]|A=http:x|B=2||[Messgeraet]|Port=ttyS0|Baud=9600|";
        QTest::newRow("keyword line is no assignment")
            << "[PROGRAMM]\nDEL_KEY=5\nREN_KEY=x" << base;
        QTest::newRow("'=' in the first place is no assignment") << "[PROGRAMM]\n=5" << base;
    }

    void lines()
    {
        QFETCH(QString, update);
        QFETCH(QString, expected);
        IniStore store;
        store.loadBytes(Base);
        // The instructions work on the store in memory only; nothing is written to disk here.
        ApplyUpdateLines(store, update.split(u'\n'));
        QCOMPARE(flat(store), expected);
    }

    // Archive numbers take at least three digits and simply grow wider past 999.
    void archiveName_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << "Update_001.INI";
        QTest::newRow("42") << 42 << "Update_042.INI";
        QTest::newRow("999") << 999 << "Update_999.INI";
        QTest::newRow("past 999 the number grows") << 1000 << "Update_1000.INI";
    }

    void archiveName()
    {
        QFETCH(int, n);
        QFETCH(QString, name);
        QCOMPARE(UpdateArchiveName(n), name);
    }

    void applyToProgramIni_data()
    {
        QTest::addColumn<int>("archived"); // update files in the archive already
        QTest::newRow("first update creates the archive") << 0;
        QTest::newRow("after 001 to 004 comes 005") << 4;
    }

    void applyToProgramIni()
    {
        QFETCH(int, archived);
        const QString archive = config(QStringLiteral("UPDATES"));
        if (archived > 0) QVERIFY(QDir().mkpath(archive));
        for (int n = 1; n <= archived; ++n)
            writeFile(archive + '/' + UpdateArchiveName(n), "old");
        writeFile(config(QStringLiteral("TALVEK.INI")), Base);
        const QByteArray update = "[Programm]\r\nA=neu\r\nDEL_KEY Messgeraet,Baud\r\n";
        writeFile(config(QStringLiteral("UPDATE.INI")), update);

        // B=3 is written after the INI is opened but before the update. The expected file holds
        // both B=3 and the update's changes, so both reach the disk.
        OpenProgramIni();
        ParamWriteString(QStringLiteral("PROGRAMM"), QStringLiteral("B"), QStringLiteral("3"));
        ApplyUpdateIni(tmp->path());

        // After applying, UPDATE.INI is gone. Its bytes sit unchanged under the next free archive
        // number, and no number after it is used.
        QVERIFY(!QFile::exists(config(QStringLiteral("UPDATE.INI"))));
        QCOMPARE(readFile(archive + '/' + UpdateArchiveName(archived + 1)), update);
        QVERIFY(!QFile::exists(archive + '/' + UpdateArchiveName(archived + 2)));
        QCOMPARE(
            readFile(config(QStringLiteral("TALVEK.INI"))),
            QByteArray("[PROGRAMM]\r\nA=neu\r\nB=3\r\n\r\n[Messgeraet]\r\nPort=ttyS0\r\n\r\n"));
        // The reopened INI answers the lower-case section and key with the updated value.
        QCOMPARE(ParamReadString(QStringLiteral("programm"), QStringLiteral("a"), QString()),
                 QStringLiteral("neu"));
        QVERIFY(notices.isEmpty());
    }

    // Without an update file, the INI keeps every byte, its comment line included, and no archive
    // folder is made.
    void noUpdateFileChangesNothing()
    {
        const QByteArray original = "[PROGRAMM]\r\n; kept\r\nA=1\r\n";
        writeFile(config(QStringLiteral("TALVEK.INI")), original);
        ApplyUpdateIni(tmp->path());
        QCOMPARE(readFile(config(QStringLiteral("TALVEK.INI"))), original);
        QVERIFY(!QFile::exists(config(QStringLiteral("UPDATES"))));
    }
};

QTEST_GUILESS_MAIN(TstUpdateIni)
#include "tst_updateini.moc"
