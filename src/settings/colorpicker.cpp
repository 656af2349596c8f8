/*
 * A combo box of colour entries: the standard list first, then one custom entry that takes
 * whatever colour is stored or chosen. Colours travel as INI integers, with red in the low byte,
 * then green, then blue. They become QColor only for the swatches and the dialog. Every change of
 * selection emits colourChanged. activated, which only the operator triggers, either remembers the
 * entry in lastIndex_ and emits colourChosen, or opens the colour dialog for the custom entry.
 */
#include "settings/colorpicker.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace settings
{
namespace
{
struct Standard {
    const char *name;
    qint32 colour;
};
// The standard colours in the platform's order.
constexpr Standard Colours[ColorPicker::StandardCount] = {
    {"Schwarz", 0x000000},  {"Kastanienbraun", 0x000080}, {"Grün", 0x008000},
    {"Olivgrün", 0x008080}, {"Marineblau", 0x800000},     {"Violett", 0x800080},
    {"Blaugrün", 0x808000}, {"Grau", 0x808080},           {"Silber", 0xC0C0C0},
    {"Rot", 0x0000FF},      {"Limonengrün", 0x00FF00},    {"Gelb", 0x00FFFF},
    {"Blau", 0xFF0000},     {"Fuchsie", 0xFF00FF},        {"Aquamarin", 0xFFFF00},
    {"Weiß", 0xFFFFFF},
};

QIcon swatch(qint32 colour)
{
    QPixmap pm(16, 12);
    pm.fill(ColorPicker::toQColor(colour));
    QPainter p(&pm);
    p.setPen(Qt::black);
    // Width and height minus one keep the one-pixel black border inside the 16 × 12 pixmap.
    p.drawRect(0, 0, pm.width() - 1, pm.height() - 1);
    return QIcon(pm);
}
} // namespace

ColorPicker::ColorPicker(QWidget *parent) : QComboBox(parent)
{
    for (const Standard &s : Colours)
        addItem(swatch(s.colour), QString::fromUtf8(s.name), s.colour);
    addItem(swatch(0xFFFFFF), QStringLiteral("Benutzerdefiniert ..."), 0xFFFFFF);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) emit colourChanged(value());
    });
    connect(this, &QComboBox::activated, this, [this](int i) {
        // The custom entry opens the dialog instead, and lastIndex_ stays at the previous entry so
        // a cancel can return to it.
        if (i == customIndex()) {
            chooseCustom();
            return;
        }
        lastIndex_ = i;
        emit colourChosen(value());
    });
}

QColor ColorPicker::toQColor(qint32 colour)
{
    // Only the low three bytes count: 0x123456 gives red 0x56, green 0x34 and blue 0x12.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

qint32 ColorPicker::fromQColor(const QColor &c)
{
    return c.red() + 256 * c.green() + 65536 * c.blue();
}

qint32 ColorPicker::value() const
{
    // With nothing selected (index -1), the last remembered entry answers.
    const int i = currentIndex() < 0 ? lastIndex_ : currentIndex();
    return itemData(i).toInt();
}

void ColorPicker::setCustom(qint32 colour)
{
    setItemData(customIndex(), colour);
    setItemIcon(customIndex(), swatch(colour));
}

void ColorPicker::setValue(qint32 colour)
{
    int index = -1;
    // Only the standard entries are searched; a colour found nowhere among them goes to the custom
    // entry.
    for (int i = 0; i < StandardCount; ++i)
        if (itemData(i).toInt() == colour) index = i;
    if (index < 0) {
        setCustom(colour);
        index = customIndex();
    }
    lastIndex_ = index;
    // An unchanged index fires no currentIndexChanged, so colourChanged is emitted here; otherwise
    // the constructor's connection emits it.
    if (index == currentIndex())
        emit colourChanged(colour);
    else
        setCurrentIndex(index);
}

void ColorPicker::chooseCustom()
{
    // The dialog starts from the colour of the entry chosen before the custom one.
    const qint32 before = itemData(lastIndex_).toInt();
    const QColor c = QColorDialog::getColor(toQColor(before), this);
    if (!c.isValid()) {
        setCurrentIndex(lastIndex_); // cancelled: the colour stays
        return;
    }
    // setValue selects a standard entry when the dialog's colour equals one; otherwise it stores
    // the colour in the custom entry.
    setValue(fromQColor(c));
    emit colourChosen(value());
}

} // namespace settings
