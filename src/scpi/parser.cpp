/*
 * Turns one received line into program message units and checks them against command patterns.
 * SplitMessage scans the whole line for bad characters, splits it at ';' outside quotes, and
 * parses the pieces in order, each starting from the path the previous one left. Pattern turns a
 * documented header into long and short forms once; matches compares a unit's upper-cased nodes
 * recursively and may skip optional nodes. The Parse helpers read parameter texts, and QuoteString
 * and DefiniteBlock format answers.
 */
#include "scpi/parser.h"

#include "scpi/errors.h"

#include <QRegularExpression>
#include <cmath>

namespace scpi
{

namespace
{
bool printable(QChar c)
{
    const ushort u = c.unicode();
    // Tab is the only control character allowed; anything above '~', including non-ASCII letters,
    // is rejected.
    return (u >= 0x20 && u <= 0x7e) || u == '\t';
}

bool mnemonicStart(QChar c)
{
    // The 0x80 limit keeps letters that isLetter accepts outside ASCII, such as accented ones, out
    // of headers.
    return c.unicode() < 0x80 && c.isLetter();
}

bool mnemonicChar(QChar c)
{
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
}

// Splits at `sep` outside quoted strings; false when a string is left open.
bool splitOutsideQuotes(const QString &s, QChar sep, QStringList &out)
{
    QString cur;
    QChar quote;
    for (const QChar c : s) {
        if (!quote.isNull()) {
            cur += c;
            // For "a""b" the second quote closes and the third reopens, so a doubled quote keeps
            // the string open and is copied unchanged.
            if (c == quote) quote = QChar(); // a doubled quote reopens at the next char
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            cur += c;
        } else if (c == sep) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece is always added: "A;" gives "A" and an empty piece.
    out << cur;
    return quote.isNull();
}

Unit fault(int error)
{
    Unit u;
    u.error = error;
    return u;
}

// One unit's text: header, then blanks, then parameters.
Unit parseUnit(QString text, const QStringList &path, QStringList &nextPath)
{
    text = text.trimmed();
    // An empty piece, as in "A;;B" or "A;", becomes a -102 unit.
    if (text.isEmpty()) return fault(SyntaxError);
    int i = 0;
    Unit u;
    bool absolute = false;
    if (text.at(0) == QLatin1Char('*')) {
        i = 1;
        while (i < text.size() && mnemonicChar(text.at(i)))
            ++i;
        // A lone "*" has no mnemonic.
        if (i == 1) return fault(CommandError);
        u.common = text.left(i).toUpper();
    } else {
        if (text.at(0) == QLatin1Char(':')) {
            absolute = true;
            i = 1;
        }
        for (;;) {
            // Every node must start with a letter: "SYST::ERR" or a trailing ':' give -100.
            if (i >= text.size() || !mnemonicStart(text.at(i))) return fault(CommandError);
            const int start = i;
            while (i < text.size() && mnemonicChar(text.at(i)))
                ++i;
            u.nodes << text.mid(start, i - start);
            if (i < text.size() && text.at(i) == QLatin1Char(':')) {
                ++i;
                continue;
            }
            break;
        }
    }
    if (i < text.size() && text.at(i) == QLatin1Char('?')) {
        u.query = true;
        ++i;
    }
    const QString rest = text.mid(i);
    // Whitespace must separate header and parameters: "VOLT,5" or "ERR?x" give -100.
    if (!rest.isEmpty() && !rest.at(0).isSpace()) return fault(CommandError);
    const QString params = rest.trimmed();
    if (!params.isEmpty()) {
        QStringList parts;
        // The result is not checked: SplitMessage has already rejected an open string for the
        // whole line.
        splitOutsideQuotes(params, QLatin1Char(','), parts);
        for (QString &p : parts) {
            p = p.trimmed();
            // "A 1,,2" or a trailing comma give -102.
            if (p.isEmpty()) return fault(SyntaxError);
        }
        u.params = parts;
    }
    if (u.common.isEmpty()) {
        // Example: in "SYST:ERR?;VERS?" the first unit leaves path [SYST], so the second becomes
        // SYST:VERS. Common units and faults return earlier and leave nextPath as the caller set
        // it.
        if (!absolute) u.nodes = path + u.nodes;
        nextPath = u.nodes.mid(0, u.nodes.size() - 1);
    }
    return u;
}
} // namespace

std::vector<Unit> SplitMessage(const QString &line)
{
    QString text = line;
    // Only one trailing CR is removed.
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
    bool inString = false;
    QChar quote;
    for (const QChar c : text) {
        if (inString) {
            if (c == quote) inString = false;
            // Inside a string too, a non-printable character makes the whole line one -101 unit.
            if (!printable(c)) return {fault(InvalidCharacter)};
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            inString = true;
            quote = c;
        } else if (!printable(c)) {
            return {fault(InvalidCharacter)};
        }
    }
    QStringList parts;
    if (!splitOutsideQuotes(text, QLatin1Char(';'), parts)) return {fault(StringDataError)};
    std::vector<Unit> units;
    // A blank line gives no units rather than a -102 unit.
    if (parts.size() == 1 && parts.front().trimmed().isEmpty()) return units; // an empty line
    QStringList path;
    for (const QString &p : parts) {
        // Starts as the current path, so a faulted or common unit keeps it for the next one.
        QStringList next = path;
        units.push_back(parseUnit(p, path, next));
        path = next;
    }
    return units;
}

Pattern::Pattern(const char *text)
{
    QString t = QString::fromLatin1(text);
    if (t.endsWith(QLatin1Char('?'))) {
        query_ = true;
        t.chop(1);
    }
    if (t.startsWith(QLatin1Char('*'))) {
        // A common pattern is compared whole: "*IDN?" gives "*IDN", a query.
        common_ = t.toUpper();
        return;
    }
    // "A:B[:C]" and "[A:]B": brackets mark one optional node.
    bool optional = false;
    QString cur;
    auto flush = [&] {
        if (cur.isEmpty()) return;
        QString shortForm;
        for (const QChar c : cur)
            if (c.isUpper() || c.isDigit()) shortForm += c;
        nodes_.push_back({cur.toUpper(), shortForm, optional});
        cur.clear();
    };
    for (const QChar c : t) {
        if (c == QLatin1Char('[')) {
            flush();
            // The nodes after '[' stay optional until ']': in "[:NEXT]" the ':' flushes nothing
            // and NEXT is flushed at ']' as optional.
            optional = true;
        } else if (c == QLatin1Char(']')) {
            flush();
            optional = false;
        } else if (c == QLatin1Char(':')) {
            flush();
        } else {
            cur += c;
        }
    }
    flush();
}

bool Pattern::matches(const Unit &u) const
{
    // Faulted units never match, and neither does a command against a query pattern: "SYST:ERR"
    // does not match "SYSTem:ERRor?".
    if (u.error || u.query != query_) return false;
    if (!common_.isEmpty()) return u.common == common_;
    // A common unit cannot match a tree pattern.
    if (!u.common.isEmpty()) return false;
    QStringList upper;
    for (const QString &n : u.nodes)
        upper << n.toUpper();
    return matchFrom(upper, 0, 0);
}

bool Pattern::matchFrom(const QStringList &h, int hi, int pi) const
{
    // Succeeds only when both are used up, so extra header nodes fail.
    if (pi == int(nodes_.size())) return hi == h.size();
    const Node &n = nodes_[size_t(pi)];
    if (hi < h.size() && (h.at(hi) == n.longForm || h.at(hi) == n.shortForm) &&
        matchFrom(h, hi + 1, pi + 1))
        return true;
    // An optional node is tried matched and skipped: "SYST:ERR?" and "SYST:ERR:NEXT?" both match
    // "SYSTem:ERRor[:NEXT]?".
    return n.optional && matchFrom(h, hi, pi + 1);
}

std::optional<double> ParseNumber(const QString &p)
{
    // Accepts "5", "5.", ".5", "-1.5e3"; rejects "1e", hex, suffixes and blanks.
    static const QRegularExpression re(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!re.match(p).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = p.toDouble(&ok);
    // An overflowing exponent such as "1e999" is rejected.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<qint64> ParseInteger(const QString &p, qint64 lo, qint64 hi, int *error)
{
    const std::optional<double> v = ParseNumber(p);
    // "2.5" gives -224 rather than -222; the bounds are compared as doubles.
    if (!v || *v != std::floor(*v)) {
        if (error) *error = IllegalParameterValue;
        return std::nullopt;
    }
    if (*v < double(lo) || *v > double(hi)) {
        if (error) *error = DataOutOfRange;
        return std::nullopt;
    }
    return qint64(*v);
}

std::optional<bool> ParseBoolean(const QString &p)
{
    const QString u = p.toUpper();
    // Any letter case: "on" and "Off" count.
    if (u == QLatin1String("ON") || u == QLatin1String("1")) return true;
    if (u == QLatin1String("OFF") || u == QLatin1String("0")) return false;
    return std::nullopt;
}

std::optional<QString> ParseString(const QString &p)
{
    // A lone quote character is not a string.
    if (p.size() < 2) return std::nullopt;
    const QChar q = p.front();
    if ((q != QLatin1Char('"') && q != QLatin1Char('\'')) || p.back() != q) return std::nullopt;
    QString out;
    for (int i = 1; i < p.size() - 1; ++i) {
        const QChar c = p.at(i);
        if (c == q) {
            // Inside, a quote stands only doubled.
            if (i + 1 >= p.size() - 1 || p.at(i + 1) != q) return std::nullopt;
            ++i;
        }
        out += c;
    }
    return out;
}

QString QuoteString(const QString &s)
{
    QString q = s;
    // Only double quotes are doubled because the answer always uses double quotes.
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QByteArray DefiniteBlock(const QByteArray &bytes)
{
    const QByteArray len = QByteArray::number(bytes.size());
    // Example: 12 bytes give "#212" followed by the bytes.
    return QByteArray("#") + QByteArray::number(len.size()) + len + bytes;
}

} // namespace scpi
