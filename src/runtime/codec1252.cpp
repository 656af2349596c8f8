/*
 * Converts between Windows-1252 bytes and QString, one UTF-16 unit per byte. Bytes below 0x80 and
 * from 0xA0 up keep their value as the code point. Only 0x80..0x9F go through the 32-entry table,
 * which the encoder searches in reverse.
 */
#include "runtime/codec1252.h"

namespace runtime {
namespace {
// Unicode of bytes 0x80..0x9F.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

QString fromCp1252(QByteArrayView bytes)
{
    // Output length equals input length, since every byte yields exactly one unit.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

int cp1252Byte(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // A character found at table index i gives byte 0x80 + i.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u)
            return 0x80 + i;
    return -1;
}

QByteArray toCp1252(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = cp1252Byte(text[i]);
        // Unmappable units become '?', so the byte count always equals the unit count; a surrogate
        // pair yields two '?'.
        d[i] = static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

} // namespace runtime
