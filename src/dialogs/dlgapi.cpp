/*
 * Implements the modal questions and notices, one fresh TFoEingabe per call through runDialog, and
 * gives the runtime library its notice, message-window, wait-cursor, work-area and log-trouble
 * hooks. Each path first checks whether the application object is a QApplication. Without one,
 * questions and message windows only write their text to the log and answer false or 0, the cursor
 * hook does nothing and the work area is an empty rectangle.
 */
#include "dialogs/dlgapi.h"

#include "dialogs/eingabe.h"
#include "dialogs/msgapi.h"
#include "dialogs/translate.h"
#include "runtime/hooks.h"
#include "runtime/logfile.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <memory>

namespace dialogs
{
namespace
{

// Lets pending events run and destroys the dialog, whichever way the call is left.
struct DialogDeleter {
    void operator()(TFoEingabe *dlg) const
    {
        // Events still pending are handled while the dialog exists; only then is it deleted.
        QCoreApplication::processEvents();
        delete dlg;
    }
};

bool runDialog(TFoEingabe::Mode mode, const QString &text, QString *value)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Nobody can answer without a screen: the log keeps the question, the answer is "no".
        runtime::LogWrite(QStringLiteral("DLG"), text);
        return false;
    }
    // Only the asking modes let pending events run before the dialog is built; a notice opens at
    // once.
    if (mode != TFoEingabe::Mode::Notice) QCoreApplication::processEvents();
    std::unique_ptr<TFoEingabe, DialogDeleter> dlg(new TFoEingabe);
    // A null `value` gives the field an empty text; setup uses it only in Input mode.
    dlg->setup(mode, text, value ? *value : QString());
    // The log line is the mode's translated title, a blank and the prompt as the caller gave it.
    runtime::LogWrite(QStringLiteral("DLG"), dlg->windowTitle() + QLatin1Char(' ') + text);
    const bool ok = dlg->exec() == QDialog::Accepted;
    // The field is copied out only on acceptance and only when there is a target; the yes/no and
    // notice calls pass nullptr.
    if (ok && value) *value = dlg->value();
    return ok;
}

// The runtime's message box as a window; without a screen it goes to the log, answer 0.
int messageWindow(const QString &title, const QString &text, const QStringList &buttons,
                  int defaultButton)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        runtime::LogWrite(QStringLiteral("SysInfo"), title + QLatin1Char(' ') + text);
        return 0;
    }
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    QList<QPushButton *> added;
    // Every button gets the accept role; the answer is its position in `buttons`, not a role.
    for (const QString &b : buttons)
        added.append(box.addButton(b, QMessageBox::AcceptRole));
    // An empty button list still gets one "OK", so the box always has something to press and the
    // answer is 0.
    if (added.isEmpty()) added.append(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    // An index outside the list, for example -1, or 2 with two buttons, leaves Qt's own choice.
    // One inside serves Enter and Esc alike, so Esc answers that index.
    if (defaultButton >= 0 && defaultButton < added.size()) {
        box.setDefaultButton(added.at(defaultButton));
        box.setEscapeButton(added.at(defaultButton));
    }
    // The same text goes to stderr before the box opens: "title: text", or the text alone when the
    // title is empty.
    const QString line = title.isEmpty() ? text : QString(title + QStringLiteral(": ") + text);
    const QByteArray copy = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", copy.constData());
    std::fflush(stderr);
    box.exec();
    // clickedButton() may be null or unknown; indexOf then gives -1, which is reported as 0, the
    // first button's answer.
    const int idx = added.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return idx < 0 ? 0 : idx;
}

void busyCursor(bool on)
{
    // Qt stacks override cursors, so each call with true needs one call with false to undo it.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QRect workArea()
{
    // The primary screen's area without the system's panels and task bars.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (QScreen *s = gui->primaryScreen()) return s->availableGeometry();
    return {};
}

} // namespace

bool AskInput(const QString &prompt, QString &value)
{
    return runDialog(TFoEingabe::Mode::Input, prompt, &value);
}

bool AskYesNo(const QString &question)
{
    return runDialog(TFoEingabe::Mode::YesNo, question, nullptr);
}

bool AskWarning(const QString &question)
{
    return runDialog(TFoEingabe::Mode::Warning, question, nullptr);
}

void ShowNotice(const QString &text)
{
    runDialog(TFoEingabe::Mode::Notice, text, nullptr);
}

void InstallRuntimeHooks()
{
    runtime::SetNoticeHook([](const QString &text) { ShowNotice(text); });
    runtime::SetMessageWindowHook(messageWindow);
    runtime::SetBusyCursorHook(busyCursor);
    runtime::SetWorkAreaHook(workArea);
    runtime::SetLogTroubleHook([](const QString &file, bool noSpace) {
        const auto T = [](const char *t) { return Translate(QString::fromUtf8(t)); };
        // The disk-full sentence is added only when `noSpace` is set; each piece is translated on
        // its own, and "<BR>" marks the break.
        MsgError(T("Protokoll kann nicht geschrieben werden: ") + file +
                     (noSpace ? T(" (Kein Platz auf dem Datenträger)") : QString()) +
                     T("<BR>Die Einträge werden nachgetragen, sobald es wieder geht."),
                 true);
    });
}

} // namespace dialogs
