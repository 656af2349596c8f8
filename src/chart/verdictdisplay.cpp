/*
 * Shows a verdict as a bold label whose text and background colour follow either one reference
 * comparison or the overall verdict of the element figures' checks. Each follow overload connects
 * the signals for its mode, and setShown is the one place that changes the text and the palette.
 * The tool tip is built from the stored figures each time it is asked for.
 */
#include "chart/verdictdisplay.h"

#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "core/sharedstate.h"
#include "dialogs/translate.h"
#include "formats/crvreader.h"
#include "runtime/strings.h"

#include <QEvent>
#include <QFileInfo>

namespace chart
{

VerdictDisplay::VerdictDisplay(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("Referenzurteil"));
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(22);
    setFont(f);
    setMinimumWidth(96);
    setFixedHeight(33);
    setVisible(false);
    // verdict_ already starts as None, but the empty text lets setShown through, so the label gets
    // its None text and grey palette at once.
    showVerdict(analysis::Verdict::None, analysis::DeviationFigures{});
}

void VerdictDisplay::follow(ChartReference *reference)
{
    reference_ = reference;
    connect(reference, &ChartReference::verdictChanged, this, &VerdictDisplay::showVerdict);
    connect(reference, &ChartReference::referenceChanged, this, &QWidget::setVisible);
    setVisible(reference->active());
    showVerdict(reference->verdict(), reference->figures());
}

void VerdictDisplay::follow(ChartReference *reference, ChartFigures *figures)
{
    reference_ = reference;
    chartFigures_ = figures;
    // In this mode the reference only supplies figures for the tool tip; the shown verdict and the
    // visibility come from showOverall on each figures change.
    connect(reference, &ChartReference::verdictChanged, this,
            [this](analysis::Verdict, const analysis::DeviationFigures &f) { figures_ = f; });
    connect(figures, &ChartFigures::changed, this, &VerdictDisplay::showOverall);
    figures_ = reference->figures();
    showOverall();
}

void VerdictDisplay::showOverall()
{
    setVisible(chartFigures_->anyCheck());
    setShown(chartFigures_->overall());
}

QColor VerdictDisplay::background(analysis::Verdict v)
{
    switch (v) {
    case analysis::Verdict::Pass:
        return QColor(0, 160, 0);
    case analysis::Verdict::Fail:
        return QColor(220, 0, 0);
    case analysis::Verdict::None:
        break;
    }
    return QColor(128, 128, 128);
}

void VerdictDisplay::showVerdict(analysis::Verdict v, const analysis::DeviationFigures &f)
{
    figures_ = f;
    setShown(v);
}

void VerdictDisplay::setShown(analysis::Verdict v)
{
    // This skips the repaint when nothing changed, but only once text has been set, so the first
    // call always applies the text and colours.
    if (v == verdict_ && !text().isEmpty()) return;
    verdict_ = v;
    setText(analysis::VerdictText(v));
    QPalette p = palette();
    p.setColor(QPalette::Window, background(v));
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
}

QString VerdictDisplay::figuresText() const
{
    const auto T = [](const char *s) { return dialogs::Translate(QString::fromUtf8(s)); };
    QString reason;
    // The check's reason heads the tip only when some check is configured and the overall verdict
    // is not Pass.
    if (chartFigures_ && chartFigures_->anyCheck() &&
        chartFigures_->overall() != analysis::Verdict::Pass)
        reason = chartFigures_->reason() + u'\n';
    // Without an active reference the tip is just that reason, with the trailing newline trimmed,
    // or an empty string.
    if (!reference_ || !reference_->active()) return reason.trimmed();
    const analysis::DeviationFigures &f = figures_;
    QString tip = reason + T("Referenz: ") + QFileInfo(reference_->file()).fileName() + u'\n' +
                  T("Toleranz: ") + runtime::FloatToStrDec(reference_->tolerance(), 1) +
                  QStringLiteral(" %\n") + T("Verglichene Punkte: ") + QString::number(f.compared);
    // The deviation lines only make sense once points were compared; currentAtMax is divided by
    // the unit's factor and shown with the configured current decimals.
    if (f.compared > 0) {
        const QString unit = core::CurrentUnit.get();
        tip += u'\n' + T("Max. Abweichung: ") + runtime::FloatToStrDec(f.maxPercent, 2) +
               QStringLiteral(" % ") + T("bei ") +
               runtime::FloatToStrDec(f.currentAtMax / formats::CurrentUnitFactor(unit),
                                      core::CurrentDecimals.load(std::memory_order_acquire)) +
               u' ' + unit + u'\n' + T("RMS-Abweichung: ") +
               runtime::FloatToStrDec(f.rmsPercent, 2) + QStringLiteral(" %");
    }
    return tip;
}

bool VerdictDisplay::event(QEvent *e)
{
    // The tip is rebuilt on every tool tip request, so it shows the current figures instead of
    // those from when the verdict changed.
    if (e->type() == QEvent::ToolTip) setToolTip(figuresText());
    return QLabel::event(e);
}

} // namespace chart
