#pragma once
// Axis ticks at a fixed increment, with labels in the program's number format.
#include <QString>
#include <qcustomplot.h>

namespace chart
{

// A label pattern in the spirit of "#,##0.###": a fixed text before the number, the least and
// the most decimals, and whether thousands are grouped.
struct NumberFormat {
    QString prefix;
    int minDecimals = 0;
    int maxDecimals = 3;
    bool grouping = true;

    bool operator==(const NumberFormat &) const = default;
};

// "#,##0.###", the chart's default.
NumberFormat DefaultLabelFormat();
// The X-Y-T view's current and voltage axes: "-" before every label for a negative element,
// then "#0" when the range number is above 10, else "#0.0".
NumberFormat XytLabelFormat(bool negativePolarity, int rangeNumber);

// The number with the program's decimal separator; the group separator is the other one of
// "," and ".". A value that rounds to zero is written without a sign.
QString FormatNumber(double value, const NumberFormat &format);

class StepTicker : public QCPAxisTicker
{
public:
    // Ticks on multiples of the increment (a rounded first label), or counted from the lower
    // end of the range.
    enum class Anchor { Rounded, RangeStart };

    void setStep(double step) { step_ = step; }
    double step() const { return step_; }
    void setAnchor(Anchor a) { anchor_ = a; }
    void setFormat(const NumberFormat &f) { format_ = f; }
    const NumberFormat &format() const { return format_; }

    // The increment actually used for a range: an unusable or far too fine increment falls
    // back to a tenth of the range, so a bad setting cannot flood the axis with ticks.
    double effectiveStep(const QCPRange &range) const;

protected:
    double getTickStep(const QCPRange &range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar,
                         int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override;

private:
    double step_ = 1;
    Anchor anchor_ = Anchor::Rounded;
    NumberFormat format_ = DefaultLabelFormat();
};

} // namespace chart
