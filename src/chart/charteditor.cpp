/*
 * Builds the chart editor dialog as three tabs whose widgets edit fields of a private copy of the
 * chart's definition. Small helpers create a colour button, font button, pen-style box, check box
 * or spin box and connect it to a reference into that copy, so each change lands in def_ at once.
 * apply() hands the whole copy to the chart. OK applies and then closes, Übernehmen applies and
 * keeps the dialog open, and Abbrechen closes without applying.
 */
#include "chart/charteditor.h"

#include "chart/chartdefinition.h"
#include "chart/curvechart.h"
#include "dialogs/windowtexts.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace chart
{

namespace
{

// Styles and StyleTexts pair by index: StyleTexts[i] is the text for Styles[i], so both must keep
// the same length and order.
const Qt::PenStyle Styles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                               Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen};
const char *const StyleTexts[] = {"durchgezogen", "gestrichelt",        "gepunktet",
                                  "Strich-Punkt", "Strich-Punkt-Punkt", "keine Linie"};

void showColour(QPushButton *b, const QColor &c)
{
    // A 28 by 14 swatch filled with the colour serves as the icon, and the colour's name as the
    // text.
    QPixmap swatch(28, 14);
    swatch.fill(c);
    b->setIcon(QIcon(swatch));
    b->setText(c.name());
}

QPushButton *colourButton(QWidget *parent, const QString &name, QColor &target)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    dialogs::KeepText(b); // shows the colour's value
    showColour(b, target);
    QObject::connect(b, &QPushButton::clicked, b, [b, &target] {
        // A cancelled colour dialog returns an invalid colour, which leaves target and the button
        // unchanged.
        const QColor c = QColorDialog::getColor(target, b->window());
        if (c.isValid()) {
            target = c;
            showColour(b, c);
        }
    });
    return b;
}

QString fontText(const QFont &f)
{
    // A 9-point font of family Arial shows as "Arial, 9 pt"; a font sized in pixels has pointSize
    // -1 and shows that.
    return QStringLiteral("%1, %2 pt").arg(f.family()).arg(f.pointSize());
}

QPushButton *fontButton(QWidget *parent, const QString &name, QFont &target)
{
    auto *b = new QPushButton(fontText(target), parent);
    b->setObjectName(name);
    dialogs::KeepText(b); // shows the font's name
    QObject::connect(b, &QPushButton::clicked, b, [b, &target] {
        bool ok = false;
        // ok is false when the font dialog is cancelled, and target then keeps its font.
        const QFont f = QFontDialog::getFont(&ok, target, b->window());
        if (ok) {
            target = f;
            b->setText(fontText(f));
        }
    });
    return b;
}

QComboBox *styleBox(QWidget *parent, const QString &name, Qt::PenStyle &target)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    // Each style is stored with its enum value as item data. The item matching target is made
    // current before the signal is connected, so building the box never writes target. A target
    // style not in Styles leaves the first entry shown and target unchanged.
    for (size_t i = 0; i < std::size(Styles); ++i) {
        c->addItem(QString::fromUtf8(StyleTexts[i]), int(Styles[i]));
        if (Styles[i] == target) c->setCurrentIndex(int(i));
    }
    QObject::connect(c, &QComboBox::currentIndexChanged, c,
                     [c, &target](int) { target = Qt::PenStyle(c->currentData().toInt()); });
    return c;
}

QCheckBox *checkBox(QWidget *parent, const QString &text, const QString &name, bool &target)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(name);
    // Set before connecting, so the initial state does not write target.
    c->setChecked(target);
    QObject::connect(c, &QCheckBox::toggled, c, [&target](bool on) { target = on; });
    return c;
}

QSpinBox *spinBox(QWidget *parent, const QString &name, int min, int max, int &target)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    // The range is set before the value, so setValue clamps to min..max rather than to the default
    // range. Because the signal is connected afterwards, a clamped value reaches target only when
    // the user changes it.
    s->setRange(min, max);
    s->setValue(target);
    QObject::connect(s, &QSpinBox::valueChanged, s, [&target](int v) { target = v; });
    return s;
}

} // namespace

ChartEditor::ChartEditor(CurveChart *chart, QWidget *parent)
    : QDialog(parent), chart_(chart), def_(chart->definition())
{
    setObjectName(QStringLiteral("ChartEditor1"));
    setWindowTitle(QStringLiteral("Grafik einstellen"));
    auto *tabs = new QTabWidget(this);
    tabs->addTab(chartPage(), QStringLiteral("Diagramm"));
    tabs->addTab(axesPage(), QStringLiteral("Achsen"));
    tabs->addTab(seriesPage(), QStringLiteral("Serien"));

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    QPushButton *applyBtn =
        buttons->addButton(QStringLiteral("Übernehmen"), QDialogButtonBox::ApplyRole);
    applyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The chart gets def_ before the dialog closes.
        apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyBtn, &QPushButton::clicked, this, &ChartEditor::apply);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
}

void ChartEditor::apply()
{
    chart_->setDefinition(def_);
}

QWidget *ChartEditor::chartPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    auto *title = new QPlainTextEdit(def_.titleLines.join(u'\n'), page);
    title->setObjectName(QStringLiteral("TitleLines"));
    title->setToolTip(QStringLiteral("Erscheint nur auf Bildern und Ausdrucken"));
    connect(title, &QPlainTextEdit::textChanged, this, [this, title] {
        const QString t = title->toPlainText();
        // Empty text gives no lines rather than one empty line. Otherwise each text line is one
        // title line, so "A\n\nB" gives three lines with an empty one in the middle.
        def_.titleLines = t.isEmpty() ? QStringList() : t.split(u'\n');
    });
    form->addRow(QStringLiteral("Titel"), title);
    form->addRow(QStringLiteral("Schrift Titel"),
                 fontButton(page, QStringLiteral("TitleFont"), def_.titleFont));
    form->addRow(QStringLiteral("Farbe Titel"),
                 colourButton(page, QStringLiteral("TitleColor"), def_.titleColor));
    form->addRow(QStringLiteral("Rahmen"),
                 colourButton(page, QStringLiteral("PanelColor"), def_.panelColor));
    form->addRow(QStringLiteral("Zeichenfläche"),
                 colourButton(page, QStringLiteral("PlotColor"), def_.plotColor));
    return page;
}

// name prefixes each widget's object name, so "Left" gives LeftTitleFont and the two axis boxes
// get distinct names.
QWidget *ChartEditor::axisBox(const QString &title, const QString &name, AxisDefinition &a)
{
    auto *box = new QGroupBox(title);
    auto *form = new QFormLayout(box);
    form->addRow(QStringLiteral("Schrift Titel"),
                 fontButton(box, name + QStringLiteral("TitleFont"), a.titleFont));
    form->addRow(QStringLiteral("Farbe Titel"),
                 colourButton(box, name + QStringLiteral("TitleColor"), a.titleColor));
    form->addRow(QStringLiteral("Schrift Beschriftung"),
                 fontButton(box, name + QStringLiteral("LabelFont"), a.labelFont));
    form->addRow(QStringLiteral("Farbe Beschriftung"),
                 colourButton(box, name + QStringLiteral("LabelColor"), a.labelColor));
    form->addRow(QString(), checkBox(box, QStringLiteral("Gitter zeigen"),
                                     name + QStringLiteral("GridVisible"), a.gridVisible));
    form->addRow(QStringLiteral("Farbe Gitter"),
                 colourButton(box, name + QStringLiteral("GridColor"), a.gridColor));
    form->addRow(QStringLiteral("Linie Gitter"),
                 styleBox(box, name + QStringLiteral("GridStyle"), a.gridStyle));
    form->addRow(QStringLiteral("Farbe Achse"),
                 colourButton(box, name + QStringLiteral("LineColor"), a.lineColor));
    return box;
}

QWidget *ChartEditor::axesPage()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->addWidget(axisBox(QStringLiteral("Strom (links)"), QStringLiteral("Left"), def_.current));
    row->addWidget(
        axisBox(QStringLiteral("Spannung (unten)"), QStringLiteral("Bottom"), def_.voltage));
    return page;
}

QWidget *ChartEditor::seriesPage()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    for (size_t i = 0; i < def_.series.size(); ++i) {
        // s refers into the member def_, so the lambdas below write that series in place.
        SeriesDefinition &s = def_.series[i];
        const QString name = QStringLiteral("Series%1").arg(i);
        // The box heading is the title at build time; editing the title does not change it.
        auto *box = new QGroupBox(s.title, page);
        auto *form = new QFormLayout(box);
        auto *title = new QLineEdit(s.title, box);
        title->setObjectName(name + QStringLiteral("Title"));
        connect(title, &QLineEdit::textChanged, this, [&s](const QString &t) { s.title = t; });
        form->addRow(QStringLiteral("Titel"), title);
        form->addRow(QString(), checkBox(box, QStringLiteral("sichtbar"),
                                         name + QStringLiteral("Visible"), s.visible));
        form->addRow(QStringLiteral("Farbe"),
                     colourButton(box, name + QStringLiteral("Color"), s.color));
        form->addRow(QStringLiteral("Breite"),
                     spinBox(box, name + QStringLiteral("Width"), 0, 20, s.width));
        form->addRow(QStringLiteral("Linie"),
                     styleBox(box, name + QStringLiteral("Style"), s.style));
        // Mark size is offered only for the second and third series; the first keeps the mark size
        // it was loaded with.
        if (i > 0)
            form->addRow(QStringLiteral("Punkte"),
                         spinBox(box, name + QStringLiteral("MarkSize"), 0, 20, s.markSize));
        row->addWidget(box);
    }
    return page;
}

} // namespace chart
