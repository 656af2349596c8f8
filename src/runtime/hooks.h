#pragma once
// Seams through which the runtime library reaches user-facing services that live in
// higher modules (dialogs) or that tests replace. Defaults are safe without a GUI, so the
// runtime and the pure modules above it link Qt Core only.
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

namespace runtime {

// A modal message box: returns the index of the button chosen (0 for the first).
// A replacement (tests) answers in place of any window.
using MessageBoxFn =
    std::function<int(const QString &title, const QString &text, const QStringList &buttons)>;
void SetMessageBoxHook(MessageBoxFn fn);
// The window that shows the box (and copies its text to stderr: a start from a terminal or a
// launcher's log keeps it); the dialogs install it. Without it the box is logged and 0 returned.
using MessageWindowFn = std::function<int(const QString &title, const QString &text,
                                          const QStringList &buttons, int defaultButton)>;
void SetMessageWindowHook(MessageWindowFn fn);
// defaultButton: the index that Enter and Escape choose (-1: the box's own rule).
int ShowMessageBox(const QString &title, const QString &text, const QStringList &buttons,
                   int defaultButton = -1);

// The wait cursor while the UI thread blocks on a write (true: set, false: restore).
using BusyCursorFn = std::function<void(bool on)>;
void SetBusyCursorHook(BusyCursorFn fn);
void BusyCursor(bool on);

// The primary screen's available area (empty without a screen).
using WorkAreaFn = std::function<QRect()>;
void SetWorkAreaHook(WorkAreaFn fn);
QRect WorkArea();

// The notice dialog of the file helpers. Until the dialogs are wired it goes to the log.
using NoticeFn = std::function<void(const QString &text)>;
void SetNoticeHook(NoticeFn fn);
void Notice(const QString &text);

} // namespace runtime
