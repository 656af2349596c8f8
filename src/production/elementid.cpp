/*
 * Checks an element ID in a fixed order and stops at the first refusal: empty, too long, control
 * or unstorable characters, edge spaces, then the optional pattern. A match may also yield the
 * part number from the pattern's named group.
 */
#include "production/elementid.h"

#include "runtime/codec1252.h"

#include <QRegularExpression>

namespace production
{

QString PatternProblem(const QString &pattern)
{
    if (pattern.isEmpty()) return {};
    // The pattern is compiled unanchored here only to learn whether it is valid; CheckElementId
    // anchors it.
    const QRegularExpression re(pattern);
    if (!re.isValid()) return QStringLiteral("Das Muster für die Prüfling-ID ist ungültig");
    return {};
}

IdCheck CheckElementId(const QString &id, const QString &pattern)
{
    IdCheck r;
    if (id.isEmpty()) {
        r.refusal = QStringLiteral("Keine Prüfling-ID angegeben");
        return r;
    }
    // Length first: a 40 000-character value is said to be too long, not searched further.
    if (id.size() > MaxElementIdLength) {
        r.refusal = QStringLiteral("Die Prüfling-ID ist länger als 64 Zeichen");
        return r;
    }
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // C0, DEL and C1 controls: a line break would split an INI line or a CSV head.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            r.refusal = QStringLiteral("Die Prüfling-ID enthält ein Steuerzeichen");
            return r;
        }
        // A negative result means the character cannot be written as one of the station's bytes.
        if (runtime::cp1252Byte(c) < 0) {
            r.refusal = QStringLiteral(
                "Die Prüfling-ID enthält ein Zeichen, das die Station nicht speichern kann");
            return r;
        }
    }
    // front() and back() are valid here because an empty ID already returned above.
    if (id.front().isSpace() || id.back().isSpace()) {
        r.refusal = QStringLiteral("Die Prüfling-ID beginnt oder endet mit einem Leerzeichen");
        return r;
    }
    if (pattern.isEmpty()) return r;
    // Anchored, so the whole ID must match: with "[A-Z]{2}\d{4}" the ID "AB1234-7" is refused.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    if (!re.isValid()) {
        r.refusal = QStringLiteral("Das Muster für die Prüfling-ID ist ungültig");
        return r;
    }
    const QRegularExpressionMatch m = re.match(id);
    if (!m.hasMatch()) {
        r.refusal = QStringLiteral("Die Prüfling-ID passt nicht zum eingestellten Muster");
        return r;
    }
    // The part number is taken only when the pattern names the group; a pattern without it leaves
    // partNumber empty.
    if (re.namedCaptureGroups().contains(QLatin1String(PartNumberGroup)))
        r.partNumber = m.captured(QLatin1String(PartNumberGroup));
    return r;
}

} // namespace production
