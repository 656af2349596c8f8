/*
 * Keeps an INI file as an ordered list of sections, each holding its normalised lines. loadBytes
 * decodes Windows-1252 and splits the lines; loadLines then drops blanks, comments and lines
 * before the first header, and trims around '='. Lookups match section and key names
 * case-insensitively and use the first match. toBytes writes every section followed by a blank
 * line, with CR LF line ends; comments and the original spacing are not written back.
 */
#include "runtime/inistore.h"

#include "runtime/codec1252.h"

namespace runtime {
namespace {
bool sameText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

QString IniTrim(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Every unit up to 32 counts as blank, so spaces, tabs and all control characters are trimmed:
    // "\t a \r" becomes "a".
    while (from < to && text[from].unicode() <= 32)
        ++from;
    while (to > from && text[to - 1].unicode() <= 32)
        --to;
    // Returns the input itself when nothing needs trimming.
    return (from == 0 && to == text.size()) ? text : text.mid(from, to - from);
}

QString IniUpperCase(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const QChar up = c.toUpper();
        // A character is upper-cased only if its capital also has a code-page byte, so saving
        // never turns it into '?'; 'ä' becomes 'Ä'.
        if (up != c && cp1252Byte(up) >= 0) c = up;
    }
    return out;
}

QStringList SplitIniText(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        // The line is taken before the LF of a CR LF is skipped; "a\r\n\nb" gives "a", "" and "b".
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // A final line end adds no empty last line.
    if (start < n) lines.append(text.mid(start));
    return lines;
}

void IniStore::loadLines(const QStringList &lines)
{
    sections_.clear();
    for (const QString &raw : lines) {
        const QString line = IniTrim(raw);
        if (line.isEmpty() || line.startsWith(u';')) continue;
        // Brackets are tested after trimming and the inner name is trimmed too, so "[ Main ]" is
        // the section "Main".
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            // A second section of a known name is kept; lookups find the first.
            sections_.append({IniTrim(line.mid(1, line.size() - 2)), {}});
            continue;
        }
        // Lines before the first header belong to no section and are dropped.
        if (sections_.isEmpty()) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Lines without '=' are kept, but lineIndex never matches them.
        if (eq < 0)
            sections_.last().lines.append(line);
        else
            sections_.last().lines.append(IniTrim(line.left(eq)) + u'=' +
                                          IniTrim(line.mid(eq + 1)));
    }
}

void IniStore::loadBytes(const QByteArray &bytes)
{
    loadLines(SplitIniText(fromCp1252(bytes)));
}

int IniStore::sectionIndex(const QString &section) const
{
    for (int i = 0; i < sections_.size(); ++i)
        if (sameText(sections_[i].name, section)) return i;
    return -1;
}

int IniStore::lineIndex(const QStringList &lines, const QString &key)
{
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(u'=');
        // The key is compared with the text before the first '=', which loadLines already trimmed;
        // the key argument itself is not trimmed.
        if (eq >= 0 && sameText(QStringView(lines[i]).left(eq), key)) return i;
    }
    return -1;
}

bool IniStore::hasSection(const QString &section) const
{
    return sectionIndex(section) >= 0;
}

QStringList IniStore::sectionLines(const QString &section) const
{
    const int s = sectionIndex(section);
    return s < 0 ? QStringList() : sections_[s].lines;
}

std::optional<QString> IniStore::value(const QString &section, const QString &key) const
{
    const int s = sectionIndex(section);
    if (s < 0) return std::nullopt;
    const QStringList &lines = sections_[s].lines;
    const int l = lineIndex(lines, key);
    if (l < 0) return std::nullopt;
    // Everything after the first '=': "a=b=c" gives "b=c". "k=" gives an empty string, unlike a
    // missing key, which gives nullopt.
    return lines[l].mid(lines[l].indexOf(u'=') + 1);
}

void IniStore::write(const QString &section, const QString &key, const QString &value)
{
    int s = sectionIndex(section);
    if (s < 0) {
        // A new section is appended at the end, under the name as the caller gave it.
        sections_.append({section, {}});
        s = int(sections_.size()) - 1;
    }
    QStringList &lines = sections_[s].lines;
    const QString line = key + u'=' + value;
    const int l = lineIndex(lines, key);
    // Only the first matching line is replaced, and later duplicates stay. The key's spelling
    // becomes the caller's.
    if (l < 0)
        lines.append(line);
    else
        lines[l] = line;
}

bool IniStore::removeKey(const QString &section, const QString &key)
{
    const int s = sectionIndex(section);
    if (s < 0) return false;
    const int l = lineIndex(sections_[s].lines, key);
    if (l < 0) return false;
    // Only the first matching line is removed; a duplicate key below it then becomes the one
    // found.
    sections_[s].lines.removeAt(l);
    return true;
}

bool IniStore::removeSection(const QString &section)
{
    const int s = sectionIndex(section);
    if (s < 0) return false;
    // Only the first section of that name is removed; a later one of the same name then answers
    // lookups.
    sections_.removeAt(s);
    return true;
}

QStringList IniStore::toLines() const
{
    QStringList out;
    for (const Section &sec : sections_) {
        out.append(u'[' + sec.name + u']');
        out.append(sec.lines);
        // Every section, the last included, is followed by an empty line, so the written file ends
        // with a blank CR LF line.
        out.append(QString());
    }
    return out;
}

QByteArray IniStore::toBytes() const
{
    QString text;
    for (const QString &line : toLines()) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    // Characters outside the code page are written as '?'.
    return toCp1252(text);
}

} // namespace runtime
