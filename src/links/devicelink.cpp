#include "links/devicelink.h"

#include "core/archivequeue.h"

#include "core/sharedstate.h"
#include "links/lineframer.h"
#include "links/portname.h"
#include "links/serialsetup.h"
#include "links/stopcommands.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"
#include "runtime/strings.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include <poll.h>
#include <unistd.h>

namespace links
{

// The port and its framer; every member is used on the I/O thread only.
class DevicePortWorker : public QObject
{
    Q_OBJECT
public:
    explicit DevicePortWorker(DeviceLink &link) : link_(link), port_(this), answerTimer_(this)
    {
        connect(&port_, &QSerialPort::readyRead, this, [this] { readArrived(); });
        connect(&port_, &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError e) { errorOccurred(e); });
        answerTimer_.setSingleShot(true);
        connect(&answerTimer_, &QTimer::timeout, this, [this] { answerOverdue(); });
    }

    // True when this call opened the port.
    bool open()
    {
        if (port_.isOpen()) return false;
        QString why;
        PortFault fault;
        if (!OpenSerialPort(port_, link_.portSettings(), &why, &fault)) {
            // Every command tries again: one line per failure, not one per command.
            if (why != openFailureNoted_) link_.traffic_.LogTraffic(QStringLiteral(" Port ") + why);
            openFailureNoted_ = why;
            noteFault(fault);
            return false;
        }
        openFailureNoted_.clear();
        faultNoted_.reset();
        framer_.clear();
        {
            QMutexLocker lock(&link_.writeMutex_);
            link_.fd_ = port_.handle();
        }
        if (link_.portWatcher_) link_.portWatcher_(port_.handle());
        link_.open_.store(true, std::memory_order_release);
        emit link_.portOpenChanged(true);
        return true;
    }

    // True when the port was open.
    bool close()
    {
        if (!port_.isOpen()) return false;
        shut();
        return true;
    }

    // A write on the port's descriptor failed: the port is gone.
    void writeFailed(const QString &why)
    {
        if (port_.isOpen()) lost(why);
    }

    // Runs what other threads handed over (DeviceLink::postToIo), in their order.
    Q_INVOKABLE void runHandedOver()
    {
        std::deque<std::function<void()>> jobs;
        {
            const std::lock_guard lock(link_.ioJobsMutex_);
            jobs.swap(link_.ioJobs_);
        }
        for (const auto &job : jobs)
            job();
    }

    // A command went out when `readsBefore` receptions had been counted: unless something
    // arrives by then, the unit is silent after AnswerTimeoutMs. An earlier command still
    // waiting keeps its own (earlier) deadline.
    void watchAnswer(quint64 readsBefore)
    {
        if (!port_.isOpen() || answerTimer_.isActive()) return;
        if (link_.readCount_.load(std::memory_order_acquire) != readsBefore) return;
        watchFrom_ = readsBefore;
        answerTimer_.start(DeviceLink::AnswerTimeoutMs);
    }

private:
    void shut()
    {
        if (link_.portWatcher_) link_.portWatcher_(-1);
        {
            // No writer may use the descriptor once it is closed (its number may be reused).
            QMutexLocker lock(&link_.writeMutex_);
            link_.fd_ = -1;
            port_.close();
        }
        port_.clearError();
        framer_.clear();
        answerTimer_.stop();
        link_.stateAnswersDue_.store(0, std::memory_order_release);
        link_.open_.store(false, std::memory_order_release);
        emit link_.portOpenChanged(false);
    }

    void lost(const QString &why)
    {
        link_.lossCount_.fetch_add(1, std::memory_order_acq_rel);
        shut();
        link_.traffic_.LogTraffic(QStringLiteral(" Port closed after error: ") + why);
        // Pulled (the device file went with it): said now, not only at the next command.
        PortFault fault;
        if (PortDeviceMissing(link_.portSettings().port, &fault)) noteFault(fault);
    }

    // One report per cause: the same fault again (every command retries) says nothing.
    void noteFault(const PortFault &fault)
    {
        if (faultNoted_ == fault) return;
        faultNoted_ = fault;
        emit link_.portFault(fault);
    }

    void answerOverdue()
    {
        if (!port_.isOpen() || link_.readCount_.load(std::memory_order_acquire) != watchFrom_)
            return;
        PortFault fault;
        fault.kind = PortFault::Kind::Silent;
        fault.port = link_.portSettings().port;
        fault.device = PortDevicePath(StationPortName(fault.port));
        noteFault(fault);
        // A series whose unit stopped answering cannot go on: what it was told may be lost
        // (a ramp step then waits for its confirmation for ever, the voltage held). It is told
        // to stop, and again after every answer time while it stays silent, so the stop
        // reaches a unit that hears again.
        if (core::Beimmessen.load(std::memory_order_acquire)) {
            link_.traffic_.LogTraffic(QStringLiteral(" unit silent during a series: stop"));
            link_.SendCommand(QStringLiteral("X"));
        }
    }

    void errorOccurred(QSerialPort::SerialPortError e)
    {
        // A pty whose other side went away reports ReadError tens of thousands of times per
        // second while it stays open: close on the first one.
        if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError &&
            e != QSerialPort::WriteError)
            return;
        if (port_.isOpen()) lost(port_.errorString());
    }

    void readArrived()
    {
        if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
        const QByteArray data = port_.readAll();
        if (data.isEmpty()) return;
        link_.readCount_.fetch_add(1, std::memory_order_acq_rel);
        answerTimer_.stop();
        if (faultNoted_ && faultNoted_->kind == PortFault::Kind::Silent) {
            faultNoted_.reset();
            emit link_.unitAnswering();
        }
        emit link_.received();
        framer_.append(data);
        while (const auto line = framer_.takeLine()) {
            noteDroppedLines();
            handleLine(runtime::fromCp1252(*line));
        }
        noteDroppedLines();
    }

    void noteDroppedLines()
    {
        for (int n = framer_.takeDroppedLines(); n > 0; --n)
            link_.traffic_.LogTraffic(QStringLiteral(" <- line longer than %1 characters dropped")
                                          .arg(LineFramer::MaxLineLength));
    }

    void handleLine(const QString &line)
    {
        link_.traffic_.LogTraffic(QStringLiteral(" <- ") + line);
        if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
        const DeviceAnswer answer = DecodeDeviceAnswer(line, link_.decoderContext());
        if (answer.measuring != DeviceAnswer::Measuring::Unchanged) {
            const bool running = answer.measuring == DeviceAnswer::Measuring::Running;
            // A new series: its records carry the new number (the archive starts a new file).
            if (running && !core::Beimmessen.load(std::memory_order_acquire))
                core::SeriesNumber.fetch_add(1, std::memory_order_release);
            core::Beimmessen.store(running, std::memory_order_release);
            link_.stateAnswerTaken();
            link_.stateReports_.fetch_add(1, std::memory_order_acq_rel);
        }
        if (answer.hasEffect()) link_.queueAnswer(answer);
        if (!answer.reply.isEmpty()) link_.SendCommand(answer.reply);
    }

    DeviceLink &link_;
    QSerialPort port_;
    LineFramer framer_;
    QString openFailureNoted_;            // the last failed opening written to the traffic list
    std::optional<PortFault> faultNoted_; // the last cause reported, until the line works
    QTimer answerTimer_;
    quint64 watchFrom_ = 0; // readCount_ when the watched command went out
};

// Hands a job to the I/O thread. The job lies in a list under a mutex of ours and the call
// that wakes the thread goes by name and carries nothing: the order between the threads is
// ours, where ThreadSanitizer sees it. A functor queued through Qt would be built here and
// read there with only Qt's own (uninstrumented) queue between.
void DeviceLink::postToIo(std::function<void()> job)
{
    // Posted under the lock: the call looks at the worker, which its thread deletes at the end.
    const std::lock_guard lock(ioJobsMutex_);
    ioJobs_.push_back(std::move(job));
    QMetaObject::invokeMethod(worker_, "runHandedOver", Qt::QueuedConnection);
}

// Runs f on the I/O thread and returns its result: directly when already there, otherwise
// handed to it and waited for. The I/O thread never waits for another thread, so this cannot
// deadlock. The wait is a mutex and condition of our own rather than a blocking connection,
// for the same reason as postToIo.
template <typename F> auto DeviceLink::onIo(F &&f)
{
    using R = std::invoke_result_t<F>;
    if (QThread::currentThread() == &io_) return f();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::conditional_t<std::is_void_v<R>, bool, R> result{};
    postToIo([&] {
        if constexpr (std::is_void_v<R>)
            f();
        else
            result = f();
        const std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    if constexpr (!std::is_void_v<R>) return result;
}

DeviceLink::DeviceLink(const PortSettings &settings, QObject *parent)
    : QObject(parent), settings_(settings)
{
    context_.buildinfo = runtime::env().Buildinfo;
    io_.setObjectName(QStringLiteral("DeviceLinkIo"));
    worker_ = new DevicePortWorker(*this);
    worker_->moveToThread(&io_);
    connect(&io_, &QThread::finished, worker_, &QObject::deleteLater);
    io_.start();
}

DeviceLink::~DeviceLink()
{
    onIo([this] { worker_->close(); });
    io_.quit();
    io_.wait();
}

void DeviceLink::setPortWatcher(std::function<void(int fd)> watcher)
{
    onIo([this, &watcher] {
        portWatcher_ = std::move(watcher);
        // A port already open is announced at once.
        if (portWatcher_ && fd_ >= 0) portWatcher_(fd_);
    });
}

void DeviceLink::setPortSettings(const PortSettings &settings)
{
    QMutexLocker lock(&mutex_);
    settings_ = settings;
}

PortSettings DeviceLink::portSettings() const
{
    QMutexLocker lock(&mutex_);
    return settings_;
}

void DeviceLink::setDecoderContext(const DecoderContext &context)
{
    QMutexLocker lock(&mutex_);
    context_ = context;
}

DecoderContext DeviceLink::decoderContext() const
{
    QMutexLocker lock(&mutex_);
    return context_;
}

QString DeviceLink::lastCommand() const
{
    QMutexLocker lock(&mutex_);
    return lastCommand_;
}

bool DeviceLink::OpenDevicePort()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return false;
    if (isOpen()) return true;
    if (onIo([this] { return worker_->open(); })) runtime::DelayMs(200);
    return isOpen();
}

bool DeviceLink::CloseDevicePort()
{
    if (onIo([this] { return worker_->close(); })) runtime::DelayMs(200);
    return !isOpen();
}

DeviceLink::SendResult DeviceLink::write(const QByteArray &bytes, bool rampStep)
{
    int error = 0;
    {
        QMutexLocker lock(&writeMutex_);
        if (fd_ < 0) return SendResult::Dropped;
        if (rampStep && stopped_) return SendResult::Dropped;
        if (bytes == "O;")
            stopped_ = false;
        else if (bytes == "X;" || bytes == "B0;")
            stopped_ = true;
        // Written by the calling thread itself, under the lock, on the port's descriptor (the
        // port never writes on its own): no hop to another thread, and the characters of one
        // command stay together. A full output queue (handshake held) is waited for, bounded.
        QDeadlineTimer deadline(WriteTimeoutMs);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) {
                error = errno;
                break;
            }
            if (deadline.hasExpired()) {
                error = ETIMEDOUT;
                break;
            }
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 100)));
        }
    }
    if (error != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(error));
        if (QThread::currentThread() == &io_)
            worker_->writeFailed(why);
        else
            postToIo([this, why] { worker_->writeFailed(why); });
        return SendResult::WriteFailed;
    }
    emit transmitted();
    return SendResult::Sent;
}

DeviceLink::SendResult DeviceLink::SendCommand(const QString &text)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) {
        if (!IsStopCommand(text)) return SendResult::Dropped;
        return write(FrameDeviceCommand(text));
    }
    return send(text, false);
}

DeviceLink::SendResult DeviceLink::send(const QString &text, bool rampStep)
{
    const QString command = text + u';';
    if (!OpenDevicePort()) return SendResult::Dropped;
    traffic_.LogTraffic(QStringLiteral(" -> ") + runtime::EscapeControlChars(command));
    {
        QMutexLocker lock(&mutex_);
        lastCommand_ = command;
    }
    const quint64 readsBefore = readCount_.load(std::memory_order_acquire);
    // Counted before the write: the answer may be read before write() returns.
    const bool stateCommand = text == u"O" || text == u"X" || text == u"B0";
    if (stateCommand) stateAnswersDue_.fetch_add(1, std::memory_order_acq_rel);
    const SendResult result = write(FrameDeviceCommand(text), rampStep);
    if (stateCommand && result != SendResult::Sent) stateAnswerTaken();
    if (rampStep && result == SendResult::Dropped)
        traffic_.LogTraffic(QStringLiteral(" ramp step after a stop not sent"));
    // After the write: the command is on the wire before anything else is done for it.
    if (result == SendResult::Sent) {
        if (QThread::currentThread() == &io_)
            worker_->watchAnswer(readsBefore);
        else
            postToIo([this, readsBefore] { worker_->watchAnswer(readsBefore); });
    }
    return result;
}

DeviceLink::SendResult DeviceLink::SendRampStep(const QString &text)
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return SendResult::Dropped;
    return send(text, true);
}

void DeviceLink::stateAnswerTaken()
{
    // Never below zero: a report the unit sends of its own (a series' end) owes nothing.
    int due = stateAnswersDue_.load(std::memory_order_acquire);
    while (due > 0 &&
           !stateAnswersDue_.compare_exchange_weak(due, due - 1, std::memory_order_acq_rel))
        ;
}

void DeviceLink::queueAnswer(const DeviceAnswer &answer)
{
    bool post = false;
    {
        QMutexLocker lock(&mutex_);
        answers_.push_back(answer);
        post = !std::exchange(dispatchPosted_, true);
    }
    // By name: the answers lie in answers_ under mutex_ (see postToIo).
    if (post) QMetaObject::invokeMethod(this, "dispatchAnswers", Qt::QueuedConnection);
}

void DeviceLink::dispatchAnswers()
{
    {
        QMutexLocker lock(&mutex_);
        dispatchPosted_ = false;
    }
    // A message shown for one answer lets the UI process events; an answer arriving meanwhile
    // is taken by this loop, not handled inside the running one.
    if (dispatching_) return;
    dispatching_ = true;
    for (;;) {
        DeviceAnswer answer;
        {
            QMutexLocker lock(&mutex_);
            if (answers_.empty()) break;
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
        if (!runtime::ProgramEnding.load(std::memory_order_acquire)) emit answerDecoded(answer);
    }
    dispatching_ = false;
}

} // namespace links

#include "devicelink.moc"
