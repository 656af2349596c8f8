#pragma once
// The time-stamped traffic list of the device link: every command and answer, and the notes of
// the series start and stop, the plot step and the acquisition thread. Filled only while
// DebugModus is on.
//
// LogTraffic may be called from any thread: the stamp is taken at the call and the line handed
// to the UI thread, where it joins the list in the order of the calls. Before each line the
// oldest lines are removed until at most MaxLines remain.
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <cstdint>

namespace links
{

// Traffic times are milliseconds since this reference, taken at process start.
void TakeTrafficTimeReference();
double TrafficMilliseconds();
// The stamp of a line: the milliseconds with 4 decimals, right-aligned in 10 characters.
QString TrafficStamp(double milliseconds);

class TrafficLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxLines = 500;

    explicit TrafficLog(QObject *parent = nullptr);

    // Any thread.
    void LogTraffic(const QString &text);

    // UI thread.
    const QStringList &lines() const { return lines_; }
    void clear();
    // Written as plain text (Windows-1252), one line per entry with CR LF.
    bool saveTo(const QString &fileName) const;
    // "&save to File": temp/<stem of the current date and time>.log, relative to the working
    // folder. Returns the file name written, or an empty text when writing failed.
    QString saveToTempFolder() const;
    static QString tempFileName(const QDateTime &when);

    // Hands over lines that other threads logged; normally done by a queued call.
    Q_INVOKABLE void takePending();

signals:
    // UI thread: `removed` oldest lines went, then `line` was appended.
    void lineAppended(const QString &line, int removed);
    void cleared();

private:
    void append(const QString &line);

    QStringList lines_;
    QMutex pendingMutex_;
    QStringList pending_;
    bool flushPosted_ = false; // under pendingMutex_
};

} // namespace links
