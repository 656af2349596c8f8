#include "runtime/hooks.h"

#include "runtime/logfile.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace runtime {
namespace {
MessageBoxFn &boxHook()
{
    static MessageBoxFn fn;
    return fn;
}
NoticeFn &noticeHook()
{
    static NoticeFn fn;
    return fn;
}
} // namespace

void SetMessageBoxHook(MessageBoxFn fn) { boxHook() = std::move(fn); }

int ShowMessageBox(const QString &title, const QString &text, const QStringList &buttons)
{
    if (boxHook())
        return boxHook()(title, text, buttons);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        LogWrite(QStringLiteral("SysInfo"), title + QLatin1Char(' ') + text);
        return 0;
    }
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    QList<QPushButton *> added;
    for (const QString &b : buttons)
        added.append(box.addButton(b, QMessageBox::AcceptRole));
    if (added.isEmpty())
        added.append(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.exec();
    const int idx = added.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return idx < 0 ? 0 : idx;
}

void SetNoticeHook(NoticeFn fn) { noticeHook() = std::move(fn); }

void Notice(const QString &text)
{
    if (noticeHook())
        noticeHook()(text);
    else
        LogWrite(QStringLiteral("DLG"), text);
}

} // namespace runtime
