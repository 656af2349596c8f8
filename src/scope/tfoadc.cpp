#include "scope/tfoadc.h"

#include "core/hooks.h"
#include "runtime/environment.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>

namespace scope
{
namespace
{

// Written on the UI thread by the window's construction and destruction; read by any thread.
// The window outlives the acquisition thread (the shutdown ends the thread first).
std::atomic<TFoADC *> gWindow{nullptr};

} // namespace

TFoADC::TFoADC(QWidget *parent)
    : dialogs::ToolWindow(QStringLiteral("TFoADC"), QStringLiteral("HS3"), parent)
{
    setBottomPlacement(50, 400, 400);
    setHideKey(u'I');

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The window takes the keys itself: "I" hides it and every key is swallowed.
    Memo1->setFocusPolicy(Qt::NoFocus);
    QFont font(QStringLiteral("Lucida Console"));
    font.setPointSize(8);
    font.setStyleHint(QFont::Monospace);
    Memo1->setFont(font);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    gWindow.store(this, std::memory_order_release);
}

TFoADC::~TFoADC()
{
    TFoADC *self = this;
    gWindow.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void TFoADC::addLine(const QString &text)
{
    while (lineCount_ > KeptLines) {
        QTextCursor c(Memo1->document());
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        --lineCount_;
    }
    // An empty document already has one (empty) block: the first line goes into it. A block
    // of its own for every later line, so empty lines count as lines too.
    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::End);
    if (lineCount_ > 0) c.insertBlock();
    c.insertText(text);
    Memo1->moveCursor(QTextCursor::End);
    ++lineCount_;
}

QStringList TFoADC::lines() const
{
    QStringList out;
    if (lineCount_ == 0) return out;
    for (QTextBlock b = Memo1->document()->firstBlock(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

TFoADC *AdcWindow()
{
    return gWindow.load(std::memory_order_acquire);
}

void ScopeLog(const QString &text)
{
    if (!runtime::env().DebugModus || runtime::ProgramEnding.load(std::memory_order_acquire))
        return;
    TFoADC *w = AdcWindow();
    if (!w) return;
    if (QThread::currentThread() == w->thread()) {
        w->addLine(text);
        return;
    }
    // The window is the context: a line still queued when it is destroyed is dropped.
    QMetaObject::invokeMethod(
        w, [w, text] { w->addLine(text); }, Qt::QueuedConnection);
}

void InstallScopeLog()
{
    core::hooks::scopeLog().set([](const QString &text) { ScopeLog(text); });
}

} // namespace scope
