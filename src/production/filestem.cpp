/*
 * Builds file stems from a %-pattern. StemPatternProblem decides whether a pattern can be used.
 * StemFromPattern expands the pattern, or falls back to the default, and passes the element ID
 * through FileNamePart.
 */
#include "production/filestem.h"

#include "runtime/strings.h"

namespace production
{

QString FileNamePart(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // Each unfit character becomes one "_", so the length stays the same: "A/1:2" gives
        // "A_1_2".
        if (u < 0x20 || u == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c)) c = u'_';
    }
    return out;
}

QString StemPatternProblem(const QString &pattern)
{
    if (pattern.isEmpty()) return QStringLiteral("Das Dateinamenmuster ist leer");
    bool numberOrId = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'/' || c == u'\\')
            return QStringLiteral("Das Dateinamenmuster darf keinen Pfad enthalten");
        if (c != u'%') continue;
        // A trailing '%' yields a null QChar and is refused as an unknown placeholder.
        const QChar code = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (code == u'N' || code == u'I')
            numberOrId = true;
        else if (code != u'T' && code != u'%')
            return QStringLiteral("Das Dateinamenmuster enthält einen unbekannten %-Platzhalter");
        // Skips the code character, so "%%N" is a literal "%N" and does not count as a number.
        ++i;
    }
    if (!numberOrId)
        return QStringLiteral("Das Dateinamenmuster braucht %N oder %I, sonst überschreibt jede "
                              "Messreihe die vorige");
    return {};
}

QString StemFromPattern(const QString &pattern, const QString &title, qint64 number,
                        const QString &elementId)
{
    // A pattern that passed the check never ends in a lone '%', so reading the code with ++i below
    // stays in range.
    const QString p =
        StemPatternProblem(pattern).isEmpty() ? pattern : QString::fromLatin1(DefaultStemPattern);
    QString stem;
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p.at(i) != u'%') {
            stem += p.at(i);
            continue;
        }
        const QChar code = p.at(++i);
        if (code == u'T')
            stem += title; // checked when it is entered: no path
        else if (code == u'N')
            stem += runtime::ZeroPad(number, 4);
        else if (code == u'I')
            stem += FileNamePart(elementId);
        else
            stem += u'%';
    }
    return stem;
}

} // namespace production
