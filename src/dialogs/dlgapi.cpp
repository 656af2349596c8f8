#include "dialogs/dlgapi.h"

#include "dialogs/eingabe.h"
#include "runtime/hooks.h"
#include "runtime/logfile.h"

#include <QApplication>
#include <memory>

namespace dialogs
{
namespace
{

// Lets pending events run and destroys the dialog, whichever way the call is left.
struct DialogDeleter {
    void operator()(TFoEingabe *dlg) const
    {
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
    if (mode != TFoEingabe::Mode::Notice) QCoreApplication::processEvents();
    std::unique_ptr<TFoEingabe, DialogDeleter> dlg(new TFoEingabe);
    dlg->setup(mode, text, value ? *value : QString());
    runtime::LogWrite(QStringLiteral("DLG"), dlg->windowTitle() + QLatin1Char(' ') + text);
    const bool ok = dlg->exec() == QDialog::Accepted;
    if (ok && value) *value = dlg->value();
    return ok;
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
}

} // namespace dialogs
