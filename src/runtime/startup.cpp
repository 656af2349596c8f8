/*
 * Brings the program up before its first window: it checks the program name and a single-instance
 * lock, derives the station folder and its parent, and makes sure TALVEK.INI exists or the
 * operator agrees to a new station. It then loads the INI and reads folders, general settings,
 * version texts, string constants and the language into the shared Environment. Every typed read
 * writes a missing key back into the loaded store, so the defaults given here reach the file when
 * CloseProgramIni flushes at the end. A false result means a message was already shown and the
 * program must end; Shutdown releases the store and frees the lock.
 */
#include "runtime/startup.h"

#include "runtime/environment.h"
#include "runtime/formats.h"
#include "runtime/hooks.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"
#include "runtime/strings.h"
#include "runtime/version.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <exception>
#include <memory>

namespace runtime {
namespace {

// Created by Startup and held until Shutdown; the object stays even when another process owns the
// lock and the start goes on because of command-line arguments.
std::unique_ptr<QLockFile> gInstanceLock;
// Set through SetLanguageHook; while empty, the language code is read but handed to nobody.
std::function<void(int)> gLanguageHook;

const QString kBestaetigung = QStringLiteral("Bestätigung");

// All start-up failures share this title and a single OK button.
void failBox(const QString &text)
{
    ShowMessageBox(kBestaetigung, text, {QStringLiteral("OK")});
}

// A folder is created only when it is a local path: it holds the separator and no doubled one.
bool isLocalPath(const QString &p)
{
    // Example: a path with single separators between its folders is made; a path with two
    // separators in a row anywhere, or a bare name without any separator, is left alone.
    return p.contains(PathSep) && !p.contains(QString(2, PathSep));
}

// Does nothing for any path isLocalPath rejects; mkpath also makes missing parent folders.
void makeFolder(const QString &p)
{
    if (isLocalPath(p))
        QDir().mkpath(p);
}

// The list separator when the INI names none: the regional one (";" where the region writes a
// decimal comma, "," elsewhere), unless that is the decimal separator the INI chose, which
// would leave a CSV line that no program can split ("0,25000000,2,50000000"); then ";".
QChar defaultListSeparator(QChar decimal)
{
    const QChar regional =
        QLocale::system().decimalPoint() == QStringLiteral(",") ? QChar(u';') : QChar(u',');
    // Trace: a region with a decimal comma gives ";", which differs from an INI decimal "," and is
    // returned; if the INI chose ";" as its decimal, the line below gives "," instead.
    if (regional != decimal) return regional;
    // Reached only when the regional choice equals the decimal: a decimal ";" yields ",", and a
    // decimal "," (on a region writing a decimal point) yields ";".
    return decimal == u';' ? QChar(u',') : QChar(u';');
}

// The defaults passed with this are "_", so a missing key is written back as "_"; this turns that
// placeholder, or an operator's own "_", into an empty string.
QString takeUnderscore(const QString &v) { return v == QStringLiteral("_") ? QString() : v; }

void readFolders()
{
    Environment &e = env();
    struct Row {
        const char *key;
        QString def;
        QString *target;
    };
    // Read in this order: a folder may use the $ tokens of the folders before it.
    e.Datapath = ParamReadExpanded(QStringLiteral("PATH"), QStringLiteral("Datapath"),
                                   e.AppPath + PathSep + QStringLiteral("Data"));
    makeFolder(e.Datapath);
    // CommonfilePath is read in this first batch because the CommonAppPath default below is built
    // from its value; its own default hangs below the parent folder VUVUROPath.
    const Row rows[] = {
        {"Exportpath", e.AppPath + PathSep + QStringLiteral("Export"), &e.Exportpath},
        {"CommonfilePath", e.VUVUROPath + PathSep + QStringLiteral("Gemeinsame Dateien"),
         &e.CommonfilePath},
    };
    // Each read stores its result in the Environment field the row points to, and that folder is
    // made right after.
    for (const Row &r : rows) {
        *r.target = ParamReadExpanded(QStringLiteral("PATH"), QLatin1String(r.key), r.def);
        makeFolder(*r.target);
    }
    // These defaults use values already read: CommonAppPath is the common folder plus the program
    // name, and Ramdiskpath defaults to the same Data folder as Datapath.
    const Row rest[] = {
        {"CommonAppPath", e.CommonfilePath + PathSep + e.ProgramName, &e.CommonAppPath},
        {"Reportspath", e.AppPath + PathSep + QStringLiteral("Reports"), &e.Reportspath},
        {"Scriptspath", e.AppPath + PathSep + QStringLiteral("Scripts"), &e.Scriptspath},
        {"Temppath", e.AppPath + PathSep + QStringLiteral("Temp"), &e.Temppath},
        {"Defaultspath", e.AppPath + PathSep + QStringLiteral("Defaults"), &e.Defaultspath},
        {"Resourcepath", e.AppPath + PathSep + QStringLiteral("Resource"), &e.Resourcepath},
        {"Ramdiskpath", e.AppPath + PathSep + QStringLiteral("Data"), &e.Ramdiskpath},
        {"Archivpath", e.AppPath + PathSep + QStringLiteral("Archiv"), &e.Archivpath},
    };
    for (const Row &r : rest) {
        *r.target = ParamReadExpanded(QStringLiteral("PATH"), QLatin1String(r.key), r.def);
        makeFolder(*r.target);
    }
}

// Startup reports an exception from here but carries on, so every field after the failing read
// keeps its earlier value.
void readGeneralSettings()
{
    Environment &e = env();
    const QString P = QStringLiteral("PROGRAMM");
    e.DebugModus = ParamReadBool(P, QStringLiteral("DebugModus"), false);
    e.DebugSQL = ParamReadBool(P, QStringLiteral("DebugSQL"), false);
    e.COM_Logging = ParamReadBool(P, QStringLiteral("COM_Logging"), true);
    e.Default_NKStellen = ParamReadInteger(P, QStringLiteral("Default_NKStellen"), 4);
    e.Fullscreen = ParamReadBool(P, QStringLiteral("Fullscreen"), true);
    // The screen limits default to the work area at this start; once written back, later starts
    // read the stored numbers even if the screen has changed.
    const QRect work = WorkArea();
    e.Screen_Height_Max = ParamReadInteger(P, QStringLiteral("Screen_Height_Max"), work.height());
    e.Screen_Width_Max = ParamReadInteger(P, QStringLiteral("Screen_Width_Max"), work.width());
    // The separators are stored as character codes, not characters; the decimal one is set first
    // because the list separator's default is derived from it.
    const int dec = ParamReadInteger(P, QStringLiteral("CSV_Kommazeichen_Wert"), 44);
    SetDecimalSeparator(QChar(char16_t(dec)));
    // Example: with the INI decimal "," on a decimal-comma region, the code of ";" is what gets
    // written back.
    const int list = ParamReadInteger(P, QStringLiteral("CSV_Trennzeichen_Wert"),
                                      defaultListSeparator(DecimalSeparator()).unicode());
    SetListSeparator(QChar(char16_t(list)));
    e.CsvExtension = ParamReadString(P, QStringLiteral("CSV_Dateierweiterung"),
                                     QStringLiteral("csv"));
    e.MyDatetimeFormat = ParamReadString(P, QStringLiteral("MyDatetimeFormat"),
                                         QStringLiteral("DD.MM.YYYY hh:mm:ss"));
    e.Testmodus = ParamReadBool(P, QStringLiteral("Testmodus"), false);
    e.UseExterneProgramme = ParamReadBool(P, QStringLiteral("UseExterneProgramme"), false);
    if (e.UseExterneProgramme) {
        const QString X = QStringLiteral("EXTERNEPROGRAMME");
        // The four entries are written as defaults only when the whole section is absent; once it
        // exists nothing is added and the section is used as it stands.
        if (!ProgramIniSectionExists(X)) {
            const QString office = QStringLiteral("C:\\Programme\\Microsoft Office\\Office");
            ParamReadExpanded(X, QStringLiteral("MS-Word"), office + QStringLiteral("\\WINWORD.exe"));
            ParamReadExpanded(X, QStringLiteral("MS-Word_PATH"), office);
            ParamReadExpanded(X, QStringLiteral("MS-EXCEL"), office + QStringLiteral("\\EXCEL.exe"));
            ParamReadExpanded(X, QStringLiteral("MS-EXCEL_PATH"), office);
        }
        // Cleared first so the list holds only this section's entries.
        e.ExterneProgramme.clear();
        // Each line is split at its first "=" into name and value; lines without "=" or starting
        // with it are skipped, and neither part is trimmed.
        for (const QString &line : ProgramIniSectionLines(X)) {
            const int eq = line.indexOf(u'=');
            if (eq > 0)
                e.ExterneProgramme.append({line.left(eq), line.mid(eq + 1)});
        }
    }
}

// Version, customer header and project come from the INI; product and build texts come from the
// compiled-in version data, with the program name standing in for a blank product name.
void readVersionAndProject()
{
    Environment &e = env();
    const QString P = QStringLiteral("PROGRAMM");
    e.Version = ParamReadString(P, QStringLiteral("Version"), QString());
    e.KundenProgrammHeader =
        takeUnderscore(ParamReadString(P, QStringLiteral("KundenProgrammHeader"), QStringLiteral("_")));
    const QString fileVersion = QString::fromLatin1(version::FileVersion);
    QString product = QString::fromLatin1(version::ProductName).trimmed();
    if (product.isEmpty())
        product = e.ProgramName;
    // Example: product "ABC" and file version "1.2" give Buildinfo "build 1.2" and a Produkinfo
    // beginning "ABC (build 1.2".
    e.Produkinfo = product + QStringLiteral(" (build ") + fileVersion +
                   QStringLiteral(" talvek elektronik)");
    e.Buildinfo = QStringLiteral("build ") + fileVersion;
    e.Projekt = takeUnderscore(ParamReadString(P, QStringLiteral("Projekt"), QStringLiteral("_")));
    e.OemLogo = ParamReadExpanded(P, QStringLiteral("OemLogo"), QString());
    e.Hintdauer = ParamReadInteger(P, QStringLiteral("Hintdauer"), 5000);
}

// Each of the ten words is read, and written back when missing, into StringConstants; four of them
// are then copied into the words BoolToWord uses.
void readStringConstants()
{
    Environment &e = env();
    const QString S = QStringLiteral("STRING_CONSTANTS");
    const std::pair<const char *, const char *> table[] = {
        {"fail_String", "fail"},   {"Pass_String", "pass"},   {"Inaktiv_String", "inaktiv"},
        {"Aktiv_String", "aktiv"}, {"False_String", "false"}, {"True_String", "true"},
        {"Falsch_String", "nein"}, {"Wahr_String", "ja"},     {"aus_String", "aus"},
        {"ein_String", "ein"}};
    // insert replaces an entry with the same key, so the map keeps one value per key.
    for (const auto &[key, def] : table)
        e.StringConstants.insert(QLatin1String(key),
                                 ParamReadString(S, QLatin1String(key), QLatin1String(def)));
    BoolWords &w = boolWords();
    w.falseString = e.StringConstants.value(QStringLiteral("False_String"));
    w.trueString = e.StringConstants.value(QStringLiteral("True_String"));
    w.falschString = e.StringConstants.value(QStringLiteral("Falsch_String"));
    w.wahrString = e.StringConstants.value(QStringLiteral("Wahr_String"));
    // Written with False_String/True_String as just read; from here on the words follow it.
    w.localizedBoolean =
        ParamReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("Localized_Boolean"), true);
}

// No TALVEK.INI here: most likely the program was started outside its station folder. The
// operator may still make this folder a station, but only after a question that names it.
bool agreeToNewStation(const Environment &e)
{
    const QString missing =
        QStringLiteral("INI-File nicht gefunden. Programm wird beendet.\n\n") + e.ProgramIniFile +
        QStringLiteral(" fehlt: dieser Ordner ist kein Stationsordner.\n"
                       "Einen Stationsordner legt \"vrt900-station ORDNER\" an; das Programm "
                       "wird dann in ORDNER gestartet.");
    // Only the second button (index 1, "Ignorieren") goes on to the question; any other result
    // ends the start.
    if (ShowMessageBox(e.ProgramName, missing,
                       {QStringLiteral("&Abbrechen"), QStringLiteral("&Ignorieren")}) != 1)
        return false;
    QString question =
        QStringLiteral("Den Ordner\n%1\nzum Stationsordner machen?\n\n"
                       "Dort entstehen die Ordner Config, Data, Export, Reports, "
                       "Scripts, Temp, Defaults, Resource und Archiv, die "
                       "Protokolle kommen nach\n%2.")
            .arg(e.AppPath, e.VUVUROPath + PathSep + QStringLiteral("Gemeinsame Dateien"));
    const QString home = QDir::homePath();
    // Compared through QFileInfo rather than as text; the warning is only appended, the question
    // itself stays the same.
    if (!home.isEmpty() && QFileInfo(e.AppPath) == QFileInfo(home))
        question += QStringLiteral("\n\nAchtung: das ist der persönliche Ordner (HOME). Besser "
                                   "ist ein eigener Ordner: vrt900-station ~/VRT");
    // The safe answer is the default: Enter or Escape makes nothing.
    return ShowMessageBox(e.ProgramName, question, {QStringLiteral("&Nein"), QStringLiteral("&Ja")},
                          0) == 1;
}

} // namespace

void SetLanguageHook(std::function<void(int)> fn) { gLanguageHook = std::move(fn); }

bool Startup(const StartupOptions &opts)
{
    Environment &e = env();
    e.Arguments = opts.arguments;
    // Reset so code that checks for the program's end sees a running program from here on.
    ProgramEnding.store(false, std::memory_order_release);

    // Program name and single instance.
    e.ProgramName = TextToFileStem(QFileInfo(opts.programFilePath).completeBaseName());
    // TextToFileStem keeps only ASCII letters, digits, "_" and "-" (uppercased), spelled umlauts
    // and "_" for some separators, so a name made of other characters alone ends up empty here.
    if (e.ProgramName.isEmpty()) {
        failBox(QStringLiteral("Fehler in Programmname"));
        return false;
    }
    // Named after the program inside the system temp folder, so every copy of this program on the
    // machine competes for the same lock file.
    gInstanceLock = std::make_unique<QLockFile>(QDir::tempPath() + PathSep + e.ProgramName);
    // A lock whose owner process is gone is taken over; a living owner keeps it.
    gInstanceLock->setStaleLockTime(0);
    const bool owner = gInstanceLock->tryLock(0);
    if (!owner) {
        // A lock failure with LockFailedError means a living process holds it; any other error
        // means the lock file itself could not be used.
        if (gInstanceLock->error() != QLockFile::LockFailedError) {
            failBox(QStringLiteral("Fehler Apphandle"));
            return false;
        }
        // A second copy started with command-line arguments still runs; only a start without
        // arguments is turned away.
        if (opts.arguments.isEmpty()) {
            ShowMessageBox(QString(), e.ProgramName + QStringLiteral(" läuft bereits auf diesem Rechner"),
                           {QStringLiteral("OK")});
            return false;
        }
    }

    // Comma until readGeneralSettings applies the INI's choice, so anything parsed or formatted
    // before then uses it.
    SetDecimalSeparator(u',');

    // Base folder: the working folder, or the program's folder when started from the root.
    e.AppPath = opts.workingDir;
    // Example: started with the root as working folder, AppPath becomes the executable's folder
    // with trailing separators removed.
    if (e.AppPath == QString(PathSep) || e.AppPath.isEmpty()) {
        e.AppPath = QFileInfo(opts.programFilePath).absolutePath();
        while (e.AppPath.endsWith(PathSep))
            e.AppPath.chop(1);
    }
    // Trace: a last separator at index 6 gives cut 7, and the parent is the first 6 characters; a
    // separator at index 0 or 1 (cut 1 or 2) or none at all (cut 0) keeps AppPath itself.
    const int cut = LastBackslashPos(e.AppPath);
    e.VUVUROPath = (cut == 0 || cut - 1 < 2) ? e.AppPath : e.AppPath.left(cut - 1);
    // Any path holding this text is refused, before anything is created and before the INI is
    // touched.
    if (e.AppPath.contains(QStringLiteral("Desktop"))) {
        failBox(QStringLiteral("Startpfad (Desktop) nicht erlaubt"));
        return false;
    }

    e.Configpath = e.AppPath + PathSep + QStringLiteral("Config");
    // Cleared and refilled before the INI is read, so "$" tokens in its values can expand these
    // three base paths.
    ClearParamRegistry();
    RegisterParam(QStringLiteral("PATH.Configpath"), e.Configpath);
    RegisterParam(QStringLiteral("PATH.AppPath"), e.AppPath);
    RegisterParam(QStringLiteral("PATH.VUVUROPath"), e.VUVUROPath);

    e.ProgramIniFile = e.Configpath + PathSep + QStringLiteral("TALVEK.INI");
    SetProgramIniFile(e.ProgramIniFile);
    // Runs once the INI's path is known and before the file is looked at.
    RemoveStaleIniTempFiles();
    // When the file is missing and the operator does not agree, the start ends with nothing
    // created.
    if (!QFileInfo::exists(e.ProgramIniFile) && !agreeToNewStation(e)) return false;
    // Only now: outside a station nothing is made before the operator has agreed.
    makeFolder(e.Configpath);
    try {
        // Drops any store left from before without writing it, so the load starts from the file as
        // it is now.
        ReleaseProgramIni();
        OpenProgramIni(false); // the start-up shows its own message
    } catch (const std::exception &) {
        failBox(QStringLiteral("Fehler in IniFile"));
        return false;
    }

    // Called with the Config folder after the load and before the folder reads.
    ApplyUpdateIni(e.Configpath);

    try {
        // A failure while reading or making the folders ends the start; one in the general
        // settings below only shows a box and continues.
        readFolders();
    } catch (const std::exception &) {
        failBox(QStringLiteral("Fehler Verzeichnis kann nicht erstellt werden"));
        return false;
    }
    try {
        readGeneralSettings();
    } catch (const std::exception &) {
        failBox(QStringLiteral("Fehler PathInit"));
    }
    // Called only after the folders and general settings are read.
    LogFolderKnown();
    readVersionAndProject();
    readStringConstants();

    // Written back like every other key when missing, then handed to the hook if one is set.
    e.Language = ParamReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Language"), 1031);
    if (gLanguageHook)
        gLanguageHook(e.Language);

    // Flushes the defaults written back during the reads; by its declaration a failed flush shows
    // a box and keeps the store loaded, while Startup still returns true.
    CloseProgramIni();
    return true;
}

void Shutdown()
{
    env().ExterneProgramme.clear();
    // No flush here, so anything written to the store since the last flush is not saved by
    // Shutdown.
    ReleaseProgramIni();
    if (gInstanceLock) {
        // Unlocked and destroyed so another copy can start.
        gInstanceLock->unlock();
        gInstanceLock.reset();
    }
}

} // namespace runtime
