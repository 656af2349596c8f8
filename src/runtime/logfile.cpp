#include "runtime/logfile.h"

#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/programini.h"
#include "runtime/strings.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>
#include <QThread>
#include <QTimer>
#include <deque>
#include <vector>
#include <memory>

namespace runtime {
namespace {

QDateTime systemClock() { return QDateTime::currentDateTime(); }
ClockFn gClock = &systemClock;

struct LogItem {
    QDateTime time;
    QString kind; // padded to 10
    QString text;
};

QString yymmdd(const QDateTime &t) { return t.toString(QStringLiteral("yyMMdd")); }

class LogFile
{
public:
    LogFile()
    {
        const Environment &e = env();
        baseName_ = e.ProgramName;
        if (!e.Arguments.isEmpty())
            baseName_ += u'_' + e.Arguments.first().trimmed();
        baseName_ = baseName_.left(255);
        date_ = yymmdd(gClock());
        openFile();
        startTimer();
    }

    void write(const QString &kind, const QString &text) { writeAt(gClock(), kind, text); }

    void writeAt(const QDateTime &now, const QString &kind, const QString &text)
    {
        if (!accepting_)
            return;
        const QString t = text.trimmed();
        QMutexLocker lock(&queueLock_);
        if (!queue_.empty() && queue_.back().text == t)
            return;
        queue_.push_back({now, PadRight(kind, 10), t});
    }

    // Writes the queue; false if a write failed (the entry stays queued).
    bool flush()
    {
        if (!wasOpened_)
            return true;
        const bool ui = onUiThread();
        if (ui && qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
        bool ok = true;
        {
            QMutexLocker lock(&queueLock_);
            while (!queue_.empty()) {
                const LogItem item = queue_.front();
                if (yymmdd(item.time) != date_) {
                    writeOwnLine(QStringLiteral("Closed Logfile "));
                    file_.close();
                    date_ = yymmdd(item.time);
                    openFile();
                }
                const QString line = BlankControlChars(TimeStampMs(item.time) + u';' + item.kind +
                                                       u';' + item.text);
                if (!writeLine(line)) {
                    ok = false;
                    break;
                }
                queue_.pop_front();
                if (ui)
                    QCoreApplication::processEvents();
            }
            file_.flush();
        }
        if (ui && qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
        return ok;
    }

    ~LogFile()
    {
        if (guard_)
            guard_->deleteLater(); // drops a pending timer start and the timer with it
    }

    void close()
    {
        accepting_ = false;
        if (timer_ && onUiThread())
            timer_->stop();
        if (file_.isOpen()) {
            flush();
            writeOwnLine(QStringLiteral("Closed Logfile "));
            file_.close();
        }
        QMutexLocker lock(&queueLock_);
        queue_.clear();
    }

    QString fileName() const { return fileName_; }

private:
    static bool onUiThread()
    {
        auto *app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }

    void openFile()
    {
        const QString dir = env().CommonAppPath;
        // Never a log in the file-system root for want of its folder.
        if (ProgramEnding.load(std::memory_order_acquire) || dir.isEmpty())
            return;
        fileName_ = dir + PathSep + baseName_ + u'_' + date_ + QStringLiteral(".Log");
        if (!QFileInfo::exists(fileName_)) {
            QFile f(fileName_);
            if (f.open(QIODevice::WriteOnly)) {
                f.write(toCp1252(ownLine(QStringLiteral("Create Logfile "))));
                f.close();
            }
        }
        takeSnapshot(dir);
        file_.setFileName(fileName_);
        if (!file_.open(QIODevice::ReadWrite))
            return;
        file_.seek(file_.size());
        writeOwnLine(QStringLiteral("Open Logfile "));
        file_.flush();
        accepting_ = true;
        wasOpened_ = true;
    }

    void takeSnapshot(const QString &dir)
    {
        const QString snap =
            dir + PathSep + baseName_ + QStringLiteral("_Talvek_") + date_ + QStringLiteral(".ini");
        if (QFileInfo::exists(snap))
            return;
        try {
            OpenProgramIni();
            QFile f(snap);
            if (f.open(QIODevice::WriteOnly)) {
                const QStringList lines = ProgramIniContentLines();
                QString text;
                for (const QString &l : lines)
                    text += l + QStringLiteral("\r\n");
                f.write(toCp1252(text));
                f.close();
            }
            CloseProgramIni();
        } catch (...) {
            // A missing snapshot never stops the log.
        }
    }

    QString ownLine(const QString &what) const
    {
        return TimeStampMs(QDateTime::currentDateTime()) + QStringLiteral(";LOG       ;") + what +
               fileName_ + QStringLiteral(";\r\n");
    }
    void writeOwnLine(const QString &what)
    {
        if (file_.isOpen())
            file_.write(toCp1252(ownLine(what)));
    }
    bool writeLine(const QString &line)
    {
        if (!file_.isOpen())
            return false;
        const QByteArray bytes = toCp1252(line) + "\r\n";
        return file_.write(bytes) == bytes.size();
    }

    void startTimer()
    {
        auto *app = QCoreApplication::instance();
        if (!app)
            return;
        // The timer lives on the UI thread whatever thread wrote the first entry.
        guard_ = new QObject;
        guard_->moveToThread(app->thread());
        QMetaObject::invokeMethod(
            guard_,
            [this] {
                timer_ = new QTimer(guard_);
                timer_->setInterval(60000);
                QObject::connect(timer_, &QTimer::timeout, [this] {
                    timer_->stop();
                    const bool ok = flush();
                    // After a failed flush the entries stay queued until program end.
                    if (ok && !ProgramEnding.load(std::memory_order_acquire))
                        timer_->start();
                });
                timer_->start();
            },
            onUiThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    }

    QString baseName_;
    QString date_;
    QString fileName_;
    QFile file_;
    QRecursiveMutex queueLock_;
    std::deque<LogItem> queue_;
    QObject *guard_ = nullptr;
    QTimer *timer_ = nullptr;
    std::atomic<bool> accepting_{false};
    bool wasOpened_ = false;
};

QMutex gCreateLock;
std::unique_ptr<LogFile> gLog;

// Entries written before the start-up knows the log's folder (notices while the update file
// is applied): held until the folder is known, then queued first.
struct HeldItem {
    QDateTime time;
    QString kind, text;
};
std::vector<HeldItem> gHeld;
constexpr size_t MaxHeldItems = 1000;

// Under gCreateLock. Null while the folder is not known.
LogFile *logLocked()
{
    if (!gLog && !env().CommonAppPath.isEmpty()) {
        gLog = std::make_unique<LogFile>();
        for (const HeldItem &h : gHeld)
            gLog->writeAt(h.time, h.kind, h.text);
        gHeld.clear();
    }
    return gLog.get();
}

} // namespace

void LogWrite(const QString &kind, const QString &text)
{
    if (!env().COM_Logging)
        return;
    LogFile *log;
    {
        QMutexLocker lock(&gCreateLock);
        log = logLocked();
        if (!log) {
            if (gHeld.size() < MaxHeldItems)
                gHeld.push_back({gClock(), kind, text});
            return;
        }
    }
    log->write(kind, text);
}

void LogFolderKnown()
{
    QMutexLocker lock(&gCreateLock);
    if (!env().COM_Logging)
        gHeld.clear();
    else if (!gHeld.empty())
        logLocked();
}

void LogFlush()
{
    LogFile *log;
    {
        QMutexLocker lock(&gCreateLock);
        log = gLog.get();
    }
    // Not under the creation lock: a flush processes events, which may log.
    if (log)
        log->flush();
}

void CloseLog()
{
    std::unique_ptr<LogFile> log;
    {
        QMutexLocker lock(&gCreateLock);
        log = std::move(gLog);
        gHeld.clear();
    }
    if (log)
        log->close();
}

void SetLogClock(ClockFn fn) { gClock = fn ? fn : &systemClock; }

QString CurrentLogFileName()
{
    QMutexLocker lock(&gCreateLock);
    return gLog ? gLog->fileName() : QString();
}

} // namespace runtime
