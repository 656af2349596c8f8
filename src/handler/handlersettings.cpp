/*
 * Reads the Handler section through a lookup callback that gives the key's text, or null when the
 * key is absent. Reader turns each key into a checked integer or yes/no value; a refused value
 * keeps the struct's default and adds a German problem line. Cross-checks then report an input or
 * output line that is claimed twice. Finally, the bin classes are parsed, and their problems are
 * appended.
 */
#include "handler/handlersettings.h"

namespace handler
{

namespace
{

// Indexed by int(HandlerOutput), so this order must follow the enum's.
const char *const OutputKeys[production::HandlerOutputCount] = {
    "AusgangBereit",  "AusgangBusy",    "AusgangTestende", "AusgangIO",      "AusgangNIO",
    "AusgangKlasse1", "AusgangKlasse2", "AusgangKlasse3",  "AusgangKlasse4", "AusgangHVEin"};

// Holds references to the callback and the problem list, so it must not outlive either.
class Reader
{
public:
    Reader(const std::function<QString(const QString &)> &value, QStringList &problems)
        : value_(value), problems_(problems)
    {
    }

    // An absent key gives `def` without a problem. A blank key gives `def` as well, except where
    // `mayBeUnwired` is set: there, blank or "-" gives NotWired. A non-integer or out-of-range
    // value gives `def` plus a problem. For example, Port=70000 reports the 1-65535 range and
    // keeps 502.
    int number(const QString &key, int def, int lo, int hi, bool mayBeUnwired = false)
    {
        const QString text = value_(key);
        if (text.isNull() || (text.trimmed().isEmpty() && !mayBeUnwired)) return def;
        const QString t = text.trimmed();
        if (mayBeUnwired && (t.isEmpty() || t == u'-')) return NotWired;
        bool ok = false;
        const int v = t.toInt(&ok);
        if (ok && v >= lo && v <= hi) return v;
        problems_ << QStringLiteral("%1=%2 im Abschnitt Handler: erwartet wird eine ganze Zahl "
                                    "von %3 bis %4")
                             .arg(key, text)
                             .arg(lo)
                             .arg(hi) +
                         (mayBeUnwired ? QStringLiteral(" oder \"-\" (nicht belegt)") : QString());
        return def;
    }

    // Matches ja/1/true and nein/0/false without regard to case, and a present but blank value
    // counts as no. Anything else gives `def` and a problem.
    bool flag(const QString &key, bool def)
    {
        const QString text = value_(key);
        if (text.isNull()) return def;
        const QString t = text.trimmed().toLower();
        if (t == u"ja" || t == u"1" || t == u"true") return true;
        if (t == u"nein" || t == u"0" || t == u"false" || t.isEmpty()) return false;
        problems_ << QStringLiteral("%1=%2 im Abschnitt Handler: erwartet wird Ja oder Nein")
                         .arg(key, text);
        return def;
    }

private:
    const std::function<QString(const QString &)> &value_;
    QStringList &problems_;
};

} // namespace

QString OutputKey(production::HandlerOutput o)
{
    return QString::fromLatin1(OutputKeys[int(o)]);
}

HandlerSettings ReadHandlerSettings(const std::function<QString(const QString &key)> &value)
{
    HandlerSettings s;
    Reader r(value, s.problems);
    // An unreadable switch counts as on: its problem is then said, and no start goes ahead
    // without the interlock the operator may have meant to use.
    const int before = int(s.problems.size());
    // A problem added by this one read forces active on. For example, "Aktiv=vielleicht" is
    // reported and the handler counts as active.
    s.active = r.flag(QStringLiteral("Aktiv"), false) || s.problems.size() > before;
    const QString address = value(QStringLiteral("Adresse"));
    if (!address.isNull()) {
        // A host name or an address, as the resolver takes it; no blanks or controls.
        const QString a = address.trimmed();
        // At most 253 ASCII characters, each a letter, digit, ".", "-" or ":". A refused address
        // keeps 127.0.0.1.
        bool clean = !a.isEmpty() && a.size() <= 253;
        for (QChar c : a)
            clean = clean && (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':') &&
                    c.unicode() < 128;
        if (clean)
            s.address = a;
        else
            s.problems << QStringLiteral("Adresse=%1 im Abschnitt Handler: keine Netzadresse")
                              .arg(address);
    }
    s.port = r.number(QStringLiteral("Port"), s.port, 1, 65535);
    s.unit = r.number(QStringLiteral("Einheit"), s.unit, 0, 255);
    s.cycleMs = r.number(QStringLiteral("Zyklus"), s.cycleMs, 1, 1000);
    s.timeoutMs = r.number(QStringLiteral("Zeitlimit"), s.timeoutMs, 5, 10000);
    s.testEndPulseMs = r.number(QStringLiteral("TestendeImpuls"), s.testEndPulseMs, 10, 10000);
    s.startInput = r.number(QStringLiteral("EingangStart"), s.startInput, 0, MaxLine);
    s.interlockInput =
        r.number(QStringLiteral("EingangVerriegelung"), s.interlockInput, 0, MaxLine);
    // Compared after defaults are applied, so a refused value that falls back onto the other
    // input's line is still caught.
    if (s.startInput == s.interlockInput)
        s.problems << QStringLiteral("EingangStart und EingangVerriegelung im Abschnitt Handler "
                                     "sind derselbe Eingang %1")
                          .arg(s.startInput);
    for (int i = 0; i < production::HandlerOutputCount; ++i) {
        const QString key = OutputKey(production::HandlerOutput(i));
        s.outputs[size_t(i)] = r.number(key, s.outputs[size_t(i)], 0, MaxLine, true);
        // Each output is compared with the earlier ones, and NotWired never matches. Three outputs
        // on one line give three problems: the pairs 0-1, 0-2 and 1-2.
        for (int j = 0; j < i; ++j)
            if (s.outputs[size_t(i)] != NotWired && s.outputs[size_t(i)] == s.outputs[size_t(j)])
                s.problems << QStringLiteral("%1 und %2 im Abschnitt Handler sind derselbe "
                                             "Ausgang %3")
                                  .arg(OutputKey(production::HandlerOutput(j)), key)
                                  .arg(s.outputs[size_t(i)]);
    }
    QStringList classes;
    // One text per class, Klasse1 to Klasse<MaxBins>, with absent keys passed as null.
    for (int n = 1; n <= production::MaxBins; ++n)
        classes << value(QStringLiteral("Klasse%1").arg(n));
    s.bins = production::ParseBinRules(classes);
    s.problems += s.bins.problems;
    return s;
}

} // namespace handler
