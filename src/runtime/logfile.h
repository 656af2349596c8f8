#pragma once
// The daily log of what the program told the operator. LogWrite (any thread) queues the
// entry; the UI thread writes it at once, each line with one append write, so a kill leaves
// whole lines and loses at most the line being written. An entry whose write failed stays
// queued for the next entry, the flush once a minute and the program end; a line a full disk
// cut short is cut off again, so no entry is in the file twice or torn. A start that finds
// the file's last line torn (no CR LF) ends it before its first line.
#include <QDateTime>
#include <QString>
#include <functional>

namespace runtime {

void LogWrite(const QString &kind, const QString &text);
void LogFlush();
void CloseLog(); // program end
// The start-up has set the log's folder: entries held until now go to the log.
void LogFolderKnown();

// Told (on the UI thread) when an entry cannot be written, once until one can be again:
// the log file and whether the disk is full. The entries wait and are written later.
using LogTroubleFn = std::function<void(const QString &file, bool noSpace)>;
void SetLogTroubleHook(LogTroubleFn fn);

// For tests: the clock the log takes entry times from, and an immediate flush.
using ClockFn = QDateTime (*)();
void SetLogClock(ClockFn fn);
QString CurrentLogFileName();

} // namespace runtime
