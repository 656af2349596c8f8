/*
 * Keeps an INI file as a list of lines, plus an index from each upper-case section name to the
 * line span of its first occurrence. Reads look up a span and scan it for the first line with the
 * key. Writes change lines_ through setLine, rebuild the index, and save the whole text in one
 * atomic rewrite. The file's modification time and size after each load or save tell refresh
 * whether to read it again. CatalogueFile holds one instance for the whole program, opened at
 * first use from the defaults path unless OpenCatalogueFile chose another.
 */
#include "paramedit/profileini.h"

#include "runtime/atomicfile.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/inistore.h"
#include "runtime/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace paramedit
{
namespace
{

// The name of a section header line, or nothing for any other line.
std::optional<QString> headerName(const QString &line)
{
    const QString t = runtime::IniTrim(line);
    if (!t.startsWith(u'[')) return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    // Text after ']' is ignored, so "[A] ; note" names A.
    if (close < 0) return std::nullopt;
    return runtime::IniTrim(t.mid(1, close - 1));
}

// The key of a "key=value" line; comment lines have none.
std::optional<QString> keyOf(const QString &line)
{
    const QString t = runtime::IniTrim(line);
    // Lines starting with ';' are comments, and a line without '=' has no key.
    if (t.isEmpty() || t.startsWith(u';')) return std::nullopt;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0) return std::nullopt;
    return runtime::IniTrim(t.left(eq));
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void ProfileIni::open(const QString &path)
{
    path_ = path;
    load();
}

void ProfileIni::load()
{
    lines_.clear();
    QFile f(path_);
    const QFileInfo info(path_);
    // A missing file leaves an invalid stamp and size -1, so refresh reads it once it appears.
    stamp_ = info.exists() ? info.lastModified() : QDateTime();
    size_ = info.exists() ? info.size() : -1;
    // A file that cannot be opened reads as empty.
    if (f.open(QIODevice::ReadOnly))
        lines_ = runtime::SplitIniText(runtime::fromCp1252(f.readAll()));
    index();
}

void ProfileIni::refresh()
{
    const QFileInfo info(path_);
    const QDateTime stamp = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (stamp != stamp_ || size != size_) load();
}

void ProfileIni::index()
{
    sections_.clear();
    QString current;
    bool inSection = false;
    for (int i = 0; i < lines_.size(); ++i) {
        const std::optional<QString> name = headerName(lines_[i]);
        if (!name) continue;
        // The open section ends at this header. A repeated name opens no span, so the lines of a
        // later "[a]" after "[A]" belong to no section.
        if (inSection) sections_[current].end = i;
        current = runtime::IniUpperCase(*name);
        inSection = !sections_.contains(current);
        if (inSection) sections_.insert(current, {i, int(lines_.size())});
    }
    if (inSection) sections_[current].end = int(lines_.size());
}

std::optional<ProfileIni::SectionSpan> ProfileIni::span(const QString &section) const
{
    // Trimmed and upper-cased as in index, so " net " finds "[NET]".
    const auto it = sections_.constFind(runtime::IniUpperCase(runtime::IniTrim(section)));
    if (it == sections_.constEnd()) return std::nullopt;
    return *it;
}

int ProfileIni::keyLine(const SectionSpan &s, const QString &key) const
{
    const QString k = runtime::IniTrim(key);
    // Only the first section of the name is searched.
    for (int i = s.header + 1; i < s.end; ++i) {
        const std::optional<QString> lineKey = keyOf(lines_[i]);
        if (lineKey && sameText(*lineKey, k)) return i;
    }
    return -1;
}

bool ProfileIni::sectionExists(const QString &section) const
{
    return span(section).has_value();
}

std::optional<QString> ProfileIni::value(const QString &section, const QString &key) const
{
    const std::optional<SectionSpan> s = span(section);
    if (!s) return std::nullopt;
    const int l = keyLine(*s, key);
    if (l < 0) return std::nullopt;
    const QString &line = lines_[l];
    QString v = runtime::IniTrim(line.mid(line.indexOf(u'=') + 1));
    // Example: x = "a b" reads as a b; a lone quote character stays.
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) v = v.mid(1, v.size() - 2);
    return v;
}

QStringList ProfileIni::keys(const QString &section) const
{
    QStringList out;
    const std::optional<SectionSpan> s = span(section);
    if (!s) return out;
    for (int i = s->header + 1; i < s->end; ++i) {
        const std::optional<QString> k = keyOf(lines_[i]);
        if (!k || k->isEmpty()) continue;
        bool seen = false;
        for (const QString &o : out)
            seen = seen || sameText(o, *k);
        // Keys equal without regard to case are listed once, in the spelling first met.
        if (!seen) out.append(*k);
    }
    return out;
}

bool ProfileIni::writeString(const QString &section, const QString &key, const QString &value)
{
    setLine(section, key, value);
    return save();
}

bool ProfileIni::writeStrings(const QString &section,
                              const QList<std::pair<QString, QString>> &values)
{
    for (const auto &[key, value] : values)
        setLine(section, key, value);
    // A failed write reads the file back, dropping every change, unlike writeString.
    if (save()) return true;
    load();
    return false;
}

void ProfileIni::setLine(const QString &section, const QString &key, const QString &value)
{
    const QString line = runtime::IniTrim(key) + u'=' + value;
    std::optional<SectionSpan> s = span(section);
    if (!s) {
        // A new section is set off by one blank line unless the text is empty or already ends in a
        // blank line.
        if (!lines_.isEmpty() && !runtime::IniTrim(lines_.last()).isEmpty())
            lines_.append(QString());
        lines_.append(u'[' + runtime::IniTrim(section) + u']');
        lines_.append(line);
    } else if (const int l = keyLine(*s, key); l >= 0) {
        lines_[l] = line;
    } else {
        // After the section's last line that is not blank, as the profile routines do.
        int at = s->end;
        while (at > s->header + 1 && runtime::IniTrim(lines_[at - 1]).isEmpty())
            --at;
        lines_.insert(at, line);
    }
    // Line indices shift after an insert, so the spans are rebuilt each time.
    index();
}

bool ProfileIni::eraseSection(const QString &section)
{
    const std::optional<SectionSpan> s = span(section);
    // A section that does not exist counts as erased.
    if (!s) return true;
    // Only the first section of the name goes, from its header to the next header.
    lines_.erase(lines_.begin() + s->header, lines_.begin() + s->end);
    index();
    if (save()) return true;
    load();
    return false;
}

bool ProfileIni::save()
{
    // With no path opened, nothing is written.
    if (path_.isEmpty()) return false;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QString text;
    for (const QString &l : lines_) {
        text += l;
        text += QLatin1String("\r\n");
    }
    const bool ok = runtime::WriteFileAtomically(path_, runtime::toCp1252(text));
    const QFileInfo info(path_);
    // The fresh stamp keeps refresh from reading back the file just written.
    stamp_ = info.exists() ? info.lastModified() : QDateTime();
    size_ = info.exists() ? info.size() : -1;
    return ok;
}

namespace
{
ProfileIni &catalogueStore()
{
    static ProfileIni ini;
    return ini;
}
bool &catalogueOpened()
{
    static bool opened = false;
    return opened;
}
} // namespace

ProfileIni &CatalogueFile()
{
    // The first call opens the default path unless OpenCatalogueFile ran first; later calls reuse
    // the instance, and changes on disk are left to refresh.
    if (!catalogueOpened())
        OpenCatalogueFile(runtime::env().Defaultspath + runtime::PathSep +
                          QStringLiteral("defaults.ini"));
    return catalogueStore();
}

void OpenCatalogueFile(const QString &path)
{
    catalogueOpened() = true;
    catalogueStore().open(path);
}

} // namespace paramedit
