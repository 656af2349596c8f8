#pragma once
// The values the program derives from a range text such as "10 µA" or "1 kV": the unit, the
// full-scale number in that unit and how many decimals a reading in that range deserves.
#include <QString>

namespace app {

struct RangeValues {
    QString unit;      // the text without blanks and digits, at most MaxUnitLength characters
    qint32 number = 0; // the digits of the text read as one number; 0 when there are none
    int decimals = 3;

    bool operator==(const RangeValues &) const = default;
};

inline constexpr int MaxUnitLength = 255;

RangeValues DeriveRangeValues(const QString &rangeText);
int DecimalsForRange(qint32 rangeNumber);
// percent of the range, in the unit of the range
double LimitValue(qint32 percent, qint32 rangeNumber);

} // namespace app
