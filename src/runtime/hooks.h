#pragma once
// Seams through which the runtime library reaches user-facing services that live in
// higher modules (dialogs) or that tests replace. Defaults are safe without a GUI.
#include <QString>
#include <QStringList>
#include <functional>

namespace runtime {

// A modal message box: returns the index of the button chosen (0 for the first).
// The default shows a QMessageBox when a QApplication exists, else logs and returns 0.
using MessageBoxFn =
    std::function<int(const QString &title, const QString &text, const QStringList &buttons)>;
void SetMessageBoxHook(MessageBoxFn fn);
// Without a hook the text also goes to stderr (a start from a terminal or a launcher's log keeps
// it). defaultButton: the index that Enter and Escape choose (-1: the box's own rule).
int ShowMessageBox(const QString &title, const QString &text, const QStringList &buttons,
                   int defaultButton = -1);

// The notice dialog of the file helpers. Until the dialogs are wired it goes to the log.
using NoticeFn = std::function<void(const QString &text)>;
void SetNoticeHook(NoticeFn fn);
void Notice(const QString &text);

} // namespace runtime
