#pragma once
// Answers a modal window from inside its exec(): polls the event loop until the action takes
// the active modal widget. At the deadline every open modal dialog is rejected, so that a fault
// fails the test instead of hanging it.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class ModalAnswer
{
public:
    // `action` returns true once it has handled the widget it was given.
    explicit ModalAnswer(std::function<bool(QWidget *)> action, int deadlineMs = 15000)
        : state_(std::make_shared<State>())
    {
        state_->action = std::move(action);
        state_->deadline = QDeadlineTimer(deadlineMs);
        auto *timer = new QTimer;
        state_->timer = timer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [s = state_, timer] {
            if (s->busy) return;
            s->busy = true;
            QWidget *w = QApplication::activeModalWidget();
            if (w && s->action(w)) {
                s->done = true;
                timer->deleteLater();
            } else if (s->deadline.hasExpired()) {
                s->timedOut = true;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<QDialog *>(top); d && d->isVisible()) d->reject();
                timer->deleteLater();
            }
            s->busy = false;
        });
        timer->start();
    }
    ~ModalAnswer()
    {
        if (state_->timer) delete state_->timer.data();
    }
    bool done() const { return state_->done; }
    bool timedOut() const { return state_->timedOut; }

private:
    struct State {
        std::function<bool(QWidget *)> action;
        QDeadlineTimer deadline;
        QPointer<QTimer> timer;
        bool busy = false, done = false, timedOut = false;
    };
    std::shared_ptr<State> state_;
};
