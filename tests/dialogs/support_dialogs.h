#pragma once
// Shared by the dialog tests: a real log file in a temporary folder that the tests read
// back, and a driver that answers a modal dialog from inside its event loop.
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace dialogs
{
class TFoEingabe;
}

// Points the log at a fresh folder and opens it; entries() flushes and reads it back.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    void restart();
    // "Kind      ;text" per entry, the log's own lines and the time stamps left out.
    QStringList entries() const;
    QStringList entriesOfKind(const QString &kind) const;

private:
    QTemporaryDir dir_;
    int run_ = 0;
};

// Waits (polling the event loop of the dialog's exec) until a dialog is open and has
// sized itself, then runs the action once. A dialog still open at the deadline is rejected,
// so that a fault makes the test fail instead of hanging.
class ModalDriver
{
public:
    using Action = std::function<void(dialogs::TFoEingabe *dlg)>;
    explicit ModalDriver(Action action, int deadlineMs = 15000);
    ~ModalDriver();

    bool acted() const { return acted_; }
    bool timedOut() const { return timedOut_; }

private:
    void poll();

    Action action_;
    QTimer timer_;
    qint64 deadline_;
    bool acted_ = false;
    bool busy_ = false;
    bool timedOut_ = false;
};

// Sends a key press and release to the widget that has the keyboard in the dialog.
void PressKey(dialogs::TFoEingabe *dlg, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
