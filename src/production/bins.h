#pragma once
// Sorting an element by its figures: up to four classes, each a range of one figure (for
// example "UBeiIref 780 820": U at Iref from 780 V to 820 V, both included). The first class
// that holds the element's figure wins; an element in no class is n.i.O., as is one whose
// verdict failed or whose series did not end regularly. Pure code; values in V, A, ohms.
#include "analysis/elementfigures.h"
#include "analysis/figurecheck.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace production
{

inline constexpr int MaxBins = 4;

struct BinRule {
    analysis::Figure figure = analysis::Figure::UBeiIref;
    double min = 0;
    double max = 0;
    bool operator==(const BinRule &) const = default;
};

// One class from its text "<figure key> <min> <max>" (keys as the figure settings name them;
// '.' or ',' as decimal separator). False with the German reason when the text is not such a
// rule; the text itself is never altered.
bool ParseBinRule(const QString &text, BinRule &rule, QString &why);

struct BinRules {
    // Class n is rules[n-1]; an empty slot (not set) is skipped but keeps the numbering.
    std::vector<std::optional<BinRule>> rules;
    QStringList problems; // one German line per unreadable class; any problem refuses starts
    bool any() const;
};

// Classes 1..4 from their texts (an empty text: class not used).
BinRules ParseBinRules(const QStringList &texts);

struct Sorting {
    bool pass = false;
    int bin = 0; // 1..4, 0 for none
    bool operator==(const Sorting &) const = default;
};

// `regularEnd`: the series ended by itself (ramp's end, limit stop, the unit), not cut short
// by the interlock or the module's link.
Sorting SortElement(const analysis::ElementFigures &figures, analysis::Verdict verdict,
                    bool regularEnd, const BinRules &rules);

} // namespace production
