#pragma once
// The daily log of what the program told the operator. LogWrite (any thread) queues the
// entry; the UI thread writes it at once, each line with one append write, so a kill leaves
// whole lines and loses at most the line being written. An entry whose write failed stays
// queued for the next entry, the flush once a minute and the program end. A start that finds
// the file's last line torn (no CR LF) ends it before its first line.
#include <QDateTime>
#include <QString>

namespace runtime {

void LogWrite(const QString &kind, const QString &text);
void LogFlush();
void CloseLog(); // program end
// The start-up has set the log's folder: entries held until now go to the log.
void LogFolderKnown();

// For tests: the clock the log takes entry times from, and an immediate flush.
using ClockFn = QDateTime (*)();
void SetLogClock(ClockFn fn);
QString CurrentLogFileName();

} // namespace runtime
