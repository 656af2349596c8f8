#include "dialogs/msgwindow.h"

#include "dialogs/translate.h"
#include "dialogs/windowtexts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace dialogs
{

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
            auto mix = [&](int a, int b) { return a + (b - a) * i / (steps - 1); };
            const QColor c(mix(start_.red(), end_.red()), mix(start_.green(), end_.green()),
                           mix(start_.blue(), end_.blue()));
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

TFoMsg::TFoMsg(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TFoMsg"));
    setWindowTitle(Translate(QStringLiteral("Meldung")));
    // A message must never take the keyboard away from the operator's window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(ClientWidth, ClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    Cappanel = new MsgHeader(this);
    Cappanel->setGeometry(0, 0, ClientWidth, HeaderHeight);

    Bild = new QLabel(this);
    Bild->setObjectName(QStringLiteral("Bild"));
    Bild->setGeometry(0, HeaderHeight, PictureAreaWidth, ClientHeight - HeaderHeight);
    Bild->setAlignment(Qt::AlignCenter);
    Bild->setAttribute(Qt::WA_TransparentForMouseEvents);

    MsgLabel = new QLabel(this);
    MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
    MsgLabel->setGeometry(PictureAreaWidth, HeaderHeight, ClientWidth - PictureAreaWidth - 4,
                          ClientHeight - HeaderHeight);
    MsgLabel->setAlignment(Qt::AlignCenter);
    MsgLabel->setWordWrap(true);
    MsgLabel->setTextFormat(Qt::PlainText); // only the line break is markup here
    KeepText(MsgLabel);                     // translated by whoever composes the message
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(21);
    MsgLabel->setFont(f);
    MsgLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(&Timer1, &QTimer::timeout, this, &TFoMsg::Timer1Timer);
}

void TFoMsg::setMessage(MsgKind kind, const QString &text)
{
    const MsgStyle style = StyleOf(kind);
    kind_ = kind;
    picture_ = style.picture;
    Bild->setPixmap(PictureFor(style.picture));
    Cappanel->set(Translate(style.title), style.headerStart, style.headerEnd);
    text_ = text;
    textColor_ = style.textColor;
    QPalette pal = MsgLabel->palette();
    pal.setColor(QPalette::WindowText, style.textColor);
    MsgLabel->setPalette(pal);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    MsgLabel->setText(shown);
    // The text also names the window to the desktop (its icon name, which the caption-less
    // window never shows): window lists and desktop tools can tell what the message says.
    setWindowIconText(shown.simplified());
    if (isVisible()) {
        Cappanel->repaint();
        Bild->repaint();
        MsgLabel->repaint();
    }
}

void TFoMsg::place(int placeX, int placeY)
{
    const QScreen *s = QGuiApplication::primaryScreen();
    const QSize screenSize = s ? s->geometry().size() : QSize(1024, 768);
    move(MsgPlacement(pos(), size(), screenSize, placeX, placeY));
}

QString TFoMsg::title() const
{
    return Cappanel->title();
}
QColor TFoMsg::headerStart() const
{
    return Cappanel->start();
}
QColor TFoMsg::headerEnd() const
{
    return Cappanel->end();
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

void TFoMsg::Timer1Timer()
{
    Timer1.stop();
    if (isVisible()) hide();
}

} // namespace dialogs
