/*
 * Draws the dialogs' pictures with QPainter into transparent images: a red raised hand and a
 * yellow exclamation mark at PictureWidth by PictureHeight, plus a 16-pixel green tick and a red
 * cross for buttons. The two large pictures are drawn once into function-local static images, and
 * every request turns one of them into a new QPixmap. The button icons are drawn again on each
 * call.
 */
#include "dialogs/pictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace dialogs
{
namespace
{

QImage blankImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are not initialised, so this fill is what keeps every unpainted pixel
    // transparent.
    img.fill(Qt::transparent);
    return img;
}

QImage drawRaisedHand()
{
    QImage pm = blankImage(PictureWidth, PictureHeight);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath hand;
    hand.addRoundedRect(QRectF(9, 30, 31, 30), 9, 9); // palm
    // Four fingers, the middle ones longest.
    const qreal fingerTops[4] = {12, 5, 6, 13};
    for (int i = 0; i < 4; ++i) {
        QPainterPath finger;
        // Each finger's height is 40 minus its top, so all four end at y 40, inside the palm that
        // starts at y 30. The left edges step by 7.5 from 10: 10, 17.5, 25 and 32.5.
        finger.addRoundedRect(QRectF(10 + i * 7.5, fingerTops[i], 7, 40 - fingerTops[i]), 3.5, 3.5);
        hand = hand.united(finger);
    }
    // The thumb, spread out to the left.
    QPainterPath thumb;
    // The thumb is built around the origin so the rotation turns it about its own centre. The
    // transform then moves that centre to (8, 40), at the palm's left edge.
    thumb.addRoundedRect(QRectF(-3.5, -13, 7, 24), 3.5, 3.5);
    QTransform t;
    t.translate(8, 40);
    t.rotate(-35);
    hand = hand.united(t.map(thumb));

    p.setPen(QPen(QColor(120, 0, 0), 1.5));
    p.setBrush(QColor(220, 0, 0));
    // simplified() turns the overlapping pieces into one outline, so the pen draws only the outer
    // edge and not the seams between palm, fingers and thumb.
    p.drawPath(hand.simplified());
    return pm;
}

QImage drawExclamation()
{
    QImage pm = blankImage(PictureWidth, PictureHeight);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath bar; // tapering downwards
    bar.moveTo(15, 8);
    bar.quadTo(24, 0, 33, 8);
    bar.lineTo(27, 44);
    bar.lineTo(21, 44);
    bar.closeSubpath();
    QPainterPath dot;
    // The dot's centre x is 17.5 + 6.5 = 24, the same as the bar's (15 to 33) and half the picture
    // width.
    dot.addEllipse(QRectF(17.5, 48, 13, 13));

    p.setPen(QPen(QColor(110, 85, 0), 1.5));
    p.setBrush(QColor(255, 215, 0));
    p.drawPath(bar);
    p.drawPath(dot);
    return pm;
}

QImage drawTick()
{
    QImage pm = blankImage(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 150, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
    return pm;
}

QImage drawCross()
{
    QImage pm = blankImage(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    return pm;
}

// Drawn once as images (safe in any thread and after the application is gone); the pixmaps
// are made from them where a window needs one.
const QImage &handImage()
{
    // Initialised on the first call only; later calls return the same image.
    static const QImage img = drawRaisedHand();
    return img;
}

const QImage &exclamationImage()
{
    static const QImage img = drawExclamation();
    return img;
}

} // namespace

QPixmap RaisedHandPicture()
{
    return QPixmap::fromImage(handImage());
}

QPixmap ExclamationPicture()
{
    return QPixmap::fromImage(exclamationImage());
}

QPixmap PictureFor(Picture p)
{
    // Any value other than RaisedHand gives the exclamation mark.
    return p == Picture::RaisedHand ? RaisedHandPicture() : ExclamationPicture();
}

QIcon AcceptButtonIcon()
{
    return QIcon(QPixmap::fromImage(drawTick()));
}

QIcon CancelButtonIcon()
{
    return QIcon(QPixmap::fromImage(drawCross()));
}

} // namespace dialogs
