/*
 * Turns the element figures into text and keeps a label showing them. FigureValueText scales a
 * value by an SI prefix and picks its decimals, FigureText adds the "< bound" form, and
 * FigureReadout joins one piece per figure into a line. After follow, each change of the figures
 * calls refresh, which sets the label only when its text changed.
 */
#include "chart/figurereadout.h"

#include "chart/chartfigures.h"
#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"
#include "runtime/strings.h"

#include <cmath>

namespace chart
{

QString FigureValueText(double value, const QString &unit)
{
    // Non-finite means the series never reached the figure; an empty unit gets plain two decimals
    // and zero gets no prefix.
    if (!std::isfinite(value)) return dialogs::Translate(QStringLiteral("nicht erreicht"));
    if (unit.isEmpty()) return runtime::FloatToStrDec(value, 2);
    if (value == 0) return QStringLiteral("0 ") + unit;
    static const struct {
        double factor;
        const char16_t *prefix;
    } prefixes[] = {{1e9, u"G"},  {1e6, u"M"},       {1e3, u"k"},  {1, u""},
                    {1e-3, u"m"}, {1e-6, u"\u00B5"}, {1e-9, u"n"}, {1e-12, u"p"}};
    const double a = std::abs(value);
    for (const auto &p : prefixes) {
        // Skips prefixes larger than the value, except the last one, which takes any smaller
        // value. For 1470 V the loop passes G and M and stops at k with 1.47; for 619e-9 A it
        // stops at n with 619.
        if (a < p.factor && p.factor > 1e-12) continue;
        const double m = value / p.factor;
        // Keeps about three significant digits: 1.47 gets two decimals, 19.1 one, 191 none.
        const int decimals = std::abs(m) >= 100 ? 0 : std::abs(m) >= 10 ? 1 : 2;
        return runtime::FloatToStrDec(m, decimals) + u' ' + QString::fromUtf16(p.prefix) + unit;
    }
    return runtime::FloatToStrDec(value, 2) + u' ' + unit;
}

QString FigureText(const analysis::ElementFigures &e, analysis::Figure f)
{
    const double bound = analysis::FigureBound(e, f);
    // A reached bound means the value lies within the noise, so the bound is shown instead of the
    // value.
    if (analysis::Reached(bound))
        return QStringLiteral("< ") + FigureValueText(bound, analysis::FigureUnit(f));
    return FigureValueText(analysis::FigureValue(e, f), analysis::FigureUnit(f));
}

FigureReadout::FigureReadout(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("Kennwerte"));
    dialogs::KeepText(this); // composed of translated parts here
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    setFixedHeight(33);
    // The top row must fit a 1280-pixel screen with every parameter readable: the figures take
    // the room that is left (the whole text is in the tool tip, the file and the status line).
    setMinimumWidth(0);
    // The ignored horizontal policy lets the layout squeeze the label below its text's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Stays hidden until follow gives it figures to show.
    setVisible(false);
}

void FigureReadout::follow(ChartFigures *figures)
{
    figures_ = figures;
    connect(figures, &ChartFigures::changed, this, &FigureReadout::refresh);
    refresh();
    setVisible(true);
}

void FigureReadout::refresh()
{
    if (!figures_) return;
    const analysis::ElementFigures &e = figures_->figures();
    QStringList parts;
    for (analysis::Figure f : analysis::AllFigures)
        parts << dialogs::Translate(analysis::FigureName(f)) + u' ' + FigureText(e, f);
    const QString line = parts.join(QStringLiteral("   "));
    const QString reason = figures_->reason();
    // Unchanged texts leave the label alone, so it gets no new text or repaint.
    if (line == line_ && reason == reason_) return;
    line_ = line;
    reason_ = reason;
    setText(reason.isEmpty() ? line : line + u'\n' + reason);
    setToolTip(text());
}

} // namespace chart
