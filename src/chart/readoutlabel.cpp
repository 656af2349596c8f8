#include "chart/readoutlabel.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace chart
{

namespace
{

// Whether a plain text surely fits the label's width without laying it out. The laid-out
// width of a text is bounded by its characters' advances (kept by the font engine) with a
// pixel each for rounding and kerning; the label adds its margins and indent. Laying the text
// out (sizeHint) at every record cost more than the rest of the read-out's update.
bool surelyFits(const QLabel *label, const QString &text)
{
    if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text)) return false;
    const QFontMetrics fm = label->fontMetrics();
    const QMargins m = label->contentsMargins();
    int width = m.left() + m.right() + 2 * label->margin() + std::max(label->indent(), 0) +
                (label->frameWidth() > 0 ? fm.horizontalAdvance(u'x') : 0) + 2;
    for (const QChar c : text) {
        // A pair of surrogates or a mark shapes with its neighbours: laid out as the label does.
        if (c.isSurrogate() || c.category() == QChar::Mark_NonSpacing ||
            c.category() == QChar::Other_Control)
            return false;
        width += fm.horizontalAdvance(c) + 1;
    }
    return width <= label->maximumWidth();
}

} // namespace

void setReadout(QLabel *label, const QString &text)
{
    if (label->text() == text) return;
    label->setText(text);
    // A label of fixed width relayouts nothing on a new text (QLabel::setText asks only for
    // a repaint then); its size hint is needed only when the text might not fit.
    const bool fixedWidth = label->minimumWidth() == label->maximumWidth();
    if (!fixedWidth || !surelyFits(label, text)) {
        const int width = std::max(label->sizeHint().width(), label->minimumWidth());
        if (!fixedWidth || width > label->maximumWidth()) label->setFixedWidth(width);
    }
    if (label->minimumHeight() != label->maximumHeight())
        label->setFixedHeight(label->height() > 0 ? label->height() : label->sizeHint().height());
}

} // namespace chart
