/*
 * A round lamp drawn in one of two colours; while it blinks, a timer flips lit_ on each tick and
 * paintEvent draws the colour that is current.
 */
#include "dialogs/lamp.h"

#include <QPainter>

namespace dialogs {

Lamp::Lamp(QWidget *parent) : QWidget(parent)
{
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Each tick flips the state, so one full on and off takes periodMs.
        lit_ = !lit_;
        update();
    });
}

void Lamp::setColors(const QColor &on, const QColor &off)
{
    if (on == on_ && off == off_)
        return;
    on_ = on;
    off_ = off;
    update();
}

void Lamp::setLit(bool lit)
{
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

void Lamp::setBlinking(bool blinking, int periodMs)
{
    // A call that keeps the state is ignored, so a running blink keeps its first period even when
    // another periodMs is given.
    if (blinking == timer_.isActive())
        return;
    if (blinking) {
        // The default 250 ms gives a tick every 125 ms.
        timer_.start(periodMs / 2);
    } else {
        timer_.stop();
        // After blinking the lamp is always left unlit.
        lit_ = false;
        update();
    }
}

void Lamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Two pixels less than the smaller side leave room for the outline: 16 by 16 gives a circle 14
    // across at (1, 1).
    const int d = qMin(width(), height()) - 2;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(currentColor());
    p.drawEllipse((width() - d) / 2, (height() - d) / 2, d, d);
}

} // namespace dialogs
