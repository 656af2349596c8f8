#pragma once
// The one message window: a borderless strip with a coloured title, a picture and the text,
// shown in front of the program's windows without taking the focus.
#include "dialogs/pictures.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace dialogs
{

enum class MsgKind { Error, Info, Shutdown };

// How a kind of message looks and what the log calls it.
struct MsgStyle {
    QString title; // untranslated
    QColor headerStart, headerEnd;
    Picture picture;
    QColor textColor;
    QString logKind;
};
MsgStyle StyleOf(MsgKind kind);

// Where the window goes: configured edges where set (not 0), else centred on the screen.
QPoint MsgPlacement(QPoint current, QSize window, QSize screen, int placeX, int placeY);

class MsgHeader;

class TFoMsg : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 739;
    static constexpr int ClientHeight = 171;
    static constexpr int HeaderHeight = 26;
    static constexpr int HeaderSteps = 15;
    static constexpr int PictureAreaWidth = 106;

    explicit TFoMsg(QWidget *parent = nullptr);

    // Title (translated now), colours and picture of the kind, and the text; repainted at once.
    void setMessage(MsgKind kind, const QString &text);
    // Applies the placement rule against the primary screen.
    void place(int placeX, int placeY);

    QTimer &timer() { return Timer1; }

    // What is on show, for the module and its tests.
    QString title() const;
    QString text() const { return text_; }
    MsgKind kind() const { return kind_; }
    QColor headerStart() const;
    QColor headerEnd() const;
    QColor textColor() const { return textColor_; }
    Picture picture() const { return picture_; }
    QLabel *messageLabel() const { return MsgLabel; }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void FormClick();
    void FormClose();
    void Timer1Timer();

    MsgHeader *Cappanel = nullptr;
    QLabel *Bild = nullptr;
    QLabel *MsgLabel = nullptr;
    QTimer Timer1;
    QString text_;
    MsgKind kind_ = MsgKind::Info;
    QColor textColor_ = Qt::black;
    Picture picture_ = Picture::Exclamation;
};

} // namespace dialogs
