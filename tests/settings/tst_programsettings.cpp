// Loading the program settings: every key with its default, the error texts, bad values.
#include "runtime/codec1252.h"
#include "runtime/programini.h"
#include "runtime/strings.h"
#include "settings/programsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using settings::ProgramSettings;

namespace
{

// The settings table: section, key, default and the record field it fills.
struct Key {
    // The section the loader reads the key from; the file tests match it without regard to letter
    // case.
    const char *section;
    const char *key;
    // The default as the loader stores it, so it can be compared with the record field.
    QVariant def; // int or bool
    // Reads the matching field of a loaded record as a QVariant, so every row can compare it with
    // def.
    std::function<QVariant(const ProgramSettings &)> field;
};

// SHARED reads a field through load(), PLAIN reads it directly; both wrap the value in a QVariant.
#define SHARED(name) [](const ProgramSettings &s) { return QVariant(s.name.load()); }
#define PLAIN(name) [](const ProgramSettings &s) { return QVariant(s.name); }

// Built once on first use; the rows are in the order the loader reads and writes the keys, which
// keysWrittenInTableOrder relies on.
const QList<Key> &keyTable()
{
    static const QList<Key> t = {
        {"PROGRAMM", "MAxMethode", 2, SHARED(MAxMethode)},
        {"PROGRAMM", "HelligkeitMaximal", 127,
         [](const ProgramSettings &s) { return QVariant(int(s.HelligkeitMaximal)); }},
        {"PROGRAMM", "Helligkeitverwenden", true, PLAIN(Helligkeitverwenden)},
        {"PROGRAMM", "FarbeDCansteigend", 65280, PLAIN(FarbeDCansteigend)},
        {"PROGRAMM", "FarbeDCabfallend", 16776960, PLAIN(FarbeDCabfallend)},
        {"PROGRAMM", "FarbeAC", 65280, PLAIN(FarbeAC)},
        {"PROGRAMM", "FarbeGrenzwerte", 255, PLAIN(FarbeGrenzwerte)},
        {"PROGRAMM", "FarbeFastpen", 8421376, PLAIN(FarbeFastpen)},
        {"PROGRAMM", "FarbeCursor", 0, PLAIN(FarbeCursor)},
        {"PROGRAMM", "FehlerAnzeigezeitMs", 1000, PLAIN(FehlerAnzeigezeitMs)},
        {"PROGRAMM", "DateiAutomatik", true, PLAIN(DateiAutomatik)},
        {"PROGRAMM", "Titeleingeben", true, PLAIN(Titeleingeben)},
        {"ADCSETUP", "ZeitDCms", 11, SHARED(ZeitDCms)},
        {"ADCSETUP", "ZeitACms", 21, SHARED(ZeitACms)},
        {"PROGRAMM", "SpeichernalsJpg", true, PLAIN(SpeichernalsJpg)},
        {"PROGRAMM", "FarbeSkalaX", 16776960, PLAIN(FarbeSkalaX)},
        {"PROGRAMM", "FarbeSkalay", 255, PLAIN(FarbeSkalay)},
        {"PROGRAMM", "SpeichernletztesBild", true, PLAIN(SpeichernletztesBild)},
        {"PROGRAMM", "SpeichernalsXLS", true, PLAIN(SpeichernalsXLS)},
        {"PROGRAMM", "SpeichernalsCRV", true, PLAIN(SpeichernalsCRV)},
        {"PROGRAMM", "SpeichernalsCSV", true, PLAIN(SpeichernalsCSV)},
        {"PROGRAMM", "KennlinieAnzeigen", true, SHARED(KennlinieAnzeigen)},
        {"PROGRAMM", "FarbeScopepanel", 0, PLAIN(FarbeScopepanel)},
        {"PROGRAMM", "Farbescope", 8421504, PLAIN(Farbescope)},
        {"PROGRAMM", "FarbeGrid", 32768, PLAIN(FarbeGrid)},
        {"PROGRAMM", "FarbeKennlinie", 65535, PLAIN(FarbeKennlinie)},
        {"THREADS", "ProgPriority", 6, PLAIN(ProgPriority)},
        {"THREADS", "ScanPriority", 6, SHARED(ScanPriority)},
        {"THREADS", "ProgAffinity", 3, PLAIN(ProgAffinity)},
        {"THREADS", "ScanAffinity", 3, SHARED(ScanAffinity)},
        {"THREADS", "Delayafterscan", 100, SHARED(Delayafterscan)},
        {"PROGRAMM", "StoponClick", true, PLAIN(StoponClick)},
        {"THREADS", "Sleep_or_Waitmues", 1, SHARED(Sleep_or_Waitmues)},
        {"PROGRAMM", "Kompensation", false, SHARED(Kompensation)},
        {"PROGRAMM", "Archiv", true, PLAIN(Archiv)},
    };
    // Returned by reference, so row indices stay the same for every data function and test.
    return t;
}

// Built-in error texts; the keys of empty ones are never written.
const QStringList kBuiltinErrorTexts = {QStringLiteral("unbekannter Fehler"),
                                        QStringLiteral("Sicherheitsschleife unterbrochen"),
                                        QStringLiteral("Fehlerstromerkennung ausgelöst"),
                                        QString(),
                                        QStringLiteral("Kommunikationsfehler"),
                                        QString(),
                                        QStringLiteral("Stelltrafo zurückfahren"),
                                        QString(),
                                        QString(),
                                        QString()};

// Gives the text the loader writes: a Boolean through BoolToWord, anything else as a decimal
// integer.
QString textOf(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool ? runtime::BoolToWord(v.toBool())
                                         : QString::number(v.toInt());
}

// A value other than the default, to see that each key lands in its own field.
QVariant otherThan(const QVariant &def, int row)
{
    // Flips a Boolean; shifts an integer by 17 plus the row, so rows with the same default get
    // different values, e.g. FarbeDCansteigend (row 3) 65300 and FarbeAC (row 5) 65302.
    return def.typeId() == QMetaType::Bool ? QVariant(!def.toBool())
                                           : QVariant(def.toInt() + 17 + row);
}

// One key line of the file with the section it stands under.
struct Entry {
    QString section, key, value;
};

// The INI file as written, in file order.
QList<Entry> readIni(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty list, so every later lookup finds nothing.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<Entry> out;
    QString section;
    // Lines are split on CRLF; a line in brackets sets the section, a line with '=' after at least
    // one character becomes an entry, and every other line is skipped.
    for (const QString &line : runtime::fromCp1252(f.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'[') && line.endsWith(u']'))
            section = line.mid(1, line.size() - 2);
        else if (const qsizetype eq = line.indexOf(u'='); eq > 0)
            out.append({section, line.left(eq), line.mid(eq + 1)});
    }
    return out;
}

// Returns the first value whose section and key match without regard to letter case; nullopt for
// an absent key, so an absent key and an empty value stay distinct.
std::optional<QString> iniValue(const QList<Entry> &ini, const QString &section, const QString &key)
{
    for (const Entry &e : ini)
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 &&
            e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.value;
    return std::nullopt;
}

} // namespace

class TstProgramSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    int counter = 0;
    // The file of the last load, read back by readIni after the load has written it.
    QString iniPath;

    // A fresh INI with the given lines (or no file at all), a fresh record, then the load.
    void load(const QStringList *lines)
    {
        // A new file name for every load, so no load sees the result of an earlier one.
        iniPath = dir.filePath(QStringLiteral("TALVEK_%1.INI").arg(counter++));
        // A null list writes no file, so the loader starts from nothing and must write every key.
        if (lines) {
            QFile f(iniPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(
                runtime::toCp1252(lines->join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        }
        // Releasing the held INI makes the next load read the new path.
        runtime::ReleaseProgramIni();
        runtime::SetProgramIniFile(iniPath);
        // The record is reset first so that a value left by an earlier load cannot pass as read.
        settings::programSettings() = ProgramSettings{};
        settings::LoadProgramSettings();
    }

    // Each full load rewrites the file some fifty times: the data-driven checks share one.
    struct Loaded {
        // The file as the load left it, in file order.
        QList<Entry> ini;
        // A copy of the record taken right after the load, so later loads do not change it.
        ProgramSettings record;
    };
    // fromEmpty holds the load without a file, fromOthers the load with every key set away from
    // its default.
    std::optional<Loaded> fromEmpty, fromOthers;

    // Writes each section header followed by its table keys, each set to otherThan of its default,
    // as text.
    QStringList otherValueLines() const
    {
        QStringList lines;
        for (const char *section : {"PROGRAMM", "ADCSETUP", "THREADS"}) {
            lines << QStringLiteral("[%1]").arg(QLatin1String(section));
            for (int r = 0; r < keyTable().size(); ++r)
                if (QLatin1String(keyTable()[r].section) == QLatin1String(section))
                    lines << QStringLiteral("%1=%2").arg(QLatin1String(keyTable()[r].key),
                                                         textOf(otherThan(keyTable()[r].def, r)));
        }
        return lines;
    }

private slots:
    // Both full loads run once here; the data-driven rows then only look at the two snapshots.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        load(nullptr);
        // Read right after the load, before the next load replaces the file path.
        fromEmpty = Loaded{readIni(iniPath), settings::programSettings()};
        const QStringList lines = otherValueLines();
        load(&lines);
        fromOthers = Loaded{readIni(iniPath), settings::programSettings()};
    }

    void emptyIniGainsEveryKey_data()
    {
        // The row index selects the table entry; the key names the row.
        QTest::addColumn<int>("row");
        for (int r = 0; r < keyTable().size(); ++r)
            QTest::newRow(keyTable()[r].key) << r;
    }
    void emptyIniGainsEveryKey()
    {
        QFETCH(int, row);
        const Key &k = keyTable()[row];
        // An absent key gives nullopt and fails the comparison, so every key must have been
        // written, with its default text.
        QCOMPARE(iniValue(fromEmpty->ini, k.section, k.key), textOf(k.def));
        // The record must hold the default too, not just the file.
        QCOMPARE(k.field(fromEmpty->record), k.def);
    }

    void emptyIniGainsErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        // One row per error code, ErrorCodeCount in all.
        for (int c = 0; c < settings::ErrorCodeCount; ++c)
            QTest::newRow(qPrintable(QStringLiteral("ECode%1").arg(c))) << c;
    }
    void emptyIniGainsErrorTexts()
    {
        QFETCH(int, code);
        // The built-in text of this code, empty for the codes without one.
        const QString builtin = kBuiltinErrorTexts[code];
        const auto stored = iniValue(fromEmpty->ini, QStringLiteral("PROGRAMM"),
                                     QStringLiteral("ECode%1").arg(code));
        if (builtin.isEmpty())
            QVERIFY(!stored); // an empty default is never written
        else
            QCOMPARE(stored, builtin);
        // Whether written or not, the record holds the built-in text.
        QCOMPARE(fromEmpty->record.ErrorTexts[code], builtin);
    }

    // The keys reach the file in the order they are read, section by section.
    void keysWrittenInTableOrder()
    {
        const QList<Entry> &ini = fromEmpty->ini;
        for (const char *section : {"PROGRAMM", "ADCSETUP", "THREADS"}) {
            QStringList expected, actual;
            for (const Key &k : keyTable())
                if (QLatin1String(k.section) == QLatin1String(section))
                    expected << QString::fromLatin1(k.key);
            // After the table's PROGRAMM keys come the ECode lines, only for 0, 1, 2, 4 and 6, the
            // codes whose built-in text is not empty.
            if (QLatin1String(section) == QLatin1String("PROGRAMM"))
                for (int c : {0, 1, 2, 4, 6})
                    expected << QStringLiteral("ECode%1").arg(c);
            for (const Entry &e : ini)
                if (e.section == QLatin1String(section)) actual << e.key;
            QCOMPARE(actual, expected);
        }
    }

    // Every key set to something else: each value lands in its own field and stays in the file.
    void everyKeyReadIntoItsField_data() { emptyIniGainsEveryKey_data(); }
    void everyKeyReadIntoItsField()
    {
        QFETCH(int, row);
        const Key &k = keyTable()[row];
        const QVariant expected = otherThan(k.def, row);
        // Reading the value into the right field shows that no two keys share a field.
        QCOMPARE(k.field(fromOthers->record), expected);
        // The value stays in the file as read, not replaced by the default.
        QCOMPARE(iniValue(fromOthers->ini, k.section, k.key), textOf(expected));
    }

    void errorTextsFromIni_data()
    {
        QTest::addColumn<QStringList>("lines");
        // The code is passed as a character, as ErrorTextFor takes it.
        QTest::addColumn<QChar>("code");
        QTest::addColumn<QString>("expected");
        const QString sec = QStringLiteral("[Programm]");
        QTest::newRow("override of code 1") << QStringList{sec, QStringLiteral("ECode1=Tür offen")}
                                            << QChar(u'1') << QStringLiteral("Tür offen");
        // The key is written in lower case: keys are matched without regard to letter case.
        QTest::newRow("text for a code without built-in text")
            << QStringList{sec, QStringLiteral("ecode3=Hochspannung fehlt")} << QChar(u'3')
            << QStringLiteral("Hochspannung fehlt");
        // An empty value replaces the built-in text of code 2 with nothing.
        QTest::newRow("empty value empties the text")
            << QStringList{sec, QStringLiteral("ECode2=")} << QChar(u'2') << QString();
        QTest::newRow("code 3 unset stays empty") << QStringList{sec} << QChar(u'3') << QString();
        // 'x' names no code, so ErrorTextFor falls back to code 0, whose text the file overrides
        // here.
        QTest::newRow("unknown code character takes code 0")
            << QStringList{sec, QStringLiteral("ECode0=Störung")} << QChar(u'x')
            << QStringLiteral("Störung");
    }
    void errorTextsFromIni()
    {
        QFETCH(QStringList, lines);
        QFETCH(QChar, code);
        QFETCH(QString, expected);
        // Each row starts from a fresh file holding only its own lines.
        load(&lines);
        QCOMPARE(settings::programSettings().ErrorTextFor(code), expected);
    }

    // The INI rules: an integer that is no number reads as the default and is repaired in the
    // file; a Boolean that is no true word reads as false and stays; numbers are not range
    // checked here.
    void badValues_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("expected");
        // What the key holds in the file after the load: the default when the value was repaired,
        // the stored text when kept.
        QTest::addColumn<QString>("fileAfter");
        QTest::newRow("colour not a number") << "Programm"
                                             << "FarbeGrid"
                                             << "grün" << QVariant(32768) << "32768";
        QTest::newRow("display time empty") << "Programm"
                                            << "FehlerAnzeigezeitMs"
                                            << "" << QVariant(1000) << "1000";
        // "11,5" is not a whole number, so it reads as the default 11 and the file is repaired to
        // "11".
        QTest::newRow("capture time with decimals") << "ADCSetup"
                                                    << "ZeitDCms"
                                                    << "11,5" << QVariant(11) << "11";
        QTest::newRow("method out of range kept") << "Programm"
                                                  << "MAxMethode"
                                                  << "7" << QVariant(7) << "7";
        QTest::newRow("priority 7 kept") << "Threads"
                                         << "ProgPriority"
                                         << "7" << QVariant(7) << "7";
        QTest::newRow("boolean word unknown") << "Programm"
                                              << "Helligkeitverwenden"
                                              << "vielleicht" << QVariant(false) << "vielleicht";
        // 70000 stays in the file, but the field keeps only the low 16 bits: 70000 - 65536 = 4464.
        QTest::newRow("brightness cut to 16 bits") << "Programm"
                                                   << "HelligkeitMaximal"
                                                   << "70000" << QVariant(4464) << "70000";
    }
    void badValues()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QVariant, expected);
        QFETCH(QString, fileAfter);
        // A file with only the row's section and key, so every other key takes its default.
        const QStringList lines{QStringLiteral("[%1]").arg(section), key + u'=' + stored};
        load(&lines);
        // The key is matched exactly against the table, so the rows spell keys as the table does;
        // sections may differ in case.
        const auto k = std::find_if(keyTable().begin(), keyTable().end(),
                                    [&](const Key &e) { return key == QLatin1String(e.key); });
        QVERIFY(k != keyTable().end());
        QCOMPARE(k->field(settings::programSettings()), expected);
        // iniValue ignores letter case, so the mixed-case section of the row still finds the key.
        QCOMPARE(iniValue(readIni(iniPath), section, key), fileAfter);
    }
};

// Runs without a GUI; only settings and the file are tested.
QTEST_GUILESS_MAIN(TstProgramSettings)
#include "tst_programsettings.moc"
