// A missing text merged into a language file as it stands on disk: for any file bytes and any
// section, key and value, the result reads back with the key holding the new value (or the one
// the file had), and every line of the file is still there, in its order, byte for byte.
//
// Input: one byte that picks the section, the kind of key and the file's start, one that picks
// a known key, then key, value and the rest of the file parted by NUL bytes. Known names are
// offered too, so that sections and keys of the file are hit without having to be guessed (Qt's
// compares are not traced).
#include "runtime/codec1252.h"
#include "runtime/inimerge.h"
#include "runtime/inistore.h"

#include <cstdint>
#include <cstdlib>

namespace
{
const char *const Sections[] = {"Global", "global", "TFoVRT900", "A", " Global", "X]"};
const char *const Keys[] = {"FRAGE", "frage", "A", "SPEICHERN", "K", "GRENZWERTEUEBERSCHREITUNG"};
// Files start with one of these, so that sections and keys of the names above are there.
const char *const Starts[] = {"", "[Global]\r\n", "[global]\nFRAGE=\n; c\n",
                              "x\r[A]\r\nK = v \r\n[Global]\r\nA=1"};
constexpr unsigned StartCount = sizeof(Starts) / sizeof(Starts[0]);
constexpr unsigned SectionCount = sizeof(Sections) / sizeof(Sections[0]);
constexpr unsigned KeyCount = sizeof(Keys) / sizeof(Keys[0]);

void check(bool ok)
{
    if (!ok) std::abort();
}

// Line texts without their line ends, cut as the file reader cuts them.
QList<QByteArray> linesOf(const QByteArray &b)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (b[i] != '\r' && b[i] != '\n') continue;
        out.append(b.mid(start, i - start));
        if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < b.size()) out.append(b.mid(start));
    return out;
}

// How many lines of `before` are missing from `after` when matched in order (the earliest
// match is taken, which finds any order-keeping match there is).
qsizetype unmatched(const QList<QByteArray> &before, const QList<QByteArray> &after)
{
    qsizetype j = 0, missing = 0;
    for (const QByteArray &line : before) {
        qsizetype k = j;
        while (k < after.size() && after[k] != line)
            ++k;
        if (k == after.size()) {
            ++missing;
            continue;
        }
        j = k + 1;
    }
    return missing;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const unsigned pick = data[0];
    const unsigned keyPick = data[1];
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2)).split('\0');
    const auto part = [&](qsizetype i) { return i < parts.size() ? parts[i] : QByteArray(); };

    const QString section = QString::fromLatin1(Sections[pick % SectionCount]);
    const QString key = (pick / SectionCount) % 2 ? QString::fromLatin1(Keys[keyPick % KeyCount])
                                                  : runtime::fromCp1252(part(0));
    const QString value = runtime::fromCp1252(part(1));
    QByteArray file(Starts[(pick / (SectionCount * 2)) % StartCount]);
    for (qsizetype i = 2; i < parts.size(); ++i) {
        if (i > 2) file += '\0';
        file += parts[i];
    }

    const runtime::IniMerge m = runtime::MergeMissingIniValue(file, section, key, value);
    runtime::IniStore before, after;
    before.loadBytes(file);
    after.loadBytes(m.bytes);
    const QList<QByteArray> oldLines = linesOf(file), newLines = linesOf(m.bytes);

    switch (m.outcome) {
    case runtime::IniMerge::Refused:
        check(!runtime::IsMergeableIniValue(section, key, value));
        check(m.bytes == file);
        break;
    case runtime::IniMerge::Present:
        check(m.bytes == file);
        check(!before.value(section, key).value_or(QString()).isEmpty());
        break;
    case runtime::IniMerge::Added:
        check(!before.value(section, key).has_value());
        check(after.value(section, key) == runtime::IniTrim(value));
        // The new line, at most a blank line and a section header besides.
        check(unmatched(oldLines, newLines) == 0);
        check(newLines.size() >= oldLines.size() + 1 && newLines.size() <= oldLines.size() + 3);
        break;
    case runtime::IniMerge::Filled:
        check(before.value(section, key) == QString());
        check(after.value(section, key) == runtime::IniTrim(value));
        // In place: the same lines, one of them with the value after its "=".
        check(newLines.size() == oldLines.size());
        {
            qsizetype changed = 0;
            for (qsizetype i = 0; i < oldLines.size(); ++i)
                if (oldLines[i] != newLines[i]) {
                    ++changed;
                    check(newLines[i].startsWith(oldLines[i].left(oldLines[i].indexOf('=') + 1)));
                }
            check(changed == 1);
        }
        break;
    }
    // Every other entry reads as before: only the one key differs.
    const bool newSection = m.outcome == runtime::IniMerge::Added && !before.hasSection(section);
    check(before.sections().size() + (newSection ? 1 : 0) == after.sections().size());
    if (newSection) check(m.bytes.endsWith("\r\n") && after.sections().last().lines.size() == 1);
    for (qsizetype s = 0; s < before.sections().size(); ++s) {
        const QStringList &a = before.sections()[s].lines;
        const QStringList &b = after.sections()[s].lines;
        check(before.sections()[s].name == after.sections()[s].name);
        qsizetype differing = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            differing += (i >= b.size() || a[i] != b[i]) ? 1 : 0;
        check(differing <= (m.outcome == runtime::IniMerge::Filled ? 1 : 0));
        check(b.size() - a.size() <= (m.outcome == runtime::IniMerge::Added ? 1 : 0));
    }
    return 0;
}
