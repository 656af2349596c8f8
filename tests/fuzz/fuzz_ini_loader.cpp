// INI loading: whatever the bytes, what a flush writes must load back to the same store,
// and lookups find the first section and the first line of a name.
#include "runtime/inistore.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    runtime::IniStore first;
    first.loadBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QByteArray written = first.toBytes();

    runtime::IniStore second;
    second.loadBytes(written);
    if (second.toBytes() != written || second.toLines() != first.toLines()) std::abort();

    QSet<QString> sectionsSeen;
    for (const auto &section : first.sections()) {
        if (!second.hasSection(section.name)) std::abort();
        const QString folded = section.name.toCaseFolded();
        if (sectionsSeen.contains(folded))
            continue; // hidden behind an earlier section of the same name
        sectionsSeen.insert(folded);
        QSet<QString> keysSeen;
        for (const QString &line : section.lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0) continue;
            const QString key = line.left(eq);
            if (keysSeen.contains(key.toCaseFolded())) continue;
            keysSeen.insert(key.toCaseFolded());
            if (second.value(section.name, key) != line.mid(eq + 1)) std::abort();
        }
    }
    return 0;
}
