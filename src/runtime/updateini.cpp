#include "runtime/updateini.h"

#include "runtime/codec1252.h"
#include "runtime/filehelpers.h"
#include "runtime/programini.h"
#include "runtime/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

namespace runtime {
namespace {

bool startsWithWord(const QString &line, QLatin1StringView word)
{
    return line.startsWith(word, Qt::CaseInsensitive);
}

void deleteKey(IniStore &store, const QString &args)
{
    const qsizetype comma = args.indexOf(u',');
    if (comma < 1) return;
    store.removeKey(IniTrim(args.left(comma)), IniTrim(args.mid(comma + 1)));
}

void renameKey(IniStore &store, const QString &args)
{
    const qsizetype first = args.indexOf(u',');
    if (first < 1) return;
    const qsizetype second = args.indexOf(u',', first + 1);
    if (second < first + 2) return;
    const QString section = IniTrim(args.left(first));
    const QString oldKey = IniTrim(args.mid(first + 1, second - first - 1));
    const QString newKey = IniTrim(args.mid(second + 1));
    // A name the file cannot hold as a key would lose the value at the next load.
    if (newKey.isEmpty() || newKey.startsWith(u';') || newKey.startsWith(u'[') ||
        newKey.contains(u'=')) return;
    // Renaming a key that is not there must not create an empty one (nor blank a new
    // key that holds a value already).
    const std::optional<QString> value = store.value(section, oldKey);
    if (!value) return;
    store.removeKey(section, oldKey);
    store.write(section, newKey, *value);
}

} // namespace

// Names and values are trimmed as the loader trims them: an untrimmed key would be stored
// beside the existing one and hidden by it once the file is read again.
void ApplyUpdateLines(IniStore &store, const QStringList &lines)
{
    QString current;
    for (const QString &raw : lines) {
        QString line = IniTrim(raw);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(QLatin1String("//")))
            continue;
        const qsizetype cut = line.indexOf(QLatin1String("//"));
        if (cut >= 0) line.truncate(cut);

        if (startsWithWord(line, QLatin1StringView("DEL_SECTION"))) {
            store.removeSection(IniTrim(line.mid(12)));
        } else if (startsWithWord(line, QLatin1StringView("DEL_KEY"))) {
            deleteKey(store, IniTrim(line.mid(8)));
        } else if (startsWithWord(line, QLatin1StringView("REN_KEY"))) {
            renameKey(store, IniTrim(line.mid(8)));
        } else if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            current = close < 0 ? QString() : IniTrim(line.mid(1, close - 1));
        } else if (const qsizetype eq = line.indexOf(u'='); eq >= 1) {
            if (!current.isEmpty())
                store.write(current, IniTrim(line.left(eq)), IniTrim(line.mid(eq + 1)));
        }
    }
}

QString UpdateArchiveName(int n)
{
    // Three digits as the archive has always had them; past 999 the number grows instead of
    // being cut (a cut number would name an existing file again and again).
    return QStringLiteral("Update_") + (n < 1000 ? ZeroPad(n, 3) : QString::number(n)) +
           QStringLiteral(".INI");
}

void ApplyUpdateIni(const QString &configPath)
{
    const QString updatePath = configPath + PathSep + QStringLiteral("UPDATE.INI");
    if (!QFileInfo::exists(updatePath)) return;
    try {
        QFile f(updatePath);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QStringList lines = SplitIniText(fromCp1252(f.readAll()));
        f.close();

        const QString archive = configPath + PathSep + QStringLiteral("UPDATES");
        QDir().mkpath(archive);
        int n = 1;
        while (n < 1000000 && QFileInfo::exists(archive + PathSep + UpdateArchiveName(n)))
            ++n;
        CopyFileExpanded(updatePath, archive + PathSep + UpdateArchiveName(n));
        DeleteFileForce(updatePath);

        ReleaseProgramIni();
        ApplyUpdateLines(ProgramIniStore(), lines);
        FlushProgramIni();
    } catch (const std::exception &) {
        // An update that cannot be applied leaves what was applied so far.
    }
}

} // namespace runtime
