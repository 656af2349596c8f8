#pragma once
// The modal questions and notices. Each call opens a fresh dialog, waits for the operator
// (the rest of the user interface keeps running) and destroys the dialog before it returns.
// UI thread only; callers translate their own texts.
#include <QString>

namespace dialogs
{

// True for OK; then `value` holds the field's content. On cancel `value` is left unchanged.
bool AskInput(const QString &prompt, QString &value);
// True for "Ja"; Enter answers "Ja".
bool AskYesNo(const QString &question);
// As AskYesNo with the warning picture, but Enter answers "Nein".
bool AskWarning(const QString &question);
void ShowNotice(const QString &text);

// Routes the runtime library's notices (file helpers) to ShowNotice, and gives it its message
// window, wait cursor and screen area.
void InstallRuntimeHooks();

} // namespace dialogs
