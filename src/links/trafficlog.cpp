#include "links/trafficlog.h"

#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/strings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>

namespace links
{

namespace
{

std::atomic<std::int64_t> gReference{0};

std::int64_t reference()
{
    std::int64_t r = gReference.load(std::memory_order_acquire);
    if (r == 0) {
        // Not taken yet (tests, tools): the first use becomes the reference.
        std::int64_t expected = 0;
        const std::int64_t now = runtime::Ticks();
        r = gReference.compare_exchange_strong(expected, now, std::memory_order_acq_rel) ? now
                                                                                         : expected;
    }
    return r;
}

bool onThreadOf(const QObject *o)
{
    return QThread::currentThread() == o->thread();
}

} // namespace

void TakeTrafficTimeReference()
{
    gReference.store(runtime::Ticks(), std::memory_order_release);
}

double TrafficMilliseconds()
{
    return double(runtime::Ticks() - reference()) / double(runtime::TicksPerMs);
}

QString TrafficStamp(double milliseconds)
{
    return runtime::PadLeft(runtime::FloatToStrDec(milliseconds, 4), 10);
}

TrafficLog::TrafficLog(QObject *parent) : QObject(parent) {}

void TrafficLog::LogTraffic(const QString &text)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire) || !runtime::env().DebugModus)
        return;
    const QString line = TrafficStamp(TrafficMilliseconds()) + text;
    bool post = false;
    {
        QMutexLocker lock(&pendingMutex_);
        pending_.append(line);
        if (!flushPosted_ && !onThreadOf(this)) {
            flushPosted_ = true;
            post = true;
        }
    }
    // By name, carrying nothing: the lines lie in pending_ under its lock, so the order
    // between the threads is one ThreadSanitizer sees (not only Qt's queue).
    if (post)
        QMetaObject::invokeMethod(this, "takePending", Qt::QueuedConnection);
    else if (onThreadOf(this))
        takePending(); // keeps the order with lines other threads logged just before
}

void TrafficLog::takePending()
{
    QStringList taken;
    {
        QMutexLocker lock(&pendingMutex_);
        taken.swap(pending_);
        flushPosted_ = false;
    }
    for (const QString &line : std::as_const(taken))
        append(line);
}

void TrafficLog::append(const QString &line)
{
    int removed = 0;
    while (lines_.size() > MaxLines) {
        lines_.removeFirst();
        ++removed;
    }
    lines_.append(line);
    emit lineAppended(line, removed);
}

void TrafficLog::clear()
{
    lines_.clear();
    emit cleared();
}

bool TrafficLog::saveTo(const QString &fileName) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray data;
    for (const QString &line : lines_) {
        data += runtime::toCp1252(line);
        data += "\r\n";
    }
    return f.write(data) == data.size() && f.flush();
}

QString TrafficLog::tempFileName(const QDateTime &when)
{
    const QString stamp = when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return QStringLiteral("temp") + runtime::PathSep + runtime::TextToFileStem(stamp) +
           QStringLiteral(".log");
}

QString TrafficLog::saveToTempFolder() const
{
    // "temp" relative to the working folder; on a case-sensitive file system the station's
    // "Temp" folder is the same folder, so an existing one of either case is used.
    QDir here = QDir::current();
    QString folder = QStringLiteral("temp");
    const QStringList found =
        here.entryList({folder}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!found.isEmpty())
        folder = found.constFirst();
    else if (!here.mkpath(folder))
        return {};
    const QString name = tempFileName(QDateTime::currentDateTime());
    const QString path = here.filePath(folder + name.mid(name.indexOf(runtime::PathSep)));
    return saveTo(path) ? path : QString();
}

} // namespace links
