#pragma once
// The message operations: errors and notices in the one message window, never blocking.
// They may be called from any thread; a call from another thread is handed to the UI
// thread and returns at once.
#include <QString>

namespace dialogs
{

class TFoMsg;

// Module start, before any window exists: the configured placement from the program INI.
void MsgModuleStart();
// Set by the program settings ("FehlerAnzeigezeitMs").
void SetMsgDisplayTime(int ms);
int MsgDisplayTime();
// 0 means "not set" for either edge.
void SetMsgPlacement(int x, int y);

void MsgError(const QString &text, bool stay = false);
void MsgInfo(const QString &text);
void MsgHide();
void MsgShutdown();

// The message window, or nullptr before the first message (UI thread only).
TFoMsg *MsgWindow();
// Creates it where the start-up wants it before any message (UI thread only).
TFoMsg *CreateMsgWindow();

} // namespace dialogs
