/*
 * Formats the chart's numbers and supplies a QCustomPlot ticker with a fixed increment.
 * FormatNumber rounds to the most decimals and trims trailing zeros down to the least. It groups
 * thousands with whichever of comma and point is not the decimal separator and drops the sign of a
 * value that rounds to zero. StepTicker uses the set increment unless it is unusable or gives more
 * than 200 ticks, draws no sub-ticks and labels each tick through its NumberFormat. It places
 * ticks on multiples of the step or counts them from the range's lower end.
 */
#include "chart/stepticker.h"

#include "runtime/formats.h"

#include <algorithm>
#include <cmath>

namespace chart
{

namespace
{

// Caps the ticks per axis: effectiveStep falls back beyond it and createTickVector stops near it.
constexpr int MaxTicks = 200;

} // namespace

NumberFormat DefaultLabelFormat()
{
    return NumberFormat{QString(), 0, 3, true};
}

NumberFormat XytLabelFormat(bool negativePolarity, int rangeNumber)
{
    NumberFormat f;
    f.prefix = negativePolarity ? QStringLiteral("-") : QString();
    // Range number 20 gives labels like "12", range number 5 gives "1.5".
    f.minDecimals = f.maxDecimals = rangeNumber > 10 ? 0 : 1;
    f.grouping = false;
    return f;
}

QString FormatNumber(double value, const NumberFormat &format)
{
    if (!std::isfinite(value))
        return format.prefix + (std::isnan(value) ? QStringLiteral("NAN") : QStringLiteral("INF"));
    const int maxDec = std::clamp(format.maxDecimals, 0, 15);
    const int minDec = std::clamp(format.minDecimals, 0, maxDec);
    // The absolute value is formatted, so trimming and grouping see digits only; the sign is added
    // afterwards.
    QString digits = QString::number(std::fabs(value), 'f', maxDec);
    const qsizetype dot = digits.indexOf(u'.');
    QString intPart = dot < 0 ? digits : digits.left(dot);
    QString frac = dot < 0 ? QString() : digits.mid(dot + 1);
    // With three decimals at most and none at least, 2.500 becomes "2.5" and 3.000 becomes "3",
    // with no separator.
    while (frac.size() > minDec && frac.endsWith(u'0'))
        frac.chop(1);
    // Zero is judged after rounding: −0.0004 with three decimals gives "0", so no minus sign is
    // written.
    const bool zero = intPart.count(u'0') == intPart.size() && frac.count(u'0') == frac.size();
    const QChar dec = runtime::DecimalSeparator();
    if (format.grouping) {
        const QChar group = dec == u',' ? u'.' : u',';
        // "1234567" gets separators inserted at positions 4 then 1, giving "1,234,567".
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, group);
    }
    QString s = format.prefix;
    if (value < 0 && !zero) s += u'-';
    s += intPart;
    if (!frac.isEmpty()) s += dec + frac;
    return s;
}

double StepTicker::effectiveStep(const QCPRange &range) const
{
    const double size = range.size();
    // An empty, inverted or infinite range gets step 1.
    if (!(size > 0) || !std::isfinite(size)) return 1;
    // A range of 0..20 with step 0.01 would need 2000 ticks, so the step falls back to 2.
    if (std::isfinite(step_) && step_ > 0 && size / step_ <= MaxTicks) return step_;
    return size / 10;
}

double StepTicker::getTickStep(const QCPRange &range)
{
    return effectiveStep(range);
}

int StepTicker::getSubTickCount(double)
{
    return 0;
}

QString StepTicker::getTickLabel(double tick, const QLocale &, QChar, int)
{
    return FormatNumber(tick, format_);
}

QVector<double> StepTicker::createTickVector(double tickStep, const QCPRange &range)
{
    QVector<double> ticks;
    // A non-positive step or a non-finite bound yields no ticks.
    if (!(tickStep > 0) || !std::isfinite(range.lower) || !std::isfinite(range.upper)) return ticks;
    // One tick beyond each end, as the base class does, so trimming keeps the edges right.
    double first, last;
    if (anchor_ == Anchor::Rounded) {
        first = std::floor(range.lower / tickStep);
        last = std::ceil(range.upper / tickStep);
        // For range 0.3..2.7 with step 1, k runs 0..3, giving ticks 0, 1, 2, 3. The loop stops
        // after MaxTicks + 3 entries.
        for (double k = first; k <= last && ticks.size() <= MaxTicks + 2; k += 1)
            ticks.append(k * tickStep);
    } else {
        // For range 0.3..2.7 with step 1, n = 3 and k runs −1..3, giving ticks −0.7, 0.3, 1.3,
        // 2.3, 3.3.
        const double n = std::ceil((range.upper - range.lower) / tickStep);
        for (double k = -1; k <= n && ticks.size() <= MaxTicks + 2; k += 1)
            ticks.append(range.lower + k * tickStep);
    }
    return ticks;
}

} // namespace chart
