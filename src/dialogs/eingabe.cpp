/*
 * A tool-style, always-on-top dialog laid out at fixed pixel positions without a layout manager.
 * The constructor places the label, the warning picture, the line edit and two buttons. setup()
 * picks one mode's title, captions, default button, prompt and focus. The first non-spontaneous
 * show runs FormActivate, which sizes the client area to the label, puts the buttons at the bottom
 * right and places the window centred on the primary screen and kept on it. Key presses on the
 * dialog, and through an event filter on the line edit, go through StrEditKeyDown. gOpenDialog
 * holds the dialog from its first activation until done() or destruction.
 */
#include "dialogs/eingabe.h"

#include "dialogs/pictures.h"
#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace dialogs
{
namespace
{

// A QPointer, so a dialog deleted by any route reads as null here.
QPointer<TFoEingabe> gOpenDialog;

struct ModeTexts {
    QString title, escCaption, okCaption;
    bool okIsDefault;
};

// Notice leaves the switch and takes the last texts, with no cancel caption. okIsDefault is false
// only for Warning, so Enter answers "Nein" there.
ModeTexts textsOf(TFoEingabe::Mode mode)
{
    switch (mode) {
    case TFoEingabe::Mode::Input:
        return {QStringLiteral("Eingabe"), QStringLiteral("ESC"), QStringLiteral("OK"), true};
    case TFoEingabe::Mode::YesNo:
        return {QStringLiteral("Frage"), QStringLiteral("&Nein"), QStringLiteral("&Ja"), true};
    case TFoEingabe::Mode::Warning:
        return {QStringLiteral("Achtung"), QStringLiteral("&Nein"), QStringLiteral("&Ja"), false};
    case TFoEingabe::Mode::Notice:
        break;
    }
    return {QStringLiteral("Hinweis"), QString(), QStringLiteral("&Weiter"), true};
}

// Leading and trailing blanks and control characters go.
QString trimControls(const QString &text)
{
    // Code units up to 0x20 (blank and C0 controls) go from both ends: "  Name:\t" gives "Name:",
    // and an all-blank text gives an empty one.
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

QRect screenRect()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 by 768 area at the origin is used.
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QIcon &icon)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    // The picture sits to the right of the caption.
    b->setLayoutDirection(Qt::RightToLeft);
    // Fixed size; nothing resizes the buttons later, FormActivate only moves them.
    b->resize(TFoEingabe::ButtonWidth, TFoEingabe::ButtonHeight);
    return b;
}

} // namespace

TFoEingabe *OpenInputDialog()
{
    return gOpenDialog;
}

QRect MoveOntoScreen(QRect window, const QRect &screen)
{
    // The left and top edges are fixed first, then the right and bottom. On a 1024-wide screen a
    // window 200 wide at x 900 moves to 824; a window 1200 wide ends at x -176 with its right edge
    // on the screen's.
    if (window.left() < screen.left()) window.moveLeft(screen.left());
    if (window.top() < screen.top()) window.moveTop(screen.top());
    if (window.left() + window.width() > screen.left() + screen.width())
        window.moveLeft(screen.left() + screen.width() - window.width());
    if (window.top() + window.height() > screen.top() + screen.height())
        window.moveTop(screen.top() + screen.height() - window.height());
    return window;
}

QString MarkupToPlainText(const QString &markup)
{
    QString t = markup;
    // Only "<BR>" is changed; any other markup stays as literal text, because the label shows
    // plain text.
    t.replace(QStringLiteral("<BR>"), QStringLiteral("\n"), Qt::CaseInsensitive);
    return t;
}

TFoEingabe::TFoEingabe(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TFoEingabe"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    setFont(f);
    // This first size, 472 by 154, is also what FormActivate centres on.
    resize(InitialClientWidth, InitialClientHeight);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText); // "<BR>" is turned into line breaks beforehand
    Label1->move(LabelLeft, LabelTop);
    KeepText(Label1); // the caller's prompt, translated by the caller

    Warnschild = new QLabel(this);
    Warnschild->setObjectName(QStringLiteral("Warnschild"));
    Warnschild->setPixmap(RaisedHandPicture());
    Warnschild->setGeometry(PictureLeft, PictureTop, PictureWidth, PictureHeight);
    Warnschild->hide();

    StrEdit = new QLineEdit(this);
    StrEdit->setObjectName(QStringLiteral("StrEdit"));
    // y 50 is only a start; FormActivate moves the field below the label's real height.
    StrEdit->setGeometry(LabelLeft, 50, EditWidth, EditHeight);
    StrEdit->hide();
    // The filter lets Enter and Esc typed in the field reach StrEditKeyDown before the line edit
    // handles them.
    StrEdit->installEventFilter(this);

    ESCBtn = makeButton(this, QStringLiteral("ESCBtn"), CancelButtonIcon());
    OKBtn = makeButton(this, QStringLiteral("OKBtn"), AcceptButtonIcon());
    const int buttonTop = InitialClientHeight - ButtonBottomMargin - ButtonHeight;
    ESCBtn->move(EscLeft, buttonTop);
    // ESC at 204 and OK at 204 + 119 + 8 = 331, ending at 450, which leaves the right margin of
    // 472 - 450 = 22.
    OKBtn->move(EscLeft + ButtonWidth + ButtonGap, buttonTop);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ESCBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TFoEingabe::~TFoEingabe()
{
    // Clears the dialog even when it is deleted without passing through done().
    if (gOpenDialog == this) gOpenDialog = nullptr;
}

void TFoEingabe::setup(Mode mode, const QString &text, const QString &value)
{
    mode_ = mode;
    const ModeTexts t = textsOf(mode);
    setWindowTitle(Translate(t.title));
    OKBtn->setText(Translate(t.okCaption));
    ESCBtn->setText(Translate(t.escCaption));
    // A notice hides the cancel button, so Esc then goes straight to reject().
    ESCBtn->setVisible(mode != Mode::Notice);
    OKBtn->setDefault(t.okIsDefault);
    // Exactly one button is the default, and for Warning it is "Nein".
    ESCBtn->setDefault(!t.okIsDefault);
    StrEdit->setVisible(mode == Mode::Input);

    prompt_ = text;
    // Line breaks given as CR LF are kept as "<BR>", the form prompt() hands out; the label gets
    // them back as "\n".
    prompt_.replace(QStringLiteral("\r\n"), QStringLiteral("<BR>"));
    if (mode == Mode::Input) prompt_ = trimControls(prompt_);
    Label1->setText(MarkupToPlainText(prompt_));

    if (mode == Mode::Input) StrEdit->setText(value);
    if (mode == Mode::Warning) {
        // The label moves right to x 80, clear of the picture at x 15.
        Label1->move(WarningLabelLeft, LabelTop);
        Warnschild->show();
    }

    // The field takes the focus for input, otherwise the default button does, so a first Enter
    // answers through it.
    QWidget *focus =
        mode == Mode::Input ? static_cast<QWidget *>(StrEdit) : (t.okIsDefault ? OKBtn : ESCBtn);
    focus->setFocus();
}

QString TFoEingabe::value() const
{
    return StrEdit->text();
}

QSize TFoEingabe::frameExtra() const
{
    // The extra size of the window frame: the outer rectangle less the client area.
    const QRect outer = frameGeometry();
    return {outer.width() - width(), outer.height() - height()};
}

void TFoEingabe::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Only the first show that the program itself triggers sizes the dialog; a show caused by the
    // window system, such as a restore, does not.
    if (firstActivation_ && !e->spontaneous()) FormActivate();
}

// Sizes the dialog to its prompt once, before it first appears.
void TFoEingabe::FormActivate()
{
    firstActivation_ = false;
    gOpenDialog = this;
    // The label grows to its text, and the size of the client area is worked out from it.
    Label1->adjustSize();

    // Centred with the size it was made with; the sizing keeps that top-left corner.
    const QSize extra = frameExtra();
    // With a frame of 16 by 39 the outer size is 488 by 193. On a 1024 by 768 screen the corner is
    // (268, 287), since (1024 - 488) / 2 = 268 and (768 - 193) / 2 = 287.
    const QSize initialOuter(qMax(InitialClientWidth + extra.width(), MinOuterWidth),
                             qMax(InitialClientHeight + extra.height(), MinOuterHeight));
    const QRect screen = screenRect();
    const QPoint topLeft(screen.x() + (screen.width() - initialOuter.width()) / 2,
                         screen.y() + (screen.height() - initialOuter.height()) / 2);

    int cw = qMax(width(), InitialClientWidth);
    int ch;
    if (mode_ == Mode::Input) {
        // Wide enough for the wider of the field (454) and the label, plus 22. A label at y 10 and
        // 20 high puts the field at 46, so the height is 46 + 26 + 100 = 172.
        cw = qMax(EditWidth, Label1->width()) + 22;
        const int editTop = Label1->y() + Label1->height() + 16;
        StrEdit->move(StrEdit->x(), editTop);
        ch = editTop + EditHeight + 100;
    } else {
        // Narrower for a short label, but never wider than now. A label 200 wide gives min(210,
        // 472) = 210, then 11 + 200 + 11 = 222, and the button minimum of 472 wins.
        cw = qMin(Label1->width() + 10, cw);
        // A long question is never cut off, also with the label moved right of the picture.
        cw = qMax(cw, Label1->x() + Label1->width() + LabelLeft);
        ch = Label1->y() + Label1->height() + 60;
    }
    cw = qMax(cw, MinButtonClientWidth);
    // The outer minimum less the frame, for example 476 - 16 = 460 client pixels wide.
    const QSize minClient(MinOuterWidth - extra.width(), MinOuterHeight - extra.height());
    setMinimumSize(minClient);
    cw = qMax(cw, minClient.width());
    ch = qMax(ch, minClient.height());

    // The buttons stay together at the bottom right, OK on the right.
    const int buttonTop = ch - ButtonBottomMargin - ButtonHeight;
    // With the client area 472 wide, OK lands at 472 - 22 - 119 = 331 and ESC at 204, as the
    // constructor placed them.
    const int okLeft = cw - ButtonRightMargin - ButtonWidth;
    OKBtn->move(okLeft, buttonTop);
    ESCBtn->move(okLeft - ButtonGap - ButtonWidth, buttonTop);

    // The window keeps its centred corner and grows to the right and down, then is pulled back
    // onto the screen.
    const QRect outer = MoveOntoScreen(QRect(topLeft, QSize(cw, ch) + extra), screen);
    resize(cw, ch);
    move(outer.topLeft());

    update();
    // Brought to the front and given focus once it has its final size and place.
    raise();
    activateWindow();
}

void TFoEingabe::paintEvent(QPaintEvent *e)
{
    QDialog::paintEvent(e);
    FormPaint();
}

// Until the operator edits it, the whole value stays selected so that typing replaces it.
void TFoEingabe::FormPaint()
{
    // isModified stays false until the operator edits, because setText clears it. As this runs on
    // each paint, the value is selected again until then.
    if (!StrEdit->isVisible() || StrEdit->isModified()) return;
    if (StrEdit->selectedText() != StrEdit->text()) StrEdit->selectAll();
}

void TFoEingabe::keyPressEvent(QKeyEvent *e)
{
    // Keys that StrEditKeyDown does not take get the dialog's normal handling.
    if (!StrEditKeyDown(e)) QDialog::keyPressEvent(e);
}

bool TFoEingabe::eventFilter(QObject *watched, QEvent *e)
{
    // Returning true keeps the key from the field; false lets the field type it.
    if (watched == StrEdit && e->type() == QEvent::KeyPress)
        return StrEditKeyDown(static_cast<QKeyEvent *>(e));
    return QDialog::eventFilter(watched, e);
}

// Enter and Esc act only through the default and the cancel button.
bool TFoEingabe::StrEditKeyDown(QKeyEvent *e)
{
    // Any modifier except the keypad one, for example Ctrl+Enter or Shift+Esc, is left to the
    // normal handling.
    if (e->modifiers() & ~Qt::KeypadModifier) return false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QPushButton *focused = qobject_cast<QPushButton *>(focusWidget());
        // A visible button with the focus wins, so Tab to "Nein" then Enter answers "Nein";
        // otherwise the default button answers.
        QPushButton *target =
            focused && focused->isVisible() ? focused : (OKBtn->isDefault() ? OKBtn : ESCBtn);
        target->click();
        return true;
    }
    case Qt::Key_Escape:
        // With the cancel button hidden (Notice), Esc rejects directly, so runDialog returns
        // false.
        if (ESCBtn->isVisible())
            ESCBtn->click();
        else
            reject();
        return true;
    default:
        return false;
    }
}

void TFoEingabe::done(int result)
{
    // accept, reject and closing the window all end here, so the global is cleared however the
    // dialog ends.
    FormClose();
    QDialog::done(result);
}

void TFoEingabe::FormClose()
{
    if (gOpenDialog == this) gOpenDialog = nullptr;
}

} // namespace dialogs
