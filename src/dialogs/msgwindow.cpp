/*
 * Draws and manages the stack of messages in the one message window. StyleOf fixes each kind's
 * title, colours, picture and log name. Each MsgStrip holds one message with a header painted by
 * MsgHeader, and TFoMsg keeps the strips oldest first, stacks them with layoutStrips and sizes
 * itself to their total height. Staying messages survive later messages and the timer; when Timer1
 * times out, the other strips are deleted, or the whole window hides if none stays. Hiding, by
 * click or by timeout, clears every staying flag.
 */
#include "dialogs/msgwindow.h"

#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace dialogs
{

// Shutdown breaks out of the switch and takes the final return, so it looks like Info but is
// logged as "SysInfo". Titles are returned untranslated; MsgStrip::set translates them.
MsgStyle StyleOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error:
        return {QStringLiteral(" F e h l e r "),
                QColor(255, 128, 128),
                QColor(255, 0, 0),
                Picture::RaisedHand,
                QColor(255, 0, 0),
                QStringLiteral("ErrInfo")};
    case MsgKind::Info:
        return {QStringLiteral(" H i n w e i s "),
                QColor(0, 255, 128),
                QColor(0, 255, 0),
                Picture::Exclamation,
                QColor(Qt::black),
                QStringLiteral("Info")};
    case MsgKind::Shutdown:
        break;
    }
    return {QStringLiteral(" H i n w e i s "),
            QColor(0, 255, 128),
            QColor(0, 255, 0),
            Picture::Exclamation,
            QColor(Qt::black),
            QStringLiteral("SysInfo")};
}

// Traced: placeX 100, placeY 0 and current (50, 60) give (100, 60). With both edges unset, a 1024
// by 768 screen and a 739 by 171 window give (512 - 369, 384 - 85) = (143, 299).
QPoint MsgPlacement(QPoint current, QSize window, QSize screen, int placeX, int placeY)
{
    if (placeX != 0 || placeY != 0)
        return {placeX != 0 ? placeX : current.x(), placeY != 0 ? placeY : current.y()};
    // Integer division truncating towards zero, each half on its own.
    return {screen.width() / 2 - window.width() / 2, screen.height() / 2 - window.height() / 2};
}

// The title strip: a vertical gradient in a fixed number of bands with the title centred.
class MsgHeader : public QWidget
{
public:
    explicit MsgHeader(QWidget *parent) : QWidget(parent)
    {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(19);
        setFont(f);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void set(const QString &title, const QColor &start, const QColor &end)
    {
        title_ = title;
        start_ = start;
        end_ = end;
        update();
    }
    QString title() const { return title_; }
    QColor start() const { return start_; }
    QColor end() const { return end_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int h = height();
        const int steps = TFoMsg::HeaderSteps;
        for (int i = 0; i < steps; ++i) {
            // Blends linearly from start at band 0 to end at band steps - 1; for the error header,
            // green at band 7 is 128 + (0 - 128) * 7 / 14 = 64.
            auto mix = [&](int a, int b) { return a + (b - a) * i / (steps - 1); };
            const QColor c(mix(start_.red(), end_.red()), mix(start_.green(), end_.green()),
                           mix(start_.blue(), end_.blue()));
            // The integer band edges cover 0 to h with no gap: with h at 26, band 0 is one row
            // high (0 to 1) and band 1 is two rows (1 to 3).
            const int top = i * h / steps;
            const int bottom = (i + 1) * h / steps;
            p.fillRect(0, top, width(), bottom - top, c);
        }
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, title_);
    }

private:
    QString title_;
    QColor start_ = Qt::white, end_ = Qt::white;
};

// One message: the title strip, the picture and the text below it, the text as high as it
// needs when wrapped (never lower than the window's own client height).
class MsgStrip : public QWidget
{
public:
    explicit MsgStrip(QWidget *parent) : QWidget(parent)
    {
        Cappanel = new MsgHeader(this);
        Bild = new QLabel(this);
        Bild->setObjectName(QStringLiteral("Bild"));
        Bild->setAlignment(Qt::AlignCenter);
        Bild->setAttribute(Qt::WA_TransparentForMouseEvents);
        MsgLabel = new QLabel(this);
        MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
        MsgLabel->setAlignment(Qt::AlignCenter);
        MsgLabel->setWordWrap(true);
        MsgLabel->setTextFormat(Qt::PlainText); // only the line break is markup here
        KeepText(MsgLabel);                     // translated by whoever composes the message
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(21);
        MsgLabel->setFont(f);
        MsgLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Stores the kind, staying flag, picture, text and colour on the strip for TFoMsg's getters.
    // The stored text keeps any "\r\n", so addMessage and replaceStaying compare it against the
    // caller's text; only the label gets plain newlines.
    void set(MsgKind k, const QString &t, bool stay)
    {
        const MsgStyle style = StyleOf(k);
        kind = k;
        staying = stay;
        picture = style.picture;
        Bild->setPixmap(PictureFor(style.picture));
        Cappanel->set(Translate(style.title), style.headerStart, style.headerEnd);
        text = t;
        textColor = style.textColor;
        QPalette pal = MsgLabel->palette();
        pal.setColor(QPalette::WindowText, style.textColor);
        MsgLabel->setPalette(pal);
        QString shown = t;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        MsgLabel->setText(shown);
    }

    // Lays the parts out for the window's width; returns the strip's height.
    int arrange(int top)
    {
        // Traced: the text gets 739 - 106 - 4 = 629 pixels. A label needing 60 pixels there gets
        // the minimum body of 171 - 26 = 145, so the strip is 171 high; one needing 200 gets a
        // body of 208 and a strip of 234.
        const int textWidth = TFoMsg::ClientWidth - TFoMsg::PictureAreaWidth - 4;
        const int body = std::max(TFoMsg::ClientHeight - TFoMsg::HeaderHeight,
                                  MsgLabel->heightForWidth(textWidth) + 8);
        setGeometry(0, top, TFoMsg::ClientWidth, TFoMsg::HeaderHeight + body);
        Cappanel->setGeometry(0, 0, TFoMsg::ClientWidth, TFoMsg::HeaderHeight);
        Bild->setGeometry(0, TFoMsg::HeaderHeight, TFoMsg::PictureAreaWidth, body);
        MsgLabel->setGeometry(TFoMsg::PictureAreaWidth, TFoMsg::HeaderHeight, textWidth, body);
        return height();
    }

    void repaintNow()
    {
        Cappanel->repaint();
        Bild->repaint();
        MsgLabel->repaint();
    }

    MsgHeader *Cappanel = nullptr;
    QLabel *Bild = nullptr;
    QLabel *MsgLabel = nullptr;
    QString text;
    MsgKind kind = MsgKind::Info;
    bool staying = false;
    QColor textColor = Qt::black;
    Picture picture = Picture::Exclamation;
};

TFoMsg::TFoMsg(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TFoMsg"));
    setWindowTitle(Translate(QStringLiteral("Meldung")));
    // A message must never take the keyboard away from the operator's window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    // The window starts with one empty strip; newest, setMessage and the getters rely on the list
    // never being empty.
    strips_ << new MsgStrip(this);
    layoutStrips();

    connect(&Timer1, &QTimer::timeout, this, &TFoMsg::Timer1Timer);
}

void TFoMsg::setMessage(MsgKind kind, const QString &text)
{
    // Deletes the oldest strips and reuses the last one, which is set as not staying; addMessage
    // marks it as staying afterwards when needed.
    while (strips_.size() > 1)
        delete strips_.takeFirst();
    strips_.first()->set(kind, text, false);
    layoutStrips();
}

void TFoMsg::addMessage(MsgKind kind, const QString &text, bool staying)
{
    // A hidden window holds nothing: what the operator clicked away is gone.
    if (!isVisible()) {
        setMessage(kind, text);
        newest()->staying = staying;
        return;
    }
    // The same text staying again keeps its place; a message that goes by itself is replaced.
    QList<MsgStrip *> keep;
    bool kept = false;
    for (MsgStrip *s : std::as_const(strips_)) {
        if (s->staying && s->text == text && staying) {
            s->set(kind, text, true);
            kept = true;
        }
        if (s->staying && (s->text != text || staying))
            keep << s;
        else
            delete s;
    }
    strips_ = keep;
    if (!kept) {
        auto *s = new MsgStrip(this);
        s->set(kind, text, staying);
        // A child created after its parent is visible stays hidden until it is shown.
        s->show();
        strips_ << s;
    }
    layoutStrips();
}

// Only the first staying strip with exactly that text becomes a going one, in its place; the other
// strips and their order stay unchanged. A hidden window always answers false.
bool TFoMsg::replaceStaying(const QString &shown, MsgKind kind, const QString &text)
{
    if (!isVisible()) return false;
    for (MsgStrip *s : std::as_const(strips_))
        if (s->staying && s->text == shown) {
            s->set(kind, text, false);
            layoutStrips();
            return true;
        }
    return false;
}

// Only clears the flags; the strips stay on show until dropGoing deletes them at the next timeout.
void TFoMsg::letAllGo()
{
    for (MsgStrip *s : std::as_const(strips_))
        s->staying = false;
}

bool TFoMsg::hasStaying() const
{
    return std::any_of(strips_.cbegin(), strips_.cend(),
                       [](const MsgStrip *s) { return s->staying; });
}

QStringList TFoMsg::texts() const
{
    QStringList out;
    for (const MsgStrip *s : strips_)
        out << s->text;
    return out;
}

// Each strip is placed at the running total of the heights above it, and the window is fixed to
// the sum, so it grows and shrinks with its strips. simplified folds the line breaks for the icon
// text.
void TFoMsg::layoutStrips()
{
    int top = 0;
    QStringList shown;
    for (MsgStrip *s : std::as_const(strips_)) {
        top += s->arrange(top);
        shown << s->MsgLabel->text().simplified();
    }
    setFixedSize(ClientWidth, top);
    // The texts also name the window to the desktop (its icon name, which the caption-less
    // window never shows): window lists and desktop tools can tell what the messages say.
    setWindowIconText(shown.join(QStringLiteral(" | ")));
    if (isVisible())
        for (MsgStrip *s : std::as_const(strips_))
            s->repaintNow();
}

MsgStrip *TFoMsg::newest() const
{
    return strips_.last();
}

// Uses the current size, so it must come after layoutStrips to centre a grown window; with no
// primary screen it assumes 1024 by 768.
void TFoMsg::place(int placeX, int placeY)
{
    const QScreen *s = QGuiApplication::primaryScreen();
    const QSize screenSize = s ? s->geometry().size() : QSize(1024, 768);
    move(MsgPlacement(pos(), size(), screenSize, placeX, placeY));
}

QString TFoMsg::title() const
{
    return newest()->Cappanel->title();
}
QString TFoMsg::text() const
{
    return newest()->text;
}
MsgKind TFoMsg::kind() const
{
    return newest()->kind;
}
QColor TFoMsg::headerStart() const
{
    return newest()->Cappanel->start();
}
QColor TFoMsg::headerEnd() const
{
    return newest()->Cappanel->end();
}
QColor TFoMsg::textColor() const
{
    return newest()->textColor;
}
Picture TFoMsg::picture() const
{
    return newest()->picture;
}
QLabel *TFoMsg::messageLabel() const
{
    return newest()->MsgLabel;
}

void TFoMsg::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) FormClick();
    QWidget::mousePressEvent(e);
}

void TFoMsg::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

// The click hides at once but leaves a running countdown alone; it hides nothing more later.
void TFoMsg::FormClick()
{
    hide();
}

void TFoMsg::FormClose()
{
    Timer1.stop();
}

// Clears every staying flag, so nothing clicked away stays. The strips themselves remain until the
// next addMessage on the hidden window trims them through setMessage.
void TFoMsg::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    for (MsgStrip *s : std::as_const(strips_))
        s->staying = false;
}

// The messages that go by themselves go; the window with them once none stays.
void TFoMsg::Timer1Timer()
{
    Timer1.stop();
    dropGoing();
}

// With nothing staying, the window hides and keeps its strips; otherwise only the going strips are
// deleted, and since at least one staying strip remains, the list never empties.
void TFoMsg::dropGoing()
{
    if (!isVisible()) return;
    if (!hasStaying()) {
        hide();
        return;
    }
    QList<MsgStrip *> keep;
    for (MsgStrip *s : std::as_const(strips_)) {
        if (s->staying)
            keep << s;
        else
            delete s;
    }
    strips_ = keep;
    layoutStrips();
}

} // namespace dialogs
