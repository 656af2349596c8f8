#pragma once
// A fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) leaves one line in the log before the
// program dies of it: the handler only appends a line prepared from data set aside beforehand
// (the log file's name, the local time offset) with open(2)/write(2), then lets the signal take
// its default action. The guard process stops the unit afterwards.
namespace runtime
{

void InstallCrashLog();
// Sets aside the current log file's name and the local time offset; call after the log was
// opened and then now and then (a new day's log, a change of daylight saving time).
void RefreshCrashLog();

} // namespace runtime
