#pragma once
// The oscilloscope window: every scope event as a line of its list.
#include "dialogs/toolwindow.h"

#include <QStringList>

class QPlainTextEdit;

namespace scope
{

class TFoADC : public dialogs::ToolWindow
{
    Q_OBJECT
public:
    static constexpr int KeptLines = 500; // before a new line is added

    explicit TFoADC(QWidget *parent = nullptr);
    ~TFoADC() override;

    // Adds one line, dropping lines from the top while more than KeptLines are held, so the
    // list never holds more than KeptLines + 1. UI thread only; the debug and ending rules
    // are ScopeLog's (below).
    void addLine(const QString &text);
    QStringList lines() const;
    int lineCount() const { return lineCount_; }

    QPlainTextEdit *Memo1 = nullptr;

private:
    int lineCount_ = 0;
};

// The window of the program's oscilloscope: the newest TFoADC created, nullptr when none.
TFoADC *AdcWindow();

// A line for the oscilloscope window, from any thread: nothing unless "DebugModus" is on and
// the program is not ending; a call from another thread is handed to the UI thread.
void ScopeLog(const QString &text);

// Routes core::ScopeLog (what the other modules and the acquisition thread call) here.
void InstallScopeLog();

} // namespace scope
