#pragma once
// A barcode scanner working as a keyboard, told from a person by its speed: printable key
// presses are held back while they may be the start of a burst; a burst ending in Enter is a
// scan, handed on as text, and none of its keys reaches a widget or acts as a command. Keys that
// turn out to be a person's are delivered, in order, to where they were typed: after the next
// key shows the gap, or at the latest HoldMs after the last one (the delay a command key gets).
// Keys that queued up while the thread was busy are let in before that release.
#include "production/keyburst.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;

namespace app
{

class KeyboardScanner : public QObject
{
    Q_OBJECT
public:
    // The rule is applied to the key events' own times; HoldMs of the clock leaves room for the
    // events' way through a busy event loop.
    static constexpr int HoldMs = 40;

    KeyboardScanner(std::function<void(const QString &)> scanned, QObject *parent = nullptr);
    ~KeyboardScanner() override;

    // Installs it on the application, in front of every filter installed before.
    void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QKeyEvent> event;
    };
    static bool burstKey(const QKeyEvent *ke);
    void holdExpired();
    void release();

    std::function<void(const QString &)> scanned_;
    production::BurstRule rule_;
    std::vector<Held> held_;
    std::vector<qint64> times_;
    QString text_;
    QTimer holdTimer_;
    bool replaying_ = false;
    bool settling_ = false;
    bool expiredWhileSettling_ = false;
};

} // namespace app
