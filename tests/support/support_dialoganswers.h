#pragma once
// Answers the modal questions (AskInput, AskWarning) from inside their event loop, in the
// order given, and records each prompt together with the Editing flag at that moment. A
// question without a queued answer is cancelled after a deadline and counted as unexpected.
#include "core/sharedstate.h"
#include "dialogs/eingabe.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class DialogAnswers
{
public:
    DialogAnswers()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    DialogAnswers &text(const QString &value)
    {
        return push([value](dialogs::TFoEingabe *d) {
            d->textField()->setText(value);
            d->okButton()->click();
        });
    }
    DialogAnswers &yes()
    {
        return push([](dialogs::TFoEingabe *d) { d->okButton()->click(); });
    }
    DialogAnswers &no()
    {
        return push([](dialogs::TFoEingabe *d) { d->escButton()->click(); });
    }
    DialogAnswers &cancel() { return no(); }

    QStringList prompts;
    QList<bool> editingWhileOpen;
    int unexpected = 0;
    bool allUsed() const { return answers_.empty(); }

private:
    using Answer = std::function<void(dialogs::TFoEingabe *)>;
    DialogAnswers &push(Answer a)
    {
        answers_.push_back(std::move(a));
        return *this;
    }

    void poll()
    {
        dialogs::TFoEingabe *d = dialogs::OpenInputDialog();
        if (!d || !d->isVisible() || d == handled_) {
            waitedMs_ = 0;
            return;
        }
        prompts << d->prompt();
        editingWhileOpen << core::Editing.load();
        if (answers_.empty()) {
            if ((waitedMs_ += 5) < 2000) {
                prompts.removeLast();
                editingWhileOpen.removeLast();
                return;
            }
            ++unexpected;
            handled_ = d;
            d->escButton()->click();
            return;
        }
        handled_ = d;
        Answer a = std::move(answers_.front());
        answers_.pop_front();
        a(d);
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<dialogs::TFoEingabe> handled_;
    int waitedMs_ = 0;
};
