/*
 * Builds the settings panel from a fixed table of four titled groups, each a grid of labels and
 * read-only fields. It keeps the fields by ParamField and the setpoint group's labels by
 * SetpointLabel, so callers can set texts and colours by index. The rate and element fields keep
 * their untranslated text in a widget property, which lets changeEvent translate them again after
 * a language switch. Fields and labels share the black, grey and lime scheme given by the three
 * static colour functions.
 */
#include "app/einstellungenpanel.h"

#include "dialogs/translate.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace app
{

namespace
{
// One row: the shown label, the slot in fields_ and the field's object name.
struct Row {
    const char *label;
    ParamField field;
    const char *name;
};

QGroupBox *makeGroup(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    // The same label column in every group lines the fields up under each other.
    grid->setColumnMinimumWidth(0, 62);
    // Column 1 takes all spare width, so the fields fill the panel's fixed width.
    grid->setColumnStretch(1, 1);
    return box;
}
} // namespace

QColor Einstellungen::selectedColor()
{
    return QColor(0, 0, 0);
}
QColor Einstellungen::unselectedColor()
{
    return QColor(128, 128, 128);
}
QColor Einstellungen::textColor()
{
    return QColor(0, 255, 0);
}

Einstellungen::Einstellungen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Einstellungen"));
    setFixedWidth(PanelWidth);

    // Each group has room for three rows; count says how many of them are filled.
    struct Group {
        const char *title;
        std::array<Row, 3> rows;
        int count;
    };
    const std::array<Group, 4> groups{{
        {"Strom",
         {{{"Bereich", ParamField::Strombereich, "EditStrombereich"},
           {"Limit", ParamField::Stromlimit, "EditStromlimit"}}},
         2},
        {"Spannung",
         {{{"Bereich", ParamField::Spannungsbereich, "EditSpannungsbereich"},
           {"Limit", ParamField::Spannungslimit, "EditSpannungslimit"}}},
         2},
        {"Betriebsart",
         {{{" Messrate", ParamField::Messrate, "EditMessrate"},
           {" Element", ParamField::Messelement, "EditMesselement"}}},
         2},
        {"Spannungsbetrieb",
         {{{"Manuell", ParamField::SollwertSpannung, "EditSollwertSpannung"},
           {"Autostart", ParamField::StartwertSpannung, "EditstartwertSpannung"},
           {"Schritte", ParamField::SchrittweiteSpannung, "EditSchrittweiteSpannung"}}},
         3},
    }};

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    for (const Group &g : groups) {
        QGroupBox *box = makeGroup(QString::fromUtf8(g.title), this);
        // The cast holds because makeGroup always gives the box a QGridLayout.
        auto *grid = static_cast<QGridLayout *>(box->layout());
        for (int i = 0; i < g.count; ++i) {
            const Row &r = g.rows[size_t(i)];
            auto *label = new QLabel(QString::fromUtf8(r.label), box);
            grid->addWidget(label, i, 0);
            grid->addWidget(makeField(r.field, QString::fromUtf8(r.name)), i, 1);
            // Only the setpoint group has three rows, so its labels fill setpointLabels_ in row
            // order, which matches Manuell, Autostart and Schritte in SetpointLabel.
            if (g.count == 3) {
                setpointLabels_[size_t(i)] = label;
                // The name is built from the trimmed label text, for example "LabelManuell".
                label->setObjectName(QStringLiteral("Label") + label->text().trimmed());
            }
        }
        column->addWidget(box);
    }
    // The stretch keeps the groups packed at the top of the panel.
    column->addStretch(1);
}

QLineEdit *Einstellungen::makeField(ParamField f, const QString &name)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    // Read-only and without focus: the operator cannot type here, and values come in only through
    // setFieldText.
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(FieldFontPixels);
    edit->setFont(font);
    // Stored by the enum's value; the table holds each of the nine ParamFields once, so every slot
    // is filled.
    fields_[size_t(f)] = edit;
    // Every field starts unselected, with a grey background and lime text.
    setFieldSelected(f, false);
    return edit;
}

namespace
{
// Holds the untranslated text of the rate and element fields.
constexpr char NativeProperty[] = "vrtNativeText";

// The rate and the element come from the station's lists as words ("1 aus 3", "Single",
// "Aus"): shown in the current language. A text without a letter ("1 +") is shown as it is.
QString shownItem(const QString &text)
{
    // Counted rates are translated as a pattern with the numbers put back in: "1 aus 3" becomes
    // the translation of "%1 aus %2" with 1 and 3.
    static const QRegularExpression oneOf(QStringLiteral("^(\\d+) aus (\\d+)$"));
    const QRegularExpressionMatch m = oneOf.match(text);
    if (m.hasMatch())
        return dialogs::Translate(QStringLiteral("%1 aus %2")).arg(m.captured(1), m.captured(2));
    for (const QChar c : text)
        if (c.isLetter()) return dialogs::Translate(text);
    return text;
}

bool isListWord(ParamField f)
{
    return f == ParamField::Messrate || f == ParamField::Messelement;
}
} // namespace

void Einstellungen::setFieldText(ParamField f, const QString &text)
{
    QLineEdit *edit = fields_[size_t(f)];
    // The other fields show their text as given and keep no untranslated copy.
    if (!isListWord(f)) {
        edit->setText(text);
        return;
    }
    // The untranslated text is kept, so a later language switch translates from it and not from
    // the text already shown in another language.
    edit->setProperty(NativeProperty, text);
    edit->setText(shownItem(text));
}

void Einstellungen::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::LanguageChange) return;
    for (ParamField f : {ParamField::Messrate, ParamField::Messelement}) {
        QLineEdit *edit = fields_[size_t(f)];
        const QVariant native = edit->property(NativeProperty);
        // A field that was never set has no property and keeps its text.
        if (native.isValid()) edit->setText(shownItem(native.toString()));
    }
}

void Einstellungen::setFieldSelected(ParamField f, bool selected)
{
    QLineEdit *edit = fields_[size_t(f)];
    QPalette p = edit->palette();
    // Only the background marks the selection; the text colour is set again each time as well.
    p.setColor(QPalette::Base, selected ? selectedColor() : unselectedColor());
    p.setColor(QPalette::Text, textColor());
    edit->setPalette(p);
}

void Einstellungen::setLabelSelected(SetpointLabel l, bool selected)
{
    QLabel *label = setpointLabels_[size_t(l)];
    QPalette p = label->palette();
    // A selected label turns from grey to black text; the label's background stays as it is.
    p.setColor(QPalette::WindowText, selected ? selectedColor() : unselectedColor());
    label->setPalette(p);
}

} // namespace app
