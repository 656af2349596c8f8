// The program INI: typed reads with their write-back rules, writes, the file they leave, the
// "$" path tokens, bounds, and failures to load and to close.
#include "runtime/atomicfile.h"
#include "runtime/formats.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/programini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace runtime;

namespace {
// One message box the hook in init recorded: its title, its text and its button captions. Each
// call of the hook appends one Box to boxes.
struct Box {
    QString title, text;
    QStringList buttons;
};

// Returned by stored() when the key is absent. In the data tables it is the expected text of a key
// that must not be in the file, or, in readBounds, the sign that no file is written.
const QString None = QStringLiteral("<none>");
} // namespace

// Each test function gets a fresh temporary directory and an empty boxes list from init. The
// process-wide program INI store is released before and after each test, so no loaded content
// carries over from one test to the next.
class TstProgramIni : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    // Path of TALVEK.INI in the current temporary directory. closeFailureKeepsStore points it into
    // a subfolder, and writeFile, fileBytes and stored follow it there.
    QString iniPath;
    // Filled by the message box hook set in init. Tests check it to see which failures show a box,
    // and with which title, text and buttons.
    QList<Box> boxes;

    // Writes the bytes straight to disk, past the store. It is used before the first Param call to
    // give the store a file to load, and in diskRewrittenOnlyWhenContentDiffers to change the file
    // behind the store's back.
    void writeFile(const QByteArray &bytes)
    {
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Returns an empty array when the file cannot be opened, for example when it does not exist
    // yet, so a missing file compares equal to empty content.
    QByteArray fileBytes() const
    {
        QFile f(iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // What the file on disk holds for a key, or None.
    QString stored(const QString &section, const QString &key) const
    {
        // A fresh IniStore parses the bytes on disk, so the answer reflects the file and not the
        // program's cached store. The optional value is empty for a missing key, which becomes
        // None.
        IniStore s;
        s.loadBytes(fileBytes());
        return s.value(section, key).value_or(None);
    }

    // Returns 0 when stat fails. A rewrite that replaces the file gives it a new inode, so an
    // unchanged inode shows that the disk was not touched.
    static ino_t inode(const QString &path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }

    // Only the permission bits, masked with 0777, or 0 when stat fails. ReadOwner, WriteOwner and
    // ReadGroup give 0640.
    static unsigned mode(const QString &path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

private slots:
    // QtTest calls this before every test function and every data row. The old store is released
    // before the new path is set, so the next access loads the new file. The registry, the bool
    // words and the separator are reset because tests change them and would otherwise leak into
    // later rows.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        iniPath = tmp->filePath(QStringLiteral("TALVEK.INI"));
        boxes.clear();
        // The hook records the box and answers 0, so no test waits on an operator.
        SetMessageBoxHook([this](const QString &t, const QString &x, const QStringList &b) {
            boxes.append({t, x, b});
            return 0;
        });
        ReleaseProgramIni();
        SetProgramIniFile(iniPath);
        ClearParamRegistry();
        boolWords() = BoolWords{};
        // The float rows expect ',' in written values, for example 0.5 written as "0,5" and 312500
        // with two decimals as "312500,00".
        SetDecimalSeparator(u',');
    }

    void cleanup() { ReleaseProgramIni(); }

    // Columns: the file's bytes (null means no file at all), the read's type, the default as text,
    // whether bool words are localized, the read's result as text, and the key's text on disk
    // afterwards.
    void readWriteBack_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("def");
        QTest::addColumn<bool>("localized");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("after"); // the key's text in the file afterwards

        // A null array tells readWriteBack to write no file, whereas with("") writes the key with
        // an empty value. The two cases give different results for int, float and string.
        const QByteArray none;
        // Other comes before Key, so readWriteBack can check that a write-back of Key keeps the
        // rest of the section.
        auto with = [](const char *value) {
            return QByteArray("[PROGRAMM]\r\nOther=1\r\nKey=") + value + "\r\n";
        };
        // A missing, non-numeric, empty or out-of-range value is replaced by the default.
        // 3000000000 exceeds 2147483647, the largest int. A valid value stays as written: "0300"
        // reads 300 and keeps its leading zero.
        QTest::newRow("int missing: written") << none << "int"
                                              << "5000" << false << "5000"
                                              << "5000";
        QTest::newRow("int invalid: repaired") << with("abc") << "int"
                                               << "5000" << false << "5000"
                                               << "5000";
        QTest::newRow("int empty: repaired") << with("") << "int"
                                             << "5000" << false << "5000"
                                             << "5000";
        QTest::newRow("int out of range: repaired") << with("3000000000") << "int"
                                                    << "5000" << false << "5000"
                                                    << "5000";
        QTest::newRow("int valid: kept") << with("-300") << "int"
                                         << "5000" << false << "-300"
                                         << "-300";
        QTest::newRow("int leading zero: kept") << with("0300") << "int"
                                                << "5" << false << "300"
                                                << "0300";

        // A missing float is written in general format with the ',' separator, and 312500 is not
        // put into exponent form. Both '.' and ',' read. Invalid text yields the default but stays
        // in the file, and an empty value reads 0 and stays empty, unlike int.
        QTest::newRow("float missing: general format") << none << "float"
                                                       << "0.5" << false << "0.5"
                                                       << "0,5";
        QTest::newRow("float large default") << none << "float"
                                             << "312500" << false << "312500"
                                             << "312500";
        QTest::newRow("float with '.'") << with("1.25") << "float"
                                        << "0.5" << false << "1.25"
                                        << "1.25";
        QTest::newRow("float with ','") << with("1,25") << "float"
                                        << "0.5" << false << "1.25"
                                        << "1,25";
        QTest::newRow("float invalid: default, kept") << with("abc") << "float"
                                                      << "0.5" << false << "0.5"
                                                      << "abc";
        QTest::newRow("float empty reads 0") << with("") << "float"
                                             << "0.5" << false << "0"
                                             << "";

        // A missing bool is written as "true", or as "ja" or "nein" when localized. Known words
        // read true whatever the setting, even with spaces around them. An unknown word reads
        // false and is left as it is.
        QTest::newRow("bool missing: true") << none << "bool"
                                            << "true" << false << "true"
                                            << "true";
        QTest::newRow("bool missing, localized: ja") << none << "bool"
                                                     << "true" << true << "true"
                                                     << "ja";
        QTest::newRow("bool missing false, localized") << none << "bool"
                                                       << "false" << true << "false"
                                                       << "nein";
        QTest::newRow("bool ja when not localized") << with("ja") << "bool"
                                                    << "false" << false << "true"
                                                    << "ja";
        QTest::newRow("bool I.O.") << with(" I.O. ") << "bool"
                                   << "false" << false << "true"
                                   << "I.O.";
        QTest::newRow("bool unknown word: false, not repaired") << with("xyz") << "bool"
                                                                << "true" << false << "false"
                                                                << "xyz";

        // An empty stored value reads empty rather than the default, and an empty default is never
        // written. A value that differs from the default only in letter case is kept as the file
        // has it.
        QTest::newRow("string missing: written") << none << "string"
                                                 << "abc" << false << "abc"
                                                 << "abc";
        QTest::newRow("string empty value reads empty") << with("") << "string"
                                                        << "abc" << false << ""
                                                        << "";
        QTest::newRow("string empty default never written") << none << "string"
                                                            << "" << false << "" << None;
        QTest::newRow("string equal to default but for case") << with("ABC") << "string"
                                                              << "abc" << false << "ABC"
                                                              << "ABC";
        QTest::newRow("string other text kept") << with("x y") << "string"
                                                << "abc" << false << "x y"
                                                << "x y";
    }

    // The file is written only for non-null rows, so the "missing" rows start with no file at all.
    // Results are compared as text: QString::number renders 0.5 with '.', whatever separator the
    // INI uses.
    void readWriteBack()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, type);
        QFETCH(QString, def);
        QFETCH(bool, localized);
        QFETCH(QString, result);
        QFETCH(QString, after);
        if (!file.isNull()) writeFile(file);
        boolWords().localizedBoolean = localized;

        const QString sec = QStringLiteral("Programm");
        const QString key = QStringLiteral("Key");
        QString got;
        if (type == QLatin1String("int"))
            got = QString::number(ParamReadInteger(sec, key, def.toInt()));
        else if (type == QLatin1String("float"))
            got = QString::number(ParamReadFloat(sec, key, def.toDouble()));
        else if (type == QLatin1String("bool"))
            got = ParamReadBool(sec, key, def == QLatin1String("true")) ? QStringLiteral("true")
                                                                        : QStringLiteral("false");
        else
            got = ParamReadString(sec, key, def);
        QCOMPARE(got, result);
        QCOMPARE(stored(QStringLiteral("PROGRAMM"), key), after);
        // This shows that the rewrite after a write-back kept Other=1, the key before Key.
        if (!file.isNull()) // the rest of the file survives the rewrite
            QCOMPARE(stored(QStringLiteral("PROGRAMM"), QStringLiteral("Other")),
                     QStringLiteral("1"));
        // No row, not even an invalid value, may raise a message box: values are repaired or kept
        // without asking.
        QVERIFY(boxes.isEmpty());
    }

    // Sections are upper-cased by every operation, found without regard to case, keep the
    // case the file gives them; keys take the case of the latest writer; comments go.
    void fileAfterReadsAndWrites()
    {
        writeFile("; written by hand\r\n[Programm]\r\n; note\r\nA=1\r\n");
        // The lower-case "programm" finds [Programm], and the missing B is written back with its
        // default 2, after A in that section.
        QCOMPARE(ParamReadInteger(QStringLiteral("programm"), QStringLiteral("B"), 2), 2);
        QCOMPARE(ParamReadInteger(QStringLiteral("Neu"), QStringLiteral("Hintdauer"), 5000), 5000);
        QVERIFY(
            ParamWriteString(QStringLiteral("PROGRAMM"), QStringLiteral("a"), QStringLiteral("7")));
        QCOMPARE(ParamReadString(QStringLiteral("PrOgRaMm"), QStringLiteral("A"), QString()),
                 QStringLiteral("7"));
        // The two reads add B=2 and a new section whose name is upper-cased to NEU. The write
        // renames A to a, the comments are gone, and each section ends with an empty line, all
        // with CR LF.
        QCOMPARE(fileBytes(), QByteArray("[Programm]\r\na=7\r\nB=2\r\n\r\n"
                                         "[NEU]\r\nHintdauer=5000\r\n\r\n"));
    }

    void writeOperations()
    {
        // Expected: B1 is written as "true" because localizedBoolean is still off, and B2, written
        // after it is set, as "nein". F1 with two decimals gives "312500,00" and F2 with none
        // gives "2". S, written to section "w", lands in [W] with ü and µ as single Windows-1252
        // bytes.
        QVERIFY(ParamWriteInteger(QStringLiteral("W"), QStringLiteral("I"), -7));
        QVERIFY(ParamWriteBool(QStringLiteral("W"), QStringLiteral("B1"), true));
        boolWords().localizedBoolean = true;
        QVERIFY(ParamWriteBool(QStringLiteral("W"), QStringLiteral("B2"), false));
        QVERIFY(ParamWriteFloat(QStringLiteral("W"), QStringLiteral("F1"), 312500, 2));
        QVERIFY(ParamWriteFloat(QStringLiteral("W"), QStringLiteral("F2"), 2.4, 0));
        QVERIFY(ParamWriteString(QStringLiteral("w"), QStringLiteral("S"),
                                 QString::fromUtf8("Prüf µA")));
        QCOMPARE(fileBytes(), QByteArray("[W]\r\nI=-7\r\nB1=true\r\nB2=nein\r\nF1=312500,00\r\n"
                                         "F2=2\r\nS=Pr\xFC"
                                         "f \xB5"
                                         "A\r\n\r\n"));
    }

    // A read that writes back what the file holds already must not touch the disk; a real
    // change, or a file changed behind the store's back, is rewritten.
    void diskRewrittenOnlyWhenContentDiffers()
    {
        // The first write creates the file. A read whose default equals the stored "1" must keep
        // the same inode.
        ParamWriteString(QStringLiteral("P"), QStringLiteral("K"), QStringLiteral("1"));
        const ino_t first = inode(iniPath);
        QVERIFY(first != 0);
        QCOMPARE(ParamReadString(QStringLiteral("P"), QStringLiteral("K"), QStringLiteral("1")),
                 QStringLiteral("1"));
        QCOMPARE(inode(iniPath), first);

        ParamWriteString(QStringLiteral("P"), QStringLiteral("K"), QStringLiteral("2"));
        // A new value replaces the file, so its inode changes.
        QVERIFY(inode(iniPath) != first);

        // The hand-written file drops [P]. The next read restores the store's content on disk, and
        // [OTHER] is lost.
        writeFile("[OTHER]\r\nx=1\r\n");
        ParamReadString(QStringLiteral("P"), QStringLiteral("K"), QStringLiteral("2"));
        QCOMPARE(fileBytes(), QByteArray("[P]\r\nK=2\r\n\r\n"));
    }

    // iniPath is a symlink to real.ini with mode 0640. After a write the link must still be a
    // link, the bytes must reach the target and the target's mode must not change. Exactly two
    // directory entries, the target and the link, mean no temporary file is left over.
    void rewriteKeepsLinkAndMode()
    {
        const QString real = tmp->filePath(QStringLiteral("real.ini"));
        {
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(
            QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(QFile::link(real, iniPath));
        ParamWriteInteger(QStringLiteral("P"), QStringLiteral("K"), 1);
        QVERIFY(QFileInfo(iniPath).isSymLink());
        QCOMPARE(fileBytes(), QByteArray("[P]\r\nK=1\r\n\r\n"));
        QCOMPARE(mode(real), 0640u);
        QCOMPARE(QDir(tmp->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void loadFailure()
    {
        QVERIFY(QDir().mkpath(iniPath)); // exists, cannot be read as a file
        // Typed access reports the file and goes on with the default; it never throws into
        // the event handler that asked.
        QCOMPARE(ParamReadInteger(QStringLiteral("P"), QStringLiteral("K"), 7), 7);
        // The failed load leaves the store unloaded and shows one "Informationen" box naming the
        // path.
        QVERIFY(!ProgramIniLoaded());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Informationen"));
        QCOMPARE(boxes[0].text, QStringLiteral("Fehler beim Öffnen von ") + iniPath);
        QCOMPARE(boxes[0].buttons, QStringList{QStringLiteral("OK")});
        // The test expects the write to report success even though the store could not be loaded.
        QVERIFY(ParamWriteString(QStringLiteral("P"), QStringLiteral("K"), QStringLiteral("x")));
        // Whole-store access still fails to its caller.
        QVERIFY_THROWS_EXCEPTION(IniLoadError, ProgramIniContentLines());
        // The start-up's own load shows no box of its own.
        boxes.clear();
        QVERIFY_THROWS_EXCEPTION(IniLoadError, OpenProgramIni(false));
        QVERIFY(boxes.isEmpty());
    }

    // The subfolder "later" does not exist yet, so the write succeeds in memory but the flush
    // cannot create the file. The failed close shows one "Bestätigung" box and keeps the store
    // loaded. Once the folder exists, a second close writes K=5, unloads the store and shows no
    // further box.
    void closeFailureKeepsStore()
    {
        iniPath = tmp->filePath(QStringLiteral("later/TALVEK.INI"));
        SetProgramIniFile(iniPath);
        QVERIFY(ParamWriteInteger(QStringLiteral("P"), QStringLiteral("K"), 5)); // flush fails
        QVERIFY(!FlushProgramIni());
        CloseProgramIni();
        QVERIFY(ProgramIniLoaded());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Bestätigung"));
        QCOMPARE(boxes[0].text, QStringLiteral("Fehler beim Schliessen von ") + iniPath);
        QCOMPARE(boxes[0].buttons, QStringList{QStringLiteral("OK")});

        QVERIFY(QDir().mkpath(tmp->filePath(QStringLiteral("later"))));
        CloseProgramIni();
        QVERIFY(!ProgramIniLoaded());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(stored(QStringLiteral("P"), QStringLiteral("K")), QStringLiteral("5"));
    }

    // A token is "$" followed by the name of a PATH registry entry, matched without regard to
    // case. "$Nope" names no entry and "$foo" names only a PROGRAMM entry, so neither changes.
    void expandPathTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("changed");

        QTest::newRow("no $: unchanged") << "/opt/x/abc"
                                         << "/opt/x/abc" << false;
        QTest::newRow("token") << "$APPPATH/Data"
                               << "/opt/App/Data" << true;
        QTest::newRow("token in any case") << "$apppath/x"
                                           << "/opt/App/x" << true;
        // Only the tokens change: the rest keeps its letter case.
        QTest::newRow("two tokens") << "$DATAPATH/$AppPath/y"
                                    << "/d/Data//opt/App/y" << true;
        QTest::newRow("no match: unchanged") << "$Nope/x"
                                             << "$Nope/x" << false;
        QTest::newRow("entry outside PATH is no token") << "$foo"
                                                        << "$foo" << false;
    }

    void expandPathTokens()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, changed);
        // Registry names are section and key joined by a dot. didChange starts as the opposite of
        // the expected value, so the comparison proves that ExpandPathTokens set it.
        RegisterParam(QStringLiteral("PATH.AppPath"), QStringLiteral("/opt/App"));
        RegisterParam(QStringLiteral("PATH.Datapath"), QStringLiteral("/d/Data"));
        RegisterParam(QStringLiteral("PROGRAMM.Foo"), QStringLiteral("bar"));
        bool didChange = !changed;
        QCOMPARE(ExpandPathTokens(text, &didChange), expected);
        QCOMPARE(didChange, changed);
    }

    // Reads feed the registry (later registrations replace the value), and an expanded read
    // that equals its default is written back expanded.
    void registryAndExpandedRead()
    {
        RegisterParam(QStringLiteral("PATH.AppPath"), QStringLiteral("/old"));
        // The same name in other letter case replaces the earlier value, so $APPPATH expands to
        // /opt/App and not /old.
        RegisterParam(QStringLiteral("path.APPPATH"), QStringLiteral("/opt/App"));
        writeFile("[PATH]\r\nDatapath=$APPPATH/Data\r\n");
        // The stored "$APPPATH/Data" expands to the default itself, so the expanded text is
        // written back. The read also registers PATH.Datapath, which makes $DATAPATH usable below.
        QCOMPARE(ParamReadExpanded(QStringLiteral("Path"), QStringLiteral("Datapath"),
                                   QStringLiteral("/opt/App/Data")),
                 QStringLiteral("/opt/App/Data"));
        QCOMPARE(stored(QStringLiteral("PATH"), QStringLiteral("Datapath")),
                 QStringLiteral("/opt/App/Data"));
        QCOMPARE(ExpandPathTokens(QStringLiteral("$DATAPATH/x")),
                 QStringLiteral("/opt/App/Data/x"));

        // A typed read in PATH registers its value as text too, so $NUM expands to "7".
        QCOMPARE(ParamReadInteger(QStringLiteral("Path"), QStringLiteral("Num"), 7), 7);
        QCOMPARE(ExpandPathTokens(QStringLiteral("$NUM")), QStringLiteral("7"));
    }

    // A value the file's code page cannot hold would come back as '?' (another folder): it is
    // used for this run, never written, and the operator is told once.
    void valueOutsideCodePage()
    {
        QStringList notices;
        SetNoticeHook([&](const QString &t) { notices << t; });
        writeFile("[PATH]\r\nExportpath=/x\r\n");
        // The Cyrillic and CJK letters have no place in Windows-1252, while ü does.
        const QString folder = QStringLiteral("/st/Prüfstand-\u0416\u4E2D/Data");
        QCOMPARE(ParamReadExpanded(QStringLiteral("Path"), QStringLiteral("Datapath"), folder),
                 folder);
        QCOMPARE(ParamReadString(QStringLiteral("Path"), QStringLiteral("Reportspath"),
                                 folder + QStringLiteral("2")),
                 folder + QStringLiteral("2"));
        // The write reports success even though the value never reaches the file.
        QVERIFY(ParamWriteString(QStringLiteral("Programm"), QStringLiteral("LetzterVersuchsPfad"),
                                 folder));
        // Used as it is for this run, through the registry too.
        QCOMPARE(ExpandPathTokens(QStringLiteral("$DATAPATH/x")), folder + QStringLiteral("/x"));
        QCOMPARE(stored(QStringLiteral("PATH"), QStringLiteral("Datapath")), None);
        QCOMPARE(stored(QStringLiteral("PATH"), QStringLiteral("Reportspath")), None);
        QCOMPARE(stored(QStringLiteral("PROGRAMM"), QStringLiteral("LetzterVersuchsPfad")), None);
        // The values left out leave no '?' behind, and the hand-written Exportpath survives the
        // rewrites.
        QVERIFY(!fileBytes().contains('?'));
        QCOMPARE(stored(QStringLiteral("PATH"), QStringLiteral("Exportpath")), QStringLiteral("/x"));
        // A value the code page holds (umlauts) is written as before.
        QCOMPARE(ParamReadString(QStringLiteral("Path"), QStringLiteral("Temppath"),
                                 QStringLiteral("/st/Prüfstand")),
                 QStringLiteral("/st/Prüfstand"));
        QCOMPARE(stored(QStringLiteral("PATH"), QStringLiteral("Temppath")),
                 QStringLiteral("/st/Prüfstand"));
        // Three values outside the code page, yet a single notice, and it names the folder and the
        // code page.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(folder) && notices[0].contains(QStringLiteral("Windows-1252")),
                 qPrintable(notices[0]));
        // The hook captures notices by reference, and notices goes away when this test returns.
        SetNoticeHook({});
    }

    // Bounds holds four ints, written comma-joined. A field that is not a number reads 0, and too
    // few fields fill with 0. Neither case is repaired on disk; only a missing key is written.
    void readBounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Bounds>("expected");
        QTest::addColumn<QString>("after");

        QTest::newRow("missing: default written")
            << None << Bounds{10, 20, 300, 400} << "10,20,300,400";
        QTest::newRow("stored") << "1,-2,3,4" << Bounds{1, -2, 3, 4} << "1,-2,3,4";
        QTest::newRow("field not a number") << "1,x,3,4" << Bounds{1, 0, 3, 4} << "1,x,3,4";
        QTest::newRow("too few fields") << "5,6" << Bounds{5, 6, 0, 0} << "5,6";
    }

    void readBounds()
    {
        QFETCH(QString, text);
        QFETCH(Bounds, expected);
        QFETCH(QString, after);
        // The None row writes no file, so the read finds no key and writes the default.
        if (text != None) writeFile("[FOPARAMS]\r\nBounds=" + text.toLatin1() + "\r\n");
        QCOMPARE(
            ReadBounds(QStringLiteral("FoParams"), QStringLiteral("Bounds"), {10, 20, 300, 400}),
            expected);
        QCOMPARE(stored(QStringLiteral("FOPARAMS"), QStringLiteral("Bounds")), after);
    }

    void writeBounds()
    {
        // The section is upper-cased and the negative first field is written with its sign.
        WriteBounds(QStringLiteral("FoParams"), QStringLiteral("Bounds"), {-1, 2, 30, 40});
        QCOMPARE(fileBytes(), QByteArray("[FOPARAMS]\r\nBounds=-1,2,30,40\r\n\r\n"));
    }

    void contentAccess()
    {
        // Spaces around key and value are trimmed, the comment line is dropped and the line
        // without "=" is kept. The section is followed by an empty line.
        ReplaceProgramIniContent({QStringLiteral("[ext]"), QStringLiteral(" Word = w.exe "),
                                  QStringLiteral("; gone"), QStringLiteral("loose")});
        QCOMPARE(fileBytes(), QByteArray("[ext]\r\nWord=w.exe\r\nloose\r\n\r\n"));
        // After the release, the content calls load the file again from disk. The trailing empty
        // line is the fourth entry, and section lookups ignore case but leave out the header and
        // the empty line.
        ReleaseProgramIni();
        QCOMPARE(ProgramIniContentLines(), QStringList({"[ext]", "Word=w.exe", "loose", ""}));
        QVERIFY(ProgramIniSectionExists(QStringLiteral("Ext")));
        QVERIFY(!ProgramIniSectionExists(QStringLiteral("None")));
        QCOMPARE(ProgramIniSectionLines(QStringLiteral("EXT")),
                 QStringList({"Word=w.exe", "loose"}));
    }

    // Only our own temp files of writers that are gone are removed.
    void staleTempFilesRemoved()
    {
        QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
        QVERIFY(pidMax.open(QIODevice::ReadOnly));
        // pid_max plus one can never be a process ID, so that writer is surely gone. The parent
        // from getppid is alive, so its file must stay, and the .bak file lacks the marker.
        const QString deadPid = QString::number(pidMax.readAll().trimmed().toLongLong() + 1);
        const QString marker = QLatin1String(TempFileMarker);
        const QString dead = iniPath + marker + deadPid + QStringLiteral("-3");
        const QString live = iniPath + marker + QString::number(::getppid()) + QStringLiteral("-0");
        const QString foreign = iniPath + QStringLiteral(".bak");
        for (const QString &p : {dead, live, foreign}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        RemoveStaleIniTempFiles();
        QVERIFY(!QFile::exists(dead));
        QVERIFY(QFile::exists(live));
        QVERIFY(QFile::exists(foreign));
    }
};

// This builds a QCoreApplication main, so the test needs no display; the boxes are caught by the
// hook set in init.
QTEST_GUILESS_MAIN(TstProgramIni)
#include "tst_programini.moc"
