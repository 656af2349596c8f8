/*
 * Collects, in order and without duplicates, the folders the dynamic loader searches: the entries
 * of LD_LIBRARY_PATH, then the folders named in /etc/ld.so.conf and the files it includes, then
 * /lib and /usr/lib. readConf walks one configuration file and recurses into its include globs,
 * and appendNew normalises each folder and drops repeats. FindLibraryFile then checks the folders
 * in that order for one file name.
 */
#include "scope/librarysearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace scope
{
namespace
{

void appendNew(QStringList &list, const QString &folder)
{
    // Whitespace and trailing slashes go, but a lone "/" is kept because the loop stops at size 1,
    // so "/usr/lib/" and "/usr/lib" count once; empty entries are dropped and a folder keeps its
    // first place.
    QString f = folder.trimmed();
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    if (!f.isEmpty() && !list.contains(f)) list << f;
}

void readConf(const QString &confFile, QStringList &out, int depth)
{
    // The top file is depth 0, so at most nine nested levels are read.
    if (depth > 8) return; // includes that include themselves
    QFile f(confFile);
    // A missing or unreadable file adds nothing and raises no error.
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString base = QFileInfo(confFile).absolutePath();
    static const QRegularExpression separators(QStringLiteral("[\\s:,]+"));
    for (const QByteArray &raw : f.readAll().split('\n')) {
        QString line = QString::fromLocal8Bit(raw);
        // Everything from the first '#' on is dropped, e.g. "/opt/x # note" becomes "/opt/x".
        line = line.left(line.indexOf(u'#') < 0 ? line.size() : line.indexOf(u'#')).trimmed();
        if (line.isEmpty()) continue;
        // "include" counts only when whitespace follows it, so a line such as "includedir" is read
        // as a folder list.
        if (line.startsWith(QLatin1String("include")) && line.size() > 7 && line.at(7).isSpace()) {
            QString pattern = line.mid(8).trimmed();
            if (!pattern.startsWith(u'/')) pattern = base + u'/' + pattern;
            const QFileInfo p(pattern);
            QDir dir(p.absolutePath());
            // Only the last path component acts as a wildcard, and the matching files are read in
            // name order.
            const QStringList files = dir.entryList({p.fileName()}, QDir::Files, QDir::Name);
            for (const QString &file : files)
                readConf(dir.filePath(file), out, depth + 1);
            continue;
        }
        if (line.startsWith(QLatin1String("hwcap"))) continue;
        // Any other line may list several folders, separated by whitespace, colons or commas.
        for (const QString &folder : line.split(separators, Qt::SkipEmptyParts))
            appendNew(out, folder);
    }
}

} // namespace

QStringList LoaderConfigFolders(const QString &confFile)
{
    QStringList out;
    readConf(confFile, out, 0);
    return out;
}

QStringList LibrarySearchFolders()
{
    QStringList out;
    const QString env = qEnvironmentVariable("LD_LIBRARY_PATH");
    // The environment's folders come first, split on ':' or ';' with empty parts skipped.
    for (const QString &folder :
         env.split(QRegularExpression(QStringLiteral("[:;]")), Qt::SkipEmptyParts))
        appendNew(out, folder);
    for (const QString &folder : LoaderConfigFolders(QStringLiteral("/etc/ld.so.conf")))
        appendNew(out, folder);
    appendNew(out, QStringLiteral("/lib"));
    appendNew(out, QStringLiteral("/usr/lib"));
    return out;
}

QString FindLibraryFile(const QString &fileName, const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QString path = folder + u'/' + fileName;
        // The first folder where the path exists wins; when none has it, the result is an empty
        // string.
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

} // namespace scope
