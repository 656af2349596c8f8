#pragma once
// The SI prefixes the station's unit texts use ("µA", "kV", "100 kOhm").
#include <QChar>
#include <optional>

namespace runtime
{

// Factor of a prefix character: p n u/µ m k M G; nothing for any other character.
inline std::optional<double> SiPrefixFactor(QChar c)
{
    switch (c.unicode()) {
    case u'p':
        return 1e-12;
    case u'n':
        return 1e-9;
    case u'u':
    case u'\u00B5': // micro sign, as code page 1252 has it
    case u'\u03BC': // Greek mu
        return 1e-6;
    case u'm':
        return 1e-3;
    case u'k':
        return 1e3;
    case u'M':
        return 1e6;
    case u'G':
        return 1e9;
    default:
        return std::nullopt;
    }
}

} // namespace runtime
