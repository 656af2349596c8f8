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

// Staying errors are kept together on show, one below the other, until clicked or let go;
// a message that goes by itself replaces the one before it of that sort.
void MsgError(const QString &text, bool stay = false);
void MsgInfo(const QString &text);
// Lets every message on show go after the display time.
void MsgHide();
// UI thread: the staying message `shown` (as passed to MsgError), while on show, is replaced in
// its place by the notice `text`, which goes by itself; other messages on show stay. False,
// with nothing shown or logged, when that message is not on show.
bool MsgInfoInstead(const QString &shown, const QString &text);
void MsgShutdown();

// The message window, or nullptr before the first message (UI thread only).
TFoMsg *MsgWindow();
// Creates it where the start-up wants it before any message (UI thread only).
TFoMsg *CreateMsgWindow();

} // namespace dialogs
