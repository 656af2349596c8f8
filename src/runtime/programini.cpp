/*
 * Holds the program INI as one process-wide IniStore, loaded from the file on first access and
 * written back whole by an atomic replace after each change. The typed reads upper-case the
 * section, fall back to the default when the key is missing or the file cannot be read, and write
 * back a value that matches its default, so missing keys appear in the file. Each value read is
 * recorded in a registry sorted without regard to case, which supplies the $-tokens
 * ExpandPathTokens replaces. OpenProgramIni must precede any store access; CloseProgramIni
 * flushes, then releases.
 */
#include "runtime/programini.h"

#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/hooks.h"
#include "runtime/inistore.h"
#include "runtime/strings.h"
#include "runtime/textreplace.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <vector>

namespace runtime {
namespace {

// `loaded` becomes true only after a successful read, or when no file exists at `path` (an empty
// store).
struct ProgramIniState {
    QString path;
    bool loaded = false;
    IniStore store;
};

ProgramIniState &ini()
{
    static ProgramIniState s;
    return s;
}

struct RegistryEntry {
    QString name; // "SECTION.Key"
    QString value;
};

// Sorted by name without regard to case; ExpandPathTokens walks it in this order.
std::vector<RegistryEntry> &registry()
{
    static std::vector<RegistryEntry> r;
    return r;
}

// Binary search keeps the vector sorted. A name equal to an existing one without regard to case
// only replaces its value, so "PATH.Data" then "path.data" leaves one entry named "PATH.Data"
// holding the second value.
void registerValue(const QString &name, const QString &value)
{
    auto &r = registry();
    auto it =
        std::lower_bound(r.begin(), r.end(), name, [](const RegistryEntry &e, const QString &n) {
            return e.name.compare(n, Qt::CaseInsensitive) < 0;
        });
    if (it != r.end() && it->name.compare(name, Qt::CaseInsensitive) == 0)
        it->value = value;
    else
        r.insert(it, {name, value});
}

void record(const QString &section, const QString &key, const QString &value)
{
    registerValue(section + u'.' + key, value);
}

// The text of a read: the stored value, or the default where the key is missing.
QString lookup(const QString &section, const QString &key, const QString &def)
{
    return ini().store.value(section, key).value_or(def);
}

// The file is Windows-1252: a character outside it would come back as '?' at the next start
// (a folder named so would silently become another one). Such a value serves this run only;
// the operator hears of it once.
bool storable(const QString &key, const QString &value)
{
    if (StorableIn1252(key) && StorableIn1252(value)) return true;
    // One notice per run, even when later values for other keys fail too.
    static bool told = false;
    if (!std::exchange(told, true))
        Notice(UnstorableTextNotice(QFileInfo(ini().path).fileName(), key, value) +
               QStringLiteral("<BR>Er gilt nur für diesen Programmlauf und wird nicht gespeichert."));
    return false;
}

// Write-back of a read: failures are of no concern to the reader.
void writeBack(const QString &section, const QString &key, const QString &text)
{
    // An unstorable text is skipped silently, and the flush result is ignored.
    if (!storable(key, text)) return;
    ini().store.write(section, key, text);
    FlushProgramIni();
}

QString boundsText(const Bounds &b)
{
    return QStringLiteral("%1,%2,%3,%4").arg(b.left).arg(b.top).arg(b.right).arg(b.bottom);
}

} // namespace

bool StorableIn1252(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return cp1252Byte(c) >= 0; });
}

QString UnstorableTextNotice(const QString &fileName, const QString &key, const QString &value)
{
    return QStringLiteral("Der Wert \"") + value + QStringLiteral("\" für ") + key +
           QStringLiteral("<BR>enthält Zeichen, die ") + fileName +
           QStringLiteral(" nicht speichern kann (Zeichensatz Windows-1252).");
}

void SetProgramIniFile(const QString &path)
{
    ini().path = path;
}

QString ProgramIniFile()
{
    return ini().path;
}

bool ProgramIniLoaded()
{
    return ini().loaded;
}

void OpenProgramIni() { OpenProgramIni(true); }

// The typed reads and writes run inside event handlers all over the program: a file that
// cannot be read has been reported by its box, and the caller gets its default instead of an
// exception that would end the program.
static bool loadForAccess()
{
    try {
        OpenProgramIni();
        return true;
    } catch (const IniLoadError &) {
        return false;
    }
}

void OpenProgramIni(bool reportFailure)
{
    ProgramIniState &s = ini();
    // Once loaded, the store is not reread; changes made on disk meanwhile stay unseen until
    // ReleaseProgramIni.
    if (s.loaded) return;
    // A missing file counts as loaded with an empty store; the first flush creates it.
    if (!QFileInfo::exists(s.path)) {
        s.store.clear();
        s.loaded = true;
        return;
    }
    QFile f(s.path);
    QByteArray bytes;
    bool ok = f.open(QIODevice::ReadOnly);
    if (ok) {
        bytes = f.readAll();
        ok = f.error() == QFileDevice::NoError;
    }
    if (!ok) {
        if (reportFailure)
            ShowMessageBox(QStringLiteral("Informationen"),
                           QStringLiteral("Fehler beim Öffnen von ") + s.path,
                           {QStringLiteral("OK")});
        // Thrown whether or not the box was shown; `loaded` stays false, so the next access tries
        // the read again.
        throw IniLoadError("cannot read the program INI");
    }
    s.store.loadBytes(bytes);
    s.loaded = true;
}

void CloseProgramIni()
{
    ProgramIniState &s = ini();
    if (!s.loaded) return;
    // On a failed flush the store stays loaded, so the unsaved changes survive and the next flush
    // tries again.
    if (!FlushProgramIni()) {
        ShowMessageBox(QStringLiteral("Bestätigung"),
                       QStringLiteral("Fehler beim Schliessen von ") + s.path,
                       {QStringLiteral("OK")});
        return;
    }
    ReleaseProgramIni();
}

void ReleaseProgramIni()
{
    ini().store.clear();
    ini().loaded = false;
}

bool FlushProgramIni()
{
    ProgramIniState &s = ini();
    if (!s.loaded) return true;
    if (s.path.isEmpty()) return false;
    const QByteArray bytes = s.store.toBytes();
    // Reads re-write keys that already hold their default; the disk sees only real changes.
    QFile current(s.path);
    // Sizes are compared first so a file of another length is not read; a file that cannot be
    // opened goes straight to the atomic write.
    if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() &&
        current.readAll() == bytes)
        return true;
    current.close();
    return WriteFileAtomically(s.path, bytes);
}

QString ParamReadString(const QString &section, const QString &key, const QString &def)
{
    const QString sec = IniUpperCase(section);
    if (!loadForAccess())
        return def;
    const QString text = lookup(sec, key, def);
    // An empty text is never written back. A missing key yields the default and is inserted; a
    // stored "ja" against a default of "Ja" is written back unchanged, so the flush finds equal
    // bytes and skips the disk.
    if (!text.isEmpty() && text.compare(def, Qt::CaseInsensitive) == 0) writeBack(sec, key, text);
    record(sec, key, text);
    return text;
}

QString ParamReadExpanded(const QString &section, const QString &key, const QString &def)
{
    const QString sec = IniUpperCase(section);
    if (!loadForAccess())
        return ExpandPathTokens(def);
    // The expanded text is compared with the unexpanded default, so a default whose tokens expand
    // to something else is not written back.
    const QString text = ExpandPathTokens(lookup(sec, key, def));
    if (!text.isEmpty() && text.compare(def, Qt::CaseInsensitive) == 0) writeBack(sec, key, text);
    record(sec, key, text);
    return text;
}

qint32 ParamReadInteger(const QString &section, const QString &key, qint32 def)
{
    const QString sec = IniUpperCase(section);
    if (!loadForAccess())
        return def;
    const QString defText = QString::number(def);
    QString text = lookup(sec, key, defText);
    bool ok = false;
    qint32 result = text.toInt(&ok, 10);
    // The text is parsed as base 10 only. With a default of 5 and a stored "x", the text becomes
    // "5", the read returns 5, and the write-back below replaces "x" with "5".
    if (!ok) {
        // An invalid entry is overwritten with the default below.
        text = defText;
        result = def;
    }
    if (text == defText) writeBack(sec, key, text);
    record(sec, key, QString::number(result));
    return result;
}

bool ParamReadBool(const QString &section, const QString &key, bool def)
{
    const QString sec = IniUpperCase(section);
    if (!loadForAccess())
        return def;
    const QString defText = BoolToWord(def);
    const QString text = lookup(sec, key, defText);
    const bool result = StrToBoolWord(text);
    // Written back only when the text is exactly the default's word; the registry gets the word
    // for the parsed result.
    if (text == defText) writeBack(sec, key, text);
    record(sec, key, BoolToWord(result));
    return result;
}

double ParamReadFloat(const QString &section, const QString &key, double def)
{
    const QString sec = IniUpperCase(section);
    if (!loadForAccess())
        return def;
    const QString defText = FloatToStrGeneral(def);
    const QString text = lookup(sec, key, defText);
    // An unreadable number stays in the file as the operator wrote it.
    const double result = StrToFloatLenient(text).value_or(def);
    if (text == defText) writeBack(sec, key, text);
    record(sec, key, FloatToStrGeneral(result));
    return result;
}

bool ParamWriteString(const QString &section, const QString &key, const QString &value)
{
    const QString sec = IniUpperCase(section);
    // Returns true in every case: an unreadable file or an unstorable value leaves the store and
    // file unchanged.
    if (!loadForAccess() || !storable(key, value))
        return true;
    ini().store.write(sec, key, value);
    FlushProgramIni();
    return true;
}

bool ParamWriteInteger(const QString &section, const QString &key, qint32 value)
{
    return ParamWriteString(section, key, QString::number(value));
}

bool ParamWriteBool(const QString &section, const QString &key, bool value)
{
    return ParamWriteString(section, key, BoolToWord(value));
}

bool ParamWriteFloat(const QString &section, const QString &key, double value, int decimals)
{
    return ParamWriteString(section, key, FloatToStrDec(value, decimals));
}

Bounds ReadBounds(const QString &section, const QString &key, const Bounds &def)
{
    // The default travels as "left,top,right,bottom", so a missing key is written back in that
    // form.
    const QString text = ParamReadString(section, key, boundsText(def));
    return {ExtractIntField(text, 1), ExtractIntField(text, 2), ExtractIntField(text, 3),
            ExtractIntField(text, 4)};
}

void WriteBounds(const QString &section, const QString &key, const Bounds &b)
{
    ParamWriteString(section, key, boundsText(b));
}

QString ExpandPathTokens(const QString &text, bool *changed)
{
    if (changed) *changed = false;
    // Without a '$' no token can match, so the registry is not walked.
    if (!text.contains(u'$')) return text;
    static const QString marker = QStringLiteral("PATH.");
    QString out = text;
    // In registry order, each entry whose upper-cased name contains "PATH." gives the token "$"
    // plus up to 256 characters after it: "DIRS.PATH.Data" gives "$DATA".
    for (const RegistryEntry &e : registry()) {
        const QString name = IniUpperCase(e.name);
        const qsizetype at = name.indexOf(marker);
        if (at >= 0) {
            const QString token = u'$' + name.mid(at + marker.size(), 256);
            // Only the token is replaced: the rest keeps its letter case, which names another
            // folder on a case-sensitive file system.
            out = ReplaceAllText(out, token, e.value);
        }
        // Stops as soon as no '$' is left to replace.
        if (!out.contains(u'$')) break;
    }
    if (changed) *changed = out != text;
    return out;
}

void RegisterParam(const QString &name, const QString &value)
{
    const qsizetype dot = name.indexOf(u'.');
    // Only the part before the first dot is upper-cased ("path.Data" becomes "PATH.Data"); a name
    // without a dot is stored as given.
    registerValue(dot < 0 ? name : IniUpperCase(name.left(dot)) + name.mid(dot), value);
}

void ClearParamRegistry()
{
    registry().clear();
}

QStringList ProgramIniContentLines()
{
    // OpenProgramIni reports and throws IniLoadError here when the file cannot be read.
    OpenProgramIni();
    return ini().store.toLines();
}

void ReplaceProgramIniContent(const QStringList &lines)
{
    OpenProgramIni();
    ini().store.loadLines(lines);
    // The new content replaces the store even when the flush fails; that result is ignored.
    FlushProgramIni();
}

IniStore &ProgramIniStore()
{
    OpenProgramIni();
    // Changes through this reference reach the file only at the next flush.
    return ini().store;
}

bool ProgramIniSectionExists(const QString &section)
{
    OpenProgramIni();
    return ini().store.hasSection(IniUpperCase(section));
}

QStringList ProgramIniSectionLines(const QString &section)
{
    OpenProgramIni();
    return ini().store.sectionLines(IniUpperCase(section));
}

void RemoveStaleIniTempFiles()
{
    const QString path = ini().path;
    // Temp files are sought in the INI's folder; with no path set, nothing is removed.
    if (!path.isEmpty()) RemoveStaleTempFiles(QFileInfo(path).absolutePath());
}

} // namespace runtime
