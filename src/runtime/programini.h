#pragma once
// The program INI (TALVEK.INI) held in memory, with typed reads that write a missing key
// back at once, and the parameter registry behind the "$" path tokens.
// All of this runs on the UI thread only.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace runtime {

class IniStore;

// Raised when the store is needed but the file exists and cannot be read.
struct IniLoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether every character of the text has a byte in Windows-1252, the INI files' code page.
bool StorableIn1252(const QString &text);
// What the operator is told about a value with other characters (German, without the
// consequence, which the caller adds).
QString UnstorableTextNotice(const QString &fileName, const QString &key, const QString &value);

void SetProgramIniFile(const QString &path);
QString ProgramIniFile();

bool ProgramIniLoaded();
void OpenProgramIni();    // throws IniLoadError (after its message box)
void OpenProgramIni(bool reportFailure); // the start-up reports a failed load itself
void CloseProgramIni();   // flush, release; on a failed flush: message box, stays loaded
void ReleaseProgramIni(); // release without flushing (program end)
bool FlushProgramIni();   // whole-file rewrite, crash-safe; false on error

QString ParamReadString(const QString &section, const QString &key, const QString &def);
QString ParamReadExpanded(const QString &section, const QString &key, const QString &def);
qint32 ParamReadInteger(const QString &section, const QString &key, qint32 def);
bool ParamReadBool(const QString &section, const QString &key, bool def);
double ParamReadFloat(const QString &section, const QString &key, double def);
bool ParamWriteString(const QString &section, const QString &key, const QString &value);
bool ParamWriteInteger(const QString &section, const QString &key, qint32 value);
bool ParamWriteBool(const QString &section, const QString &key, bool value);
bool ParamWriteFloat(const QString &section, const QString &key, double value, int decimals);

struct Bounds {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Bounds &) const = default;
};
Bounds ReadBounds(const QString &section, const QString &key, const Bounds &def);
void WriteBounds(const QString &section, const QString &key, const Bounds &b);

QString ExpandPathTokens(const QString &text, bool *changed = nullptr);
void RegisterParam(const QString &name, const QString &value); // "SECTION.Key"
void ClearParamRegistry();

// Store access for the parameter editor, the log snapshot and the start-up.
QStringList ProgramIniContentLines();
void ReplaceProgramIniContent(const QStringList &lines); // loaded by the file rules, then flushed
IniStore &ProgramIniStore(); // loads it first; changes reach the file at the next flush
bool ProgramIniSectionExists(const QString &section);
QStringList ProgramIniSectionLines(const QString &section);

void ApplyUpdateIni(const QString &configPath);

// Temp files left behind by a flush that was killed; removed at start-up.
void RemoveStaleIniTempFiles();

} // namespace runtime
