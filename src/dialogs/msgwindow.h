#pragma once
// The one message window: a borderless strip with a coloured title, a picture and the text,
// shown in front of the program's windows without taking the focus. Messages that stay (set-up
// faults, the library's failure) are kept together, one strip each below the other, until the
// operator clicks the window or they are let go; a message that goes by itself replaces the
// previous such message only. Each strip is as high as its wrapped text needs.
#include "dialogs/pictures.h"

#include <QColor>
#include <QList>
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
class MsgStrip;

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

    // The text alone on show: title (translated now), colours and picture of the kind;
    // repainted at once.
    void setMessage(MsgKind kind, const QString &text);
    // Adds a message to those on show: it replaces a message that goes by itself and the same
    // text staying; staying messages shown before are kept above it.
    void addMessage(MsgKind kind, const QString &text, bool staying);
    // The staying message with exactly the text `shown` is replaced in its place by a notice
    // that goes by itself; false if there is none.
    bool replaceStaying(const QString &shown, MsgKind kind, const QString &text);
    // Every message on show goes at the next timeout.
    void letAllGo();
    bool hasStaying() const;
    // The texts on show, oldest first.
    QStringList texts() const;
    // Applies the placement rule against the primary screen.
    void place(int placeX, int placeY);

    QTimer &timer() { return Timer1; }

    // What is on show (the newest message), for the module and its tests.
    QString title() const;
    QString text() const;
    MsgKind kind() const;
    QColor headerStart() const;
    QColor headerEnd() const;
    QColor textColor() const;
    Picture picture() const;
    QLabel *messageLabel() const;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void FormClick();
    void FormClose();
    void Timer1Timer();
    void dropGoing();
    void layoutStrips();
    MsgStrip *newest() const;

    QList<MsgStrip *> strips_; // oldest first; never empty
    QTimer Timer1;
};

} // namespace dialogs
