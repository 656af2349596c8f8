/*
 * Reads class rules from their texts and sorts an element into the first class whose range holds
 * its figure. ParseBinRule turns one text into a BinRule. ParseBinRules gives each class text its
 * own slot, so class numbers stay tied to text positions, and it gathers every reason. SortElement
 * walks those slots in order and passes nothing while any reason is held.
 */
#include "production/bins.h"

#include <cmath>

namespace production
{

namespace
{

bool parseNumber(QString text, double &value)
{
    // The text is taken by value, so the caller's text keeps its comma: "780,5" is read as 780.5.
    text.replace(u',', u'.');
    bool ok = false;
    value = text.toDouble(&ok);
    // An infinite or NaN result is refused like a text that is no number.
    return ok && std::isfinite(value);
}

} // namespace

bool ParseBinRule(const QString &text, BinRule &rule, QString &why)
{
    // simplified() collapses runs of whitespace, so " UBeiIref  780   820 " still gives three
    // parts.
    const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 3) {
        why = QStringLiteral("Klasse \"%1\": erwartet wird Kennwert, Min und Max (z. B. "
                             "\"UBeiIref 780 820\")")
                  .arg(text);
        return false;
    }
    bool known = false;
    for (analysis::Figure f : analysis::AllFigures) {
        if (analysis::FigureKey(f) == parts[0]) {
            rule.figure = f;
            known = true;
        }
    }
    if (!known) {
        why = QStringLiteral("Klasse \"%1\": unbekannter Kennwert \"%2\"").arg(text, parts[0]);
        return false;
    }
    if (!parseNumber(parts[1], rule.min) || !parseNumber(parts[2], rule.max)) {
        why = QStringLiteral("Klasse \"%1\": Min und Max müssen Zahlen sein").arg(text);
        return false;
    }
    // Equal bounds pass: "UBeiIref 800 800" holds only 800.
    if (rule.min > rule.max) {
        why = QStringLiteral("Klasse \"%1\": Min ist größer als Max").arg(text);
        return false;
    }
    return true;
}

bool BinRules::any() const
{
    for (const auto &r : rules)
        if (r) return true;
    return false;
}

BinRules ParseBinRules(const QStringList &texts)
{
    BinRules out;
    for (int i = 0; i < texts.size() && i < MaxBins; ++i) {
        // Every text gets a slot first, so an empty or unreadable text leaves class i+1 unset and
        // later classes keep their numbers. Texts past MaxBins are ignored.
        out.rules.emplace_back();
        if (texts[i].trimmed().isEmpty()) continue;
        BinRule rule;
        QString why;
        if (ParseBinRule(texts[i], rule, why))
            out.rules.back() = rule;
        else
            out.problems << why;
    }
    return out;
}

Sorting SortElement(const analysis::ElementFigures &figures, analysis::Verdict verdict,
                    bool regularEnd, const BinRules &rules)
{
    // With any unreadable class no element passes, whatever its figures.
    if (!regularEnd || verdict == analysis::Verdict::Fail || !rules.problems.isEmpty()) return {};
    // With no class set, every element that got this far passes with bin 0.
    if (!rules.any()) return {true, 0};
    for (size_t i = 0; i < rules.rules.size(); ++i) {
        const auto &r = rules.rules[i];
        if (!r) continue;
        const double v = analysis::FigureValue(figures, r->figure);
        // Slot i is class i+1. With slot 0 unset and slot 1 "UBeiIref 780 820", a value of 800
        // gives bin 2.
        if (analysis::Reached(v) && v >= r->min && v <= r->max) return {true, int(i) + 1};
    }
    return {};
}

} // namespace production
