/*
 * Finds where one key belongs in raw INI bytes and splices it in. splitLines records the byte
 * offsets of each line's text and line end. MergeMissingIniValue decodes each line only to
 * classify it, using IniStore's trimming and case-insensitive matching, and tracks whether it is
 * inside the first matching section. It then fills an empty value, reports a present one, inserts
 * after the section's last entry or appends a new section. IsMergeableIniValue runs first, so the
 * inserted text reads back as the same key and value.
 */
#include "runtime/inimerge.h"

#include "runtime/codec1252.h"
#include "runtime/inistore.h"

#include <QList>

namespace runtime
{
namespace
{

// One line of the file: its text is [begin, end), its line end [end, next).
struct Line {
    // next equals end when the line has no line end, which can only be the file's last line.
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

// The same cut as SplitIniText: CR LF, LF or a lone CR ends a line.
QList<Line> splitLines(const QByteArray &b)
{
    QList<Line> lines;
    const qsizetype n = b.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = b[i];
        if (c != '\r' && c != '\n') continue;
        const qsizetype end = i;
        // CR LF counts as one line end: "a\r\nb" gives {0,1,3} and {3,4,4}.
        if (c == '\r' && i + 1 < n && b[i + 1] == '\n') ++i;
        lines.append({start, end, i + 1});
        start = i + 1;
    }
    // Text after the last line end becomes a line whose next equals its end, which the insert code
    // tests.
    if (start < n) lines.append({start, n, n});
    return lines;
}

bool sameText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool fitsCodePage(const QString &text)
{
    for (const QChar c : text)
        if (cp1252Byte(c) < 0) return false;
    return true;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

bool isHeader(const QString &trimmed)
{
    return trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

} // namespace

bool IsMergeableIniValue(const QString &section, const QString &key, const QString &value)
{
    // A name with blanks at its ends would be read back trimmed and no longer match itself.
    if (section.isEmpty() || IniTrim(section) != section || hasLineBreak(section)) return false;
    // An '=' would split the key, while ';' and '[' would turn the line into a comment or a
    // header.
    if (key.isEmpty() || IniTrim(key) != key || hasLineBreak(key) || key.contains(u'=') ||
        key.startsWith(u';') || key.startsWith(u'['))
        return false;
    // A blank value trims to empty and would read back as missing.
    if (hasLineBreak(value) || IniTrim(value).isEmpty()) return false;
    // Makes sure toCp1252 below never has to write '?'.
    return fitsCodePage(section) && fitsCodePage(key) && fitsCodePage(value);
}

IniMerge MergeMissingIniValue(const QByteArray &file, const QString &section, const QString &key,
                              const QString &value)
{
    IniMerge result;
    result.bytes = file;
    if (!IsMergeableIniValue(section, key, value)) return result;

    const QList<Line> lines = splitLines(file);
    const QByteArray entry = toCp1252(key) + '=' + toCp1252(value);
    // Before until the first matching header, Inside from then until the next header.
    enum { Before, Inside } state = Before;
    // Starts at the header, so in a section without entries the key goes directly below the
    // header.
    qsizetype lastEntry = -1; // the header or the last entry of the section
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &l = lines[i];
        const QString raw = fromCp1252(QByteArrayView(file).sliced(l.begin, l.end - l.begin));
        const QString text = IniTrim(raw);
        // Blank and comment lines never move lastEntry.
        if (text.isEmpty() || text.startsWith(u';')) continue;
        if (isHeader(text)) {
            // The next header ends the first matching section; a later section of the same name is
            // not searched, as in IniStore's first-match lookup.
            if (state == Inside) break;
            if (sameText(IniTrim(text.mid(1, text.size() - 2)), section)) {
                state = Inside;
                lastEntry = i;
            }
            continue;
        }
        if (state != Inside) continue;
        // Every non-blank line inside the section counts as an entry, even one without '='.
        lastEntry = i;
        const qsizetype eq = text.indexOf(u'=');
        // The first line with this key decides; later duplicates are not examined.
        if (eq < 0 || !sameText(IniTrim(text.left(eq)), key)) continue;
        if (!IniTrim(text.mid(eq + 1)).isEmpty()) {
            result.outcome = IniMerge::Present;
            return result;
        }
        // "key=" with nothing after it: the value goes behind the "=" of that very line.
        const qsizetype rawEq = raw.indexOf(u'=');
        result.bytes = file.left(l.begin + rawEq + 1) + toCp1252(value) + file.mid(l.end);
        result.outcome = IniMerge::Filled;
        return result;
    }

    if (state == Inside) {
        const Line &after = lines[lastEntry];
        QByteArray insert;
        // When the last entry ends the file without a line end, a CR LF comes first so that the
        // new entry starts on a line of its own.
        if (after.next == after.end) insert = "\r\n"; // the last line had no line end
        insert += entry + "\r\n";
        result.bytes = file.left(after.next) + insert + file.mid(after.next);
    } else {
        QByteArray tail;
        // For an empty file the tail is just the header and the entry, with no blank line before
        // them.
        if (!lines.isEmpty()) {
            const Line &last = lines.last();
            if (last.next == last.end) tail = "\r\n";
            // A blank line between the sections, as the program writes its files.
            const QString lastText =
                IniTrim(fromCp1252(QByteArrayView(file).sliced(last.begin, last.end - last.begin)));
            if (!lastText.isEmpty()) tail += "\r\n";
        }
        // The section name is written as the caller gave it.
        tail += '[' + toCp1252(section) + "]\r\n" + entry + "\r\n";
        result.bytes = file + tail;
    }
    result.outcome = IniMerge::Added;
    return result;
}

} // namespace runtime
