#include "app/rangevalues.h"

namespace app {
namespace {
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
} // namespace

RangeValues DeriveRangeValues(const QString &rangeText)
{
    const QString entry = rangeText.trimmed();
    RangeValues r;
    QString digits;
    for (const QChar c : entry) {
        if (isDigit(c))
            digits += c;
        else if (!c.isSpace())
            r.unit += c;
    }
    r.unit.truncate(MaxUnitLength);
    // A text without digits, or with more than fit a 32-bit number, names no usable range:
    // it counts as 0 so that every value derived from it stays finite.
    bool ok = false;
    const qint32 n = digits.toInt(&ok);
    r.number = ok ? n : 0;
    r.decimals = DecimalsForRange(r.number);
    return r;
}

int DecimalsForRange(qint32 rangeNumber)
{
    int decimals = 3;
    if (rangeNumber >= 10) decimals = 2;
    if (rangeNumber >= 100) decimals = 1;
    return decimals;
}

double LimitValue(qint32 percent, qint32 rangeNumber)
{
    return double(percent) * double(rangeNumber) / 100.0;
}

} // namespace app
