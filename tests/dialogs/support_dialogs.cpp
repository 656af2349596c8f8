/*
 * Implements the dialog-test helpers. LogCapture points the program's INI file and log into its
 * own temporary folder, writes one marker line so the log file is opened, and later parses the
 * file back, dropping time stamps, the log's own lines and its marker. ModalDriver polls every 10
 * ms from whatever event loop is running, which is the modal dialog's exec while an operation is
 * open. It hands the open input dialog to the action once, and past the deadline stops polling and
 * rejects any modal dialog still active. PressKey sends keys to the focused widget only when it
 * belongs to the given dialog.
 */
#include "support_dialogs.h"

#include "dialogs/eingabe.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/logfile.h"
#include "runtime/programini.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

LogCapture::LogCapture()
{
    runtime::SetProgramIniFile(dir_.path() + QStringLiteral("/TALVEK.INI"));
    restart();
}

LogCapture::~LogCapture()
{
    runtime::CloseLog();
}

void LogCapture::restart()
{
    runtime::CloseLog();
    // Each restart uses a new numbered subfolder (log0, log1, ...), so a test reads only the lines
    // written since its own restart.
    const QString logDir = dir_.path() + QStringLiteral("/log") + QString::number(run_++);
    QDir().mkpath(logDir);
    runtime::env().CommonAppPath = logDir;
    runtime::env().ProgramName = QStringLiteral("VRT900");
    runtime::env().COM_Logging = true;
    // Opens the file while the program is not ending (it is not reopened afterwards).
    runtime::LogWrite(QStringLiteral("Test"), QStringLiteral("Beginn ") + logDir);
}

QStringList LogCapture::entries() const
{
    runtime::LogFlush();
    QFile f(runtime::CurrentLogFileName());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    const QStringList lines = runtime::fromCp1252(f.readAll()).split(QStringLiteral("\r\n"));
    for (const QString &l : lines) {
        // Splitting on CRLF leaves an empty last piece, so blank lines are skipped. The log's own
        // "LOG" lines and the "Test" marker from restart() are left out too.
        if (l.isEmpty() || l.contains(QStringLiteral(";LOG       ;"))) continue;
        const QString entry = l.mid(13); // after "hh:mm:ss:zzz;"
        if (!entry.startsWith(QStringLiteral("Test      ;"))) out << entry;
    }
    return out;
}

QStringList LogCapture::entriesOfKind(const QString &kind) const
{
    // Kinds are padded to ten characters plus ';': "DLG" becomes "DLG       ;". That prefix is
    // stripped from every matching entry.
    const QString prefix = kind.leftJustified(10, u' ') + u';';
    QStringList out;
    for (const QString &e : entries())
        if (e.startsWith(prefix)) out << e.mid(prefix.size());
    return out;
}

ModalDriver::ModalDriver(Action action, int deadlineMs)
    : action_(std::move(action)), deadline_(QDateTime::currentMSecsSinceEpoch() + deadlineMs)
{
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalDriver::~ModalDriver()
{
    timer_.stop();
}

void ModalDriver::poll()
{
    // The action may spin the event loop itself (QTRY_ macros, key clicks), during which the timer
    // fires again. busy_ keeps poll from re-entering meanwhile.
    if (busy_) return; // the action itself may wait in the event loop
    dialogs::TFoEingabe *dlg = dialogs::OpenInputDialog();
    if (!acted_ && dlg && dlg->isVisible()) {
        acted_ = true;
        busy_ = true;
        action_(dlg);
        busy_ = false;
        return;
    }
    // Once the action has run, or no dialog has come up, polling continues only until the
    // deadline. timedOut_ is set only if a modal dialog was still active at that point.
    if (QDateTime::currentMSecsSinceEpoch() > deadline_) {
        timer_.stop();
        if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            timedOut_ = true;
            modal->reject();
        }
    }
}

void PressKey(dialogs::TFoEingabe *dlg, int key, Qt::KeyboardModifiers mods)
{
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != dlg) target = dlg;
    QTest::keyClick(target, Qt::Key(key), mods);
}
