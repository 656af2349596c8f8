#pragma once
// Setting one colour of a chart part, its other pen and palette properties kept.
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPen>
#include <qcustomplot.h>

namespace chart
{

inline void setTextColour(QLabel *l, const QColor &c)
{
    if (!l) return;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

inline void setGridColour(QCPAxis *axis, const QColor &c)
{
    QPen p = axis->grid()->pen();
    p.setColor(c);
    axis->grid()->setPen(p);
}

inline void setAxisTextColour(QCPAxis *axis, const QColor &c)
{
    axis->setTickLabelColor(c);
    axis->setLabelColor(c);
}

inline void setPenColour(QCPAbstractPlottable *p, const QColor &c, int width = -1)
{
    QPen pen = p->pen();
    pen.setColor(c);
    if (width >= 0) pen.setWidth(width);
    p->setPen(pen);
}

} // namespace chart
