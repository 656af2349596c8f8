// The curve chart's look: the colours of the program settings, the light scheme of pictures and
// print-outs, their title lines, and rendering into an image or onto a printer page.
#include "chart/curvechart.h"

#include "chart/arraycurve.h"
#include "chart/chartcursor.h"
#include "chart/chartfigures.h"
#include "chart/chartreference.h"
#include "chart/fasttrace.h"
#include "chart/inicolor.h"
#include "chart/plotcolours.h"
#include "chart/stepticker.h"
#include "chart/tfoxyt.h"
#include "core/hooks.h"
#include "core/sharedstate.h"
#include "runtime/environment.h"
#include "settings/programsettings.h"

#include <QLabel>

namespace chart
{

// Gives stromMax_ the y-axis text colour and spannungMax_ the x-axis text colour, the same colours
// ApplyChartSettings sets on yAxis and xAxis just before calling this.
void CurveChart::setMaxLabelColours()
{
    const settings::ProgramSettings &ps = settings::programSettings();
    setTextColour(stromMax_, IniColor(ps.FarbeSkalay));
    setTextColour(spannungMax_, IniColor(ps.FarbeSkalaX));
}

// --- Colours and options ---------------------------------------------------------------------

void CurveChart::ApplyChartSettings()
{
    // Once the program is ending, nothing is restyled, LiveDisplay is left as it was, and no
    // signal or replot follows.
    if (runtime::ProgramIsEnding()) return;
    const settings::ProgramSettings &ps = settings::programSettings();

    // The screen look has no title row, legend or second axes. Hiding the title removes its layout
    // element only if one is shown.
    setTitleVisible(false);
    legend->setVisible(false);
    xAxis2->setVisible(false);
    yAxis2->setVisible(false);
    for (QCPAxis *a : {xAxis, yAxis}) {
        QPen base = a->basePen();
        base.setWidth(1);
        a->setBasePen(base);
    }
    // Both tickers get the same anchor, so neither axis keeps the anchor set by an earlier look.
    currentTicker_->setAnchor(StepTicker::Anchor::Rounded);
    voltageTicker_->setAnchor(StepTicker::Anchor::Rounded);

    axisRect()->setBackground(QBrush(IniColor(ps.Farbescope)));
    setBackground(QBrush(IniColor(ps.FarbeScopepanel)));
    setGridColour(xAxis, IniColor(ps.FarbeGrid));
    setGridColour(yAxis, IniColor(ps.FarbeGrid));
    setAxisTextColour(yAxis, IniColor(ps.FarbeSkalay));
    setAxisTextColour(xAxis, IniColor(ps.FarbeSkalaX));
    setMaxLabelColours();

    // Per-point colouring is switched off before the single pen is set, so xy_ draws in one
    // colour, one pixel wide, until something turns per-point colours on again.
    xy_->setColorEachPoint(false);
    setPenColour(xy_, IniColor(ps.FarbeDCansteigend), 1);
    xy_->setVisible(true);
    setPenColour(grenzen_, IniColor(ps.FarbeGrenzwerte));
    grenzen_->setVisible(true);
    setPenColour(kennlinie_, IniColor(ps.FarbeKennlinie));
    // grenzen_ and xy_ are always shown; kennlinie_ follows the KennlinieAnzeigen setting as it
    // reads at this call.
    kennlinie_->setVisible(ps.KennlinieAnzeigen.load());
    reference_->applyColour();

    // The flag and the signal come only after every colour above is applied, and one queued replot
    // then draws them all together.
    core::LiveDisplay.store(true, std::memory_order_release);
    emit liveDisplayChanged(true);
    replot(rpQueuedReplot);
}

// --- Title, pictures -------------------------------------------------------------------------

void CurveChart::setTitleLines(const QStringList &lines)
{
    titleLines_ = lines;
    if (titleElement_) titleElement_->setText(lines.join(u'\n'));
}

void CurveChart::setTitleVisible(bool on)
{
    // Asking for the current state does nothing: no second title row is inserted and no absent
    // element is removed.
    if (on == titleVisible()) return;
    if (on) {
        // The title gets a new top row. It is built from the kept lines, font and colour, so lines
        // set while it was hidden appear now.
        plotLayout()->insertRow(0);
        titleElement_ = new QCPTextElement(this, titleLines_.join(u'\n'), titleFont_);
        titleElement_->setTextColor(titleColor_);
        plotLayout()->addElement(0, 0, titleElement_);
    } else {
        // titleElement_ is cleared so setTitleLines stops writing to it. simplify then drops the
        // row left empty.
        plotLayout()->remove(titleElement_);
        titleElement_ = nullptr;
        plotLayout()->simplify();
    }
    replot(rpQueuedReplot);
}

// Swaps only the background, grid, axis text and kennlinie_ pen for a light scheme; everything
// else keeps the settings colours until ApplyChartSettings runs again.
void CurveChart::usePictureColours()
{
    const QColor grey(128, 128, 128);
    setBackground(QBrush(Qt::white));
    axisRect()->setBackground(QBrush(Qt::white));
    setGridColour(xAxis, grey);
    setGridColour(yAxis, grey);
    setAxisTextColour(xAxis, Qt::black);
    setAxisTextColour(yAxis, Qt::black);
    setPenColour(kennlinie_, QColor(0, 0, 255));
    replot(rpQueuedReplot);
}

void CurveChart::renderOnto(QCPPainter *painter, const QSize &size)
{
    // The cursor layer is left out of the rendered picture and then restored to whatever
    // visibility it had, not forced on.
    const bool markShown = cursorLayer_->visible();
    cursorLayer_->setVisible(false);
    toPainter(painter, size.width(), size.height());
    cursorLayer_->setVisible(markShown);
    // The layout was computed for that size; the screen needs its own again.
    replot(rpQueuedReplot);
}

QImage CurveChart::renderImage(const QSize &size)
{
    // The white fill comes first, so an empty size still returns a white image without painting.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    if (size.isEmpty()) return img;
    QCPPainter p(&img);
    renderOnto(&p, size);
    // Painting is ended before the image is returned, so the returned copy holds the finished
    // picture.
    p.end();
    return img;
}

} // namespace chart
