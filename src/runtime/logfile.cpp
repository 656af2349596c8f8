#include "runtime/logfile.h"

#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/programini.h"
#include "runtime/strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace runtime {
namespace {

QDateTime systemClock() { return QDateTime::currentDateTime(); }
ClockFn gClock = &systemClock;
// Identical entries closer together than this are one line.
constexpr qint64 RepeatBurstMs = 1000;
LogTroubleFn gTroubleHook; // set once at start-up, before the log is written from threads

struct LogItem {
    QDateTime time;
    QString kind; // padded to 10
    QString text;
};

void LogWritePending();

// Lives on the UI thread: other threads' entries are written there through a call by name
// that carries nothing (the entries wait in the queue, under its lock), so the hand-over is
// one ThreadSanitizer can follow; a posted functor would be built here and read inside Qt.
class LogPoster : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void writePending() { LogWritePending(); }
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

    // Queues the entry and, on the UI thread, writes it at once: a kill loses no entry that
    // was logged before it. Entries of other threads are written by the UI thread as soon as
    // it gets to them.
    void writeAt(const QDateTime &now, const QString &kind, const QString &text)
    {
        if (!accepting_)
            return;
        const QString t = text.trimmed();
        const std::lock_guard lock(queueLock_);
        // A burst of identical texts (a fault reported again and again while it lasts) is one
        // line; the same text a second after the last line of it is a new occurrence and is
        // written again.
        if (lastText_ && *lastText_ == t && lastAt_.isValid() &&
            lastAt_.msecsTo(now) < RepeatBurstMs && lastAt_.msecsTo(now) >= 0)
            return;
        lastText_ = t;
        lastAt_ = now;
        queue_.push_back({now, PadRight(kind, 10), t});
        if (writesHere())
            writeEntries(false, true);
        else
            scheduleWrite();
    }

    // The queue's entries not yet written (another thread's, or a failed write's).
    void writePending()
    {
        writeScheduled_.store(false);
        const std::lock_guard lock(queueLock_);
        writeEntries(false, false);
    }

    // Writes the queue; false if a write failed (the entry stays queued).
    bool flush()
    {
        if (!wasOpened_)
            return true;
        const bool ui = onUiThread();
        if (ui)
            BusyCursor(true);
        bool ok = true;
        {
            const std::lock_guard lock(queueLock_);
            ok = writeEntries(ui, false);
            lastText_.reset();
        }
        if (ui)
            BusyCursor(false);
        return ok;
    }

    ~LogFile()
    {
        if (guard_)
            guard_->deleteLater(); // drops a pending timer start and the timer with it
        closeFile();
    }

    void close()
    {
        accepting_ = false;
        if (timer_ && onUiThread())
            timer_->stop();
        if (fd_ >= 0) {
            flush();
            writeOwnLine(QStringLiteral("Closed Logfile "));
            closeFile();
        }
        const std::lock_guard lock(queueLock_);
        queue_.clear();
    }

    QString fileName() const { return fileName_; }

private:
    static bool onUiThread()
    {
        auto *app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    // The file is written on the UI thread (or by a program without one).
    static bool writesHere() { return !QCoreApplication::instance() || onUiThread(); }

    // Has the UI thread write the queue when it next handles its events.
    void scheduleWrite()
    {
        if (guard_ && !writeScheduled_.exchange(true))
            QMetaObject::invokeMethod(guard_, "writePending", Qt::QueuedConnection);
    }

    // Under queueLock_. `letUiRun`: the flush lets the UI handle its events after each entry
    // (entries queued meanwhile are written in the same run); a write at LogWrite never does.
    // `atLogWrite`: the first entry of a new day is left to the event loop, which changes the
    // file and takes the day's INI snapshot outside whatever called LogWrite.
    bool writeEntries(bool letUiRun, bool atLogWrite)
    {
        // An entry logged from inside this loop (a notice while the day's snapshot is taken)
        // is only queued: the loop writes it in turn.
        if (!wasOpened_ || writing_)
            return true;
        writing_ = true;
        const bool ok = writeQueue(letUiRun, atLogWrite && guard_);
        writing_ = false;
        return ok;
    }
    bool writeQueue(bool letUiRun, bool deferNewDay)
    {
        while (!queue_.empty()) {
            const LogItem item = queue_.front();
            if (yymmdd(item.time) != date_) {
                if (deferNewDay) {
                    scheduleWrite();
                    return true;
                }
                writeOwnLine(QStringLiteral("Closed Logfile "));
                closeFile();
                date_ = yymmdd(item.time);
                openFile();
            }
            const QString line = BlankControlChars(TimeStampMs(item.time) + u';' + item.kind +
                                                   u';' + item.text);
            if (!writeLine(line)) {
                tellTrouble();
                return false;
            }
            troubleTold_ = false;
            queue_.pop_front();
            if (letUiRun)
                QCoreApplication::processEvents();
        }
        return true;
    }

    void openFile()
    {
        const QString dir = env().CommonAppPath;
        // Never a log in the file-system root for want of its folder.
        if (ProgramEnding.load(std::memory_order_acquire) || dir.isEmpty())
            return;
        fileName_ = dir + PathSep + baseName_ + u'_' + date_ + QStringLiteral(".Log");
        const QByteArray path = QFile::encodeName(fileName_);
        const int created =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
        if (created >= 0) {
            appendWhole(created, toCp1252(ownLine(QStringLiteral("Create Logfile "))));
            ::close(created);
        }
        takeSnapshot(dir);
        fd_ = ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd_ < 0)
            return;
        endTornLine();
        writeOwnLine(QStringLiteral("Open Logfile "));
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
        if (fd_ >= 0)
            appendWhole(fd_, toCp1252(ownLine(what)));
    }
    bool writeLine(const QString &line)
    {
        if (fd_ < 0) {
            lastErrno_ = 0;
            return false;
        }
        return appendWhole(fd_, toCp1252(line) + "\r\n", &lastErrno_);
    }

    // The first failed entry of a run of them is told (message window), once; the entries
    // wait in the queue and reach the file in their order once it takes them again. Told
    // through the event loop: the message itself is logged.
    void tellTrouble()
    {
        if (troubleTold_)
            return;
        troubleTold_ = true;
        LogTroubleFn fn = gTroubleHook;
        if (!fn || !guard_)
            return;
        const QString file = fileName_;
        const bool noSpace = lastErrno_ == ENOSPC || lastErrno_ == EDQUOT || lastErrno_ == EFBIG;
        QMetaObject::invokeMethod(
            guard_, [fn, file, noSpace] { fn(file, noSpace); }, Qt::QueuedConnection);
    }

    // One line, CR LF included, in one append write: nothing waits in a buffer of ours, and
    // a kill leaves the line whole or (inside a long write) its start as the file's last bytes.
    // Only a short write (a full disk) takes a second call for the rest; when that fails, the
    // line's start is cut off again, so the entry, written later, is not there twice.
    static bool appendWhole(int fd, const QByteArray &bytes, int *error = nullptr)
    {
        struct stat st;
        const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : off_t(-1);
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int err = n == 0 ? ENOSPC : errno;
                if (p != bytes.constData() && before >= 0)
                    (void)::ftruncate(fd, before);
                if (error)
                    *error = err;
                return false;
            }
            p += n;
            left -= n;
        }
        return true;
    }

    // A run that was killed inside a write left a torn last line: it is ended before the
    // first new line, so that no entry of this run is glued to it.
    void endTornLine()
    {
        const off_t size = ::lseek(fd_, 0, SEEK_END);
        if (size <= 0)
            return;
        char tail[2] = {0, 0};
        const off_t from = size >= 2 ? size - 2 : 0;
        const ssize_t n = ::pread(fd_, tail, size_t(size - from), from);
        if (n <= 0)
            return;
        if (n == 2 && tail[0] == '\r' && tail[1] == '\n')
            return;
        appendWhole(fd_, tail[n - 1] == '\r' ? QByteArray("\n") : QByteArray("\r\n"));
    }

    void closeFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void startTimer()
    {
        auto *app = QCoreApplication::instance();
        if (!app)
            return;
        // The timer lives on the UI thread whatever thread wrote the first entry.
        guard_ = new LogPoster;
        guard_->moveToThread(app->thread());
        QMetaObject::invokeMethod(
            guard_,
            [this] {
                timer_ = new QTimer(guard_);
                timer_->setInterval(60000);
                QObject::connect(timer_, &QTimer::timeout, [this] {
                    timer_->stop();
                    flush();
                    // After a failed flush the entries stay queued and are tried again at
                    // the next flush: a full disk that has room again gets them.
                    if (!ProgramEnding.load(std::memory_order_acquire))
                        timer_->start();
                });
                timer_->start();
            },
            onUiThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    }

    QString baseName_;
    QString date_;
    QString fileName_;
    int fd_ = -1; // the open log file, appended to
    // A standard mutex, not Qt's recursive one: that one locks inside Qt's library, where
    // ThreadSanitizer cannot see the order it gives.
    std::recursive_mutex queueLock_;
    std::deque<LogItem> queue_;
    std::optional<QString> lastText_; // the last entry's text since the last flush
    QDateTime lastAt_;                // when it was logged
    std::atomic<bool> writeScheduled_{false};
    bool writing_ = false;     // under queueLock_
    bool troubleTold_ = false; // under queueLock_
    int lastErrno_ = 0;        // under queueLock_
    LogPoster *guard_ = nullptr;
    QTimer *timer_ = nullptr;
    std::atomic<bool> accepting_{false};
    bool wasOpened_ = false;
};

QMutex gCreateLock;
// Shared: a thread that took the log to write to it keeps it alive while CloseLog ends it.
std::shared_ptr<LogFile> gLog;

// Entries written before the start-up knows the log's folder (notices while the update file
// is applied): held until the folder is known, then queued first.
struct HeldItem {
    QDateTime time;
    QString kind, text;
};
std::vector<HeldItem> gHeld;
constexpr size_t MaxHeldItems = 1000;

// Under gCreateLock. Null while the folder is not known.
std::shared_ptr<LogFile> logLocked()
{
    if (!gLog && !env().CommonAppPath.isEmpty()) {
        gLog = std::make_shared<LogFile>();
        for (const HeldItem &h : gHeld)
            gLog->writeAt(h.time, h.kind, h.text);
        gHeld.clear();
    }
    return gLog;
}

// Run on the UI thread for entries other threads logged.
void LogWritePending()
{
    std::shared_ptr<LogFile> log;
    {
        QMutexLocker lock(&gCreateLock);
        log = gLog;
    }
    if (log)
        log->writePending();
}

} // namespace

void LogWrite(const QString &kind, const QString &text)
{
    if (!env().COM_Logging)
        return;
    std::shared_ptr<LogFile> log;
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
    std::shared_ptr<LogFile> log;
    {
        QMutexLocker lock(&gCreateLock);
        log = gLog;
    }
    // Not under the creation lock: a flush processes events, which may log.
    if (log)
        log->flush();
}

void CloseLog()
{
    std::shared_ptr<LogFile> log;
    {
        QMutexLocker lock(&gCreateLock);
        log = std::move(gLog);
        gHeld.clear();
    }
    if (log)
        log->close();
}

void SetLogClock(ClockFn fn) { gClock = fn ? fn : &systemClock; }

void SetLogTroubleHook(LogTroubleFn fn) { gTroubleHook = std::move(fn); }

QString CurrentLogFileName()
{
    QMutexLocker lock(&gCreateLock);
    return gLog ? gLog->fileName() : QString();
}

} // namespace runtime

#include "logfile.moc"
