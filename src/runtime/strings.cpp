/*
 * Text helpers for parsing numbers and booleans leniently, formatting numbers with the configured
 * decimal separator, padding, splitting fields and CSV lines, escaping control characters, and
 * turning labels into identifiers, file stems and path parts. The formatters take the separator
 * from DecimalSeparator() and the boolean words from boolWords(), both set at start-up. The number
 * reader accepts "." or "," as the mark, so text written under either setting reads back.
 */
#include "runtime/strings.h"

#include "runtime/codec1252.h"
#include "runtime/formats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace runtime
{
namespace
{

// The 8-bit trim: everything up to and including the blank counts as white space.
QString trimLow(const QString &text)
{
    // Example: " \t12\x01" gives "12"; unlike QString::trimmed, control characters count as blank,
    // while Unicode spaces above the blank do not.
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= u' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= u' ')
        --e;
    return text.mid(b, e - b);
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
QChar asciiUpper(QChar c)
{
    return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
}

bool isPrintable(int byte)
{
    // Bytes 32 to 128 pass, plus the eight listed values; a negative value, which stands for a
    // character without a byte, never passes.
    if (byte >= 32 && byte <= 128) return true;
    switch (byte) {
    case 181:
    case 196:
    case 214:
    case 220:
    case 223:
    case 228:
    case 246:
    case 252:
        return true;
    default:
        return false;
    }
}

// German letters spelled in ASCII, as both name converters need them; null if c is none.
const char *umlautSpelling(QChar c)
{
    // Upper and lower case give the same uppercase spelling because both converters uppercase
    // their output.
    switch (c.unicode()) {
    case u'Ä':
    case u'ä':
        return "AE";
    case u'Ö':
    case u'ö':
        return "OE";
    case u'Ü':
    case u'ü':
        return "UE";
    case u'ß':
        return "SS";
    default:
        return nullptr;
    }
}

// Text for values that have no digits; StrToFloatLenient reads INF and NAN back.
std::optional<QString> nonFinite(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return std::nullopt;
}

QString fixedText(double value, int decimals, QChar separator)
{
    // Example: 2.5 with 3 decimals and "," gives "2,500"; negative decimals count as 0, and INF or
    // NAN come out as words.
    if (auto t = nonFinite(value)) return *t;
    // Locale-free and exactly rounded; the C library's printf would follow LC_NUMERIC. Every
    // double's exact decimal expansion ends within 1074 places: zeros follow after that.
    constexpr int ExactPlaces = 1100;
    const int asked = std::max(decimals, 0);
    QString s = QString::number(value, 'f', std::min(asked, ExactPlaces));
    // Beyond ExactPlaces only zeros remain, so they are appended rather than asked of
    // QString::number.
    if (asked > ExactPlaces) s.append(QString(asked - ExactPlaces, u'0'));
    const qsizetype dot = s.indexOf(u'.');
    // QString::number writes "." here whatever the locale, so the one mark found is swapped for
    // the requested separator.
    if (dot >= 0) s[dot] = separator;
    return s;
}

} // namespace

QString TimeStampMs(const QDateTime &t)
{
    const QTime tm = t.time();
    // An invalid time gives all zeros rather than failing; the milliseconds follow a colon, as in
    // "09:05:03:007".
    if (!tm.isValid()) return QStringLiteral("00:00:00:000");
    return QString::asprintf("%02d:%02d:%02d:%03d", tm.hour(), tm.minute(), tm.second(), tm.msec());
}

QString DateToYYYYMMDD(const QDateTime &t)
{
    const QDate d = t.date();
    // Four-digit year, then two-digit month and day with no separator; an invalid date gives eight
    // zeros.
    if (!d.isValid()) return QStringLiteral("00000000");
    return QString::asprintf("%04d%02d%02d", d.year(), d.month(), d.day());
}

qint32 ParseLeadingInt(const QString &text)
{
    // Example: "42 V" reads 42; the run may hold signs, commas and dots, but toInt must accept all
    // of it, so "12.5" or "1,000" gives 0, as does a value outside qint32.
    const QString t = trimLow(text);
    qsizetype n = 0;
    while (n < t.size()) {
        const QChar c = t[n];
        if (!(isAsciiDigit(c) || c == u'+' || c == u',' || c == u'-' || c == u'.')) break;
        ++n;
    }
    if (n == 0) return 0;
    bool ok = false;
    const qint32 v = t.left(n).toInt(&ok, 10);
    return ok ? v : 0;
}

std::optional<double> StrToFloatLenient(const QString &text)
{
    // Only the inf/nan check uses the trimmed text; the scan below reads the original, where
    // blanks are skipped anyway.
    const QString t = trimLow(text);
    if (t.compare(QLatin1String("inf"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::infinity();
    if (t.compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // An empty string reads as 0.0, not as a failure.
    if (text.isEmpty()) return 0.0;

    // Whatever is left must be [-]digits[,digits] with at least one digit; both "." and ","
    // stand for the decimal mark.
    std::string c;
    c.reserve(static_cast<size_t>(text.size()));
    bool mark = false;
    bool digit = false;
    // Characters other than digits, marks and "-" are skipped, so "12 V" reads as 12.
    for (const QChar ch : text) {
        if (isAsciiDigit(ch)) {
            c.push_back(static_cast<char>(ch.unicode()));
            digit = true;
        } else if (ch == u'.' || ch == u',') {
            // A second mark fails: "1.234,5" gives nothing.
            if (mark) return std::nullopt;
            c.push_back('.');
            mark = true;
        } else if (ch == u'-') {
            // "-" is accepted only before any digit or mark, so "5-3" fails.
            if (!c.empty()) return std::nullopt;
            c.push_back('-');
        }
    }
    // Text with no digit at all, such as "-" or "abc", fails.
    if (!digit) return std::nullopt;
    // from_chars takes no digit-less integer part before the mark (".5", "-.5").
    if (c[0] == '.')
        c.insert(c.begin(), '0');
    else if (c.size() > 1 && c[0] == '-' && c[1] == '.')
        c.insert(c.begin() + 1, '0');
    double v = 0;
    const auto [end, ec] =
        std::from_chars(c.data(), c.data() + c.size(), v, std::chars_format::fixed);
    // The whole built string must be consumed; an out-of-range value also fails.
    if (ec != std::errc() || end != c.data() + c.size()) return std::nullopt;
    return v;
}

bool StrToBoolWord(const QString &text)
{
    // Compared case-insensitively after trimming; any other text, empty included, is false.
    static const std::array<QLatin1String, 14> trueWords = {
        QLatin1String("yes"),    QLatin1String("true"),  QLatin1String("ja"),
        QLatin1String("on"),     QLatin1String("pass"),  QLatin1String("1"),
        QLatin1String("-1"),     QLatin1String("ein"),   QLatin1String("wahr"),
        QLatin1String("active"), QLatin1String("aktiv"), QLatin1String("IO"),
        QLatin1String("I.O."),   QLatin1String("OK")};
    const QString t = trimLow(text);
    for (const QLatin1String &w : trueWords)
        if (t.compare(w, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString BoolToWord(bool value)
{
    const BoolWords &w = boolWords();
    // The words are filled from STRING_CONSTANTS at start-up; with Localized_Boolean set, the
    // Wahr/Falsch words are used, otherwise True/False.
    if (w.localizedBoolean) return value ? w.wahrString : w.falschString;
    return value ? w.trueString : w.falseString;
}

QString FloatToStrDec(double value, int decimals)
{
    return fixedText(value, decimals, DecimalSeparator());
}

QString FloatToStrDecSep(double value, int decimals, QChar separator)
{
    return fixedText(value, decimals, separator);
}

QString ZeroPad(qint64 n, int width)
{
    if (width <= 0) return QString();
    QString s = QString::number(n);
    // Example: 42 with width 5 gives "00042".
    if (s.size() < width) s.prepend(QString(width - s.size(), u'0'));
    // left keeps the leading digits, so 123456 with width 3 gives "123".
    return s.left(width);
}

QString PadRight(const QString &text, int width)
{
    if (width <= 0) return QString();
    // Longer text is cut to its first width characters; shorter text is filled with blanks on the
    // right.
    return text.size() >= width ? text.left(width) : text + QString(width - text.size(), u' ');
}

QString PadLeft(const QString &text, int width)
{
    if (width <= 0) return QString();
    // Blanks go on the left; longer text is still cut to its first width characters, as in
    // PadRight.
    return text.size() >= width ? text.left(width) : QString(width - text.size(), u' ') + text;
}

QString WordToBits(quint16 v)
{
    // Bit 0 is the leftmost character: 5 gives "1010000000000000".
    QString s(16, u'0');
    for (int i = 0; i < 16; ++i)
        if (v & (1u << i)) s[i] = u'1';
    return s;
}

QString ExtractField(QChar separator, int field, const QString &text)
{
    // Fields count from 1; example: (";", 2, "a;b;c") gives "b", field 4 gives empty, and the last
    // field runs to the end of the text.
    if (field < 1) return QString();
    qsizetype start = 0;
    for (int i = 1; i < field; ++i) {
        const qsizetype p = text.indexOf(separator, start);
        if (p < 0) return QString();
        start = p + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

qint32 ExtractIntField(const QString &text, int field)
{
    bool ok = false;
    // Fields are split at commas and trimmed; a missing field or one that is not a plain integer
    // gives 0.
    const qint32 v = trimLow(ExtractField(u',', field, text)).toInt(&ok, 10);
    return ok ? v : 0;
}

QString CsvToLines(const QString &text)
{
    QString t = trimLow(text);
    if (t.isEmpty()) return QString();
    // The first character sets the mode for the whole text: with a quote, quotes delimit fields
    // and commas inside them are kept.
    const bool quoted = t[0] == u'"';

    // Each pass shortens the text, so this ends.
    for (;;) {
        const qsizetype before = t.size();
        // Example: "a, b" , "c" loses the blanks beside its quotes to become "a, b","c", which
        // then yields a, b and c on two lines.
        if (quoted) {
            t.replace(QLatin1String("\" "), QLatin1String("\""));
            t.replace(QLatin1String(" \""), QLatin1String("\""));
        } else {
            // Without a leading quote only "," between quotes collapses to a comma; the other
            // quotes stay in the output as characters.
            t.replace(QLatin1String("\",\""), QLatin1String(","));
        }
        if (t.size() == before) break;
    }

    QString out;
    out.reserve(t.size() + 16);
    bool inside = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (quoted && c == u'"') {
            inside = !inside;
        } else if (c == u',' && !inside) {
            // A comma at the very end adds no empty last line.
            if (i + 1 < t.size()) out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString EscapeControlChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Example: a tab becomes "<9>", while letters and blanks pass unchanged.
        const int b = cp1252Byte(c);
        if (isPrintable(b))
            out += c;
        else // a character without a Windows-1252 byte shows its Unicode value
            out +=
                QLatin1Char('<') + QString::number(b < 0 ? int(c.unicode()) : b) + QLatin1Char('>');
    }
    return out;
}

QString BlankControlChars(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (!isPrintable(cp1252Byte(c))) c = u' ';
    return out;
}

QString TextToIdentifier(const QString &text)
{
    // "<" opens a tag whose contents are dropped only when the text holds a ">" somewhere;
    // otherwise each "<" becomes "_KL_".
    const bool hasClose = text.contains(u'>');
    QString out;
    out.reserve(text.size() * 2);
    bool tag = false;
    for (const QChar c : text) {
        if (tag) {
            if (c == u'>') tag = false;
            continue;
        }
        if (c == u'<') {
            if (hasClose)
                tag = true;
            else
                out += QLatin1String("_KL_");
            continue;
        }
        // Example: "Spannung (V)" gives "SPANNUNG_KA_V_KZ_": letters are uppercased, the blank is
        // dropped and the brackets become markers.
        if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'_') {
            out += asciiUpper(c);
            continue;
        }
        if (const char *u = umlautSpelling(c)) {
            out += QLatin1String(u);
            continue;
        }
        const char *m = nullptr;
        switch (c.unicode()) {
        case u'>':
            m = "_GR_";
            break;
        case u'$':
            m = "_DOL_";
            break;
        case u'%':
            m = "_PR_";
            break;
        case u'&':
            m = "_UND_";
            break;
        case u'(':
            m = "_KA_";
            break;
        case u')':
            m = "_KZ_";
            break;
        case u'*':
            m = "_AST_";
            break;
        case u'/':
            m = "_DIV_";
            break;
        case u'?':
            m = "_FZ_";
            break;
        case u'@':
            m = "_AT_";
            break;
        case u'[':
            m = "_AA_";
            break;
        case u']':
            m = "_AZ_";
            break;
        case u'{':
            m = "_SA_";
            break;
        case u'}':
            m = "_SZ_";
            break;
        case u'€':
            m = "_EUR_";
            break;
        case u'µ':
            m = "_MUE_";
            break;
        default:
            break;
        }
        // Any character without a mapping, such as a blank, "-" or ".", is dropped.
        if (m) out += QLatin1String(m);
    }
    return out;
}

QString TextToFileStem(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    bool tag = false;
    for (const QChar c : text) {
        // Unlike TextToIdentifier, "<" always starts a skipped span, even with no ">" after it,
        // and "-" is kept.
        if (c == u'<') {
            tag = true;
        } else if (c == u'>') {
            tag = false;
        } else if (tag) {
            continue;
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'_' || c == u'-') {
            out += asciiUpper(c);
        } else if (c == u' ' || c == u'"' || c == u'.' || c == u'/' || c == u'\\') {
            out += u'_';
        } else if (const char *u = umlautSpelling(c)) {
            out += QLatin1String(u);
        }
    }
    return out;
}

QString NormalizeBackslashes(const QString &path)
{
    QString p = path;
    // The root folder alone stays: an empty path would mean the working folder.
    while (p.size() > 1 && p.endsWith(PathSep))
        p.chop(1);
    const QString doubled(2, PathSep);
    for (;;) {
        const qsizetype i = p.indexOf(doubled);
        // Each pass removes one separator of the pair; the loop ends when no pair is left or the
        // first pair found sits at index 0.
        if (i <= 0) break;
        p.remove(i, 1);
    }
    return p;
}

int LastBackslashPos(const QString &text)
{
    // 1-based position of the last separator, 0 when there is none; callers use pos - 1 for the
    // end of the folder part.
    return int(text.lastIndexOf(PathSep) + 1);
}

bool SplitPathName(const QString &path, QString &folder, QString &name)
{
    const int pos = LastBackslashPos(path);
    // Without a separator the result is false and folder and name are left unchanged.
    if (pos == 0) return false;
    // Example: a last separator at index 6 gives pos 7; the folder is the first 6 characters and
    // the name starts at index 7, cut to 30 characters.
    folder = path.left(pos - 1);
    name = path.mid(pos, 30);
    return true;
}

namespace
{
QLatin1String latin(std::string_view s)
{
    return QLatin1String(s.data(), qsizetype(s.size()));
}
} // namespace

QString FloatToStrGeneral(double value)
{
    if (auto t = nonFinite(value)) return *t;
    if (value == 0) return QStringLiteral("0");

    // 15 significant digits as d.dddddddddddddde±x, then trailing zeros dropped.
    char buf[64];
    // Precision 14 after the point gives 15 significant digits; example: 1234.5 becomes
    // "1.23450000000000e+03", so digits "12345" and exponent 3.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t ePos = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c >= '0' && c <= '9') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exp = 0;
    const std::string_view es = sci.substr(ePos + 1);
    // from_chars does not take a leading "+", so it is skipped; a "-" is read as part of the
    // number.
    std::from_chars(es.data() + (es[0] == '+' ? 1 : 0), es.data() + es.size(), exp);

    const QChar sep = DecimalSeparator();
    QString out;
    if (negative) out += u'-';
    const auto nd = static_cast<int>(digits.size());
    // Fixed notation wider down than the usual 1E-5 cut: the lenient reader drops an "E", so
    // an exponent form written into an INI would not read back.
    if (exp >= -15 && exp < 15) {
        // Example: 0.001 has digits "1" and exponent -3, giving "0", the separator, two zeros and
        // "1".
        if (exp < 0) {
            out += u'0';
            out += sep;
            out += QString(-exp - 1, u'0');
            out += latin(digits);
        } else if (nd <= exp + 1) {
            out += latin(digits);
            out += QString(exp + 1 - nd, u'0');
        } else {
            out += latin(std::string_view(digits).substr(0, size_t(exp + 1)));
            out += sep;
            out += latin(std::string_view(digits).substr(size_t(exp + 1)));
        }
        return out;
    }
    // Outside -15 to 14 the exponent form is used: 1.5e20 gives "1", the separator, "5E20"; the
    // exponent has no "+" and no padding.
    out += QLatin1Char(digits[0]);
    if (nd > 1) {
        out += sep;
        out += latin(std::string_view(digits).substr(1));
    }
    out += u'E';
    out += QString::number(exp);
    return out;
}

} // namespace runtime
