#pragma once
// The SCPI message syntax: one line splits into program message units at ';' (outside
// quotes), each a header with its parameters. A header is matched against patterns written
// as SCPI documents them ("SYSTem:ERRor[:NEXT]?"): long or short form, any letter case,
// optional nodes in brackets. A unit after ';' without a leading ':' continues at the node of
// the unit before it, as SCPI's tree rule says. Pure.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace scpi
{

struct Unit {
    QString common;     // "*IDN" for a common command, else empty
    QStringList nodes;  // the header's mnemonics as written, the tree rule applied
    bool query = false; // the header ended in '?'
    QStringList params; // parameter texts, blanks around them removed, strings still quoted
    int error = 0;      // a syntax fault of this unit (SCPI number), the unit is not run
};

// The units of one line (its terminator already removed). A character outside printable
// ASCII (and tab) anywhere outside a quoted string makes the whole line one unit with
// error -101; an unterminated string one with -150.
std::vector<Unit> SplitMessage(const QString &line);

class Pattern
{
public:
    // "SYSTem:ERRor[:NEXT]?" or "*IDN?"; the '?' says whether the pattern is a query.
    explicit Pattern(const char *text);
    bool matches(const Unit &u) const;
    bool query() const { return query_; }

private:
    struct Node {
        QString longForm, shortForm;
        bool optional;
    };
    bool matchFrom(const QStringList &h, int hi, int pi) const;

    QString common_;
    std::vector<Node> nodes_;
    bool query_ = false;
};

// Parameters. Decimal numbers as SCPI writes them (NR1, NR2, NR3), no units.
std::optional<double> ParseNumber(const QString &p);
// A whole number in [lo, hi]; `error` says why not (-224 not a number, -222 out of range).
std::optional<qint64> ParseInteger(const QString &p, qint64 lo, qint64 hi, int *error);
// ON/OFF/1/0.
std::optional<bool> ParseBoolean(const QString &p);
// A quoted string ("..." or '...', the quote doubled inside); nullopt if not one.
std::optional<QString> ParseString(const QString &p);
// A string parameter as answers write it: double quotes, inner ones doubled.
QString QuoteString(const QString &s);

// An IEEE 488.2 definite-length block: "#<n><length><bytes>".
QByteArray DefiniteBlock(const QByteArray &bytes);

} // namespace scpi
