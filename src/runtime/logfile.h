#pragma once
// The daily log of what the program told the operator. LogWrite only queues (any
// thread); the queue reaches the file once a minute on the UI thread and at program end.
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
