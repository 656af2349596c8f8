#include "runtime/hooks.h"

#include "runtime/logfile.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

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

int ShowMessageBox(const QString &title, const QString &text, const QStringList &buttons,
                   int defaultButton)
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
    if (defaultButton >= 0 && defaultButton < added.size()) {
        box.setDefaultButton(added.at(defaultButton));
        box.setEscapeButton(added.at(defaultButton));
    }
    const QString line = title.isEmpty() ? text : QString(title + QStringLiteral(": ") + text);
    const QByteArray copy = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", copy.constData());
    std::fflush(stderr);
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
