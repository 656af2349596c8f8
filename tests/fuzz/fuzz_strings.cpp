// Arbitrary 8-bit text through the string helpers; each checks a property that must always hold.
#include "runtime/codec1252.h"
#include "runtime/formats.h"
#include "runtime/strings.h"
#include "runtime/textreplace.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace runtime;

namespace
{

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// True when every character is an upper-case ASCII letter, a digit or an underscore, or a dash
// when dash is set; an empty string passes.
bool onlyChars(const QString &s, bool dash)
{
    for (QChar c : s) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                        (dash && c == u'-');
        if (!ok) return false;
    }
    return true;
}

bool printable(QChar c)
{
    // The character's CP1252 byte must lie from 32 to 128 or be one of the eight listed values.
    const int b = cp1252Byte(c);
    return (b >= 32 && b <= 128) || b == 181 || b == 196 || b == 214 || b == 220 || b == 223 ||
           b == 228 || b == 246 || b == 252;
}

// Results match when both are empty, both NaN or equal; NaN needs its own case because it never
// compares equal to itself.
bool sameResult(std::optional<double> a, std::optional<double> b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

void csv(const QString &in)
{
    // Line ends are removed first, so every CR or LF in the output comes from CsvToLines, which
    // must emit them only as CR LF pairs.
    QString text = in;
    text.remove(u'\r');
    text.remove(u'\n');
    const QString out = CsvToLines(text);
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == u'\r') check(i + 1 < out.size() && out[i + 1] == u'\n');
        if (out[i] == u'\n') check(i > 0 && out[i - 1] == u'\r');
    }
    // Each separator comma becomes at most CR LF.
    check(out.size() <= text.size() + text.count(u','));
    // Quoted (first character above the blank is a quote): every quote is taken out.
    qsizetype i = 0;
    // Characters up to the blank are skipped, so a text such as two blanks followed by "a,b" in
    // quotes still counts as quoted.
    while (i < text.size() && text[i].unicode() <= u' ')
        ++i;
    if (i < text.size() && text[i] == u'"') check(!out.contains(u'"'));
}

void names(const QString &text)
{
    check(onlyChars(TextToIdentifier(text), false));
    check(onlyChars(TextToFileStem(text), true));

    const QString esc = EscapeControlChars(text);
    for (QChar c : esc)
        check(printable(c));
    const QString blank = BlankControlChars(text);
    check(blank.size() == text.size());
    for (QChar c : blank)
        check(printable(c));
}

void replace(const QString &text, const QString &searched, const QString &repl)
{
    const QString all = ReplaceAllText(text, searched, repl);
    QString once = text;
    if (searched.isEmpty()) {
        check(all == text);
        check(ReplaceFirstText(text, searched, repl) == text);
        return;
    }
    once.replace(searched, repl, Qt::CaseInsensitive);
    // If the replacement holds the searched text, the result must equal one case-insensitive pass
    // of QString::replace; otherwise it may differ from that pass only by having no match left.
    if (repl.contains(searched, Qt::CaseInsensitive))
        check(all == once);
    else
        check(!all.contains(searched, Qt::CaseInsensitive) || all == once);

    const QString first = ReplaceFirstText(text, searched, repl);
    // Only one match is replaced: "abcabc" with "BC" replaced by "x" gives size 6 - 2 + 1 = 5.
    if (text.contains(searched, Qt::CaseInsensitive))
        check(first.size() == text.size() - searched.size() + repl.size());
    else
        check(first == text);
}

void numbers(const QString &text, const uint8_t *data, size_t size)
{
    // Both marks mean the same, whatever the program's separator is.
    SetDecimalSeparator(u',');
    // The text, and the text with each '.' turned into ',', must parse alike under ',' and again
    // under '.'.
    const std::optional<double> v = StrToFloatLenient(text);
    QString swapped = text;
    swapped.replace(u'.', u',');
    check(sameResult(v, StrToFloatLenient(swapped)));
    SetDecimalSeparator(u'.');
    check(sameResult(v, StrToFloatLenient(text)));

    // What the INI access writes in fixed notation reads back.
    if (v && std::isfinite(*v)) {
        const double a = std::fabs(*v);
        // Zero or magnitudes from 1e-14 up to below 1e14 must come back within a relative 1e-14;
        // 12.5 may be off by at most 1.25e-13.
        if (a == 0 || (a >= 1e-14 && a < 1e14)) {
            const std::optional<double> back = StrToFloatLenient(FloatToStrGeneral(*v));
            check(back.has_value());
            check(std::fabs(*back - *v) <= a * 1e-14);
        }
        (void)FloatToStrDec(*v, int(size % 12));
    }
    SetDecimalSeparator(u',');

    // A number followed by a blank is read whatever comes after it.
    qint32 n = 0;
    // The first four bytes, in host order, give any 32-bit number (0 for shorter inputs); "-17
    // abc" must read back as -17.
    if (size >= 4) std::memcpy(&n, data, 4);
    check(ParseLeadingInt(QString::number(n) + u' ' + text) == n);
    (void)ParseLeadingInt(text);
    (void)ExtractIntField(text, int(size % 5));
}

void paths(const QString &text)
{
    // Normalizing twice changes nothing, and no slash ends the path except a lone root. A double
    // slash may appear only when the path starts with one.
    const QString n = NormalizeBackslashes(text);
    check(NormalizeBackslashes(n) == n);
    check(n == QLatin1String("/") || !n.endsWith(u'/'));
    if (!n.startsWith(QLatin1String("//"))) check(!n.contains(QLatin1String("//")));
    QString folder, name;
    if (SplitPathName(text, folder, name)) {
        // A split name holds no slash, has at most 30 characters and, after its folder and a
        // slash, starts the text.
        check(name.size() <= 30 && !name.contains(u'/'));
        check(text.startsWith(folder + u'/' + name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0;
    // Inputs over 4096 bytes are skipped; each byte decodes to one character, so NUL bytes split
    // the text below.
    const QString text = fromCp1252(QByteArrayView(data, qsizetype(size)));

    csv(text);
    names(text);
    numbers(text, data, size);
    paths(text);

    // Text, searched text and replacement, separated by NUL bytes.
    const QStringList parts = text.split(QChar(0));
    // Two parts use an empty replacement, and a single part is not searched.
    if (parts.size() >= 3)
        replace(parts[0], parts[1], parts[2]);
    else if (parts.size() == 2)
        replace(parts[0], parts[1], QString());
    return 0;
}
