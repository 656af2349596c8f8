#pragma once
// The serial line to the test unit: the one way to send it a command, and the receive path that
// decodes its answers.
//
// The port lives on an I/O thread of its own with its own event loop. A command is written by the
// calling thread itself on the port's descriptor under a lock, so a command from any thread (the
// acquisition thread's stop after a limit violation above all) reaches the line at once, whatever
// the UI thread is doing, and the characters of one command stay together. Answers are framed
// and decoded on the I/O thread: `Beimmessen` (this link is its only writer)
// and the reply "X" to an error report do not wait for the UI thread either. What the main
// window has to do with an answer arrives on the UI thread as answerDecoded, one call per decoded
// line with an effect, never nested inside another call of it.
//
// A read or resource error (the line pulled, the simulator gone) closes the port at once; the
// next command opens it again.
//
// What keeps the line from working is reported as portFault, once per cause: an opening that
// fails (a new reason after an earlier one, or after the port was open meanwhile), a port lost
// whose device file is gone, and a unit that sends nothing within AnswerTimeoutMs of a command
// (Silent; unitAnswering when it speaks again). Nothing is resent or retried for it.
#include "links/deviceanswer.h"
#include "links/portfault.h"
#include "links/portsettings.h"
#include "links/trafficlog.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace links
{

class DevicePortWorker;

class DeviceLink : public QObject
{
    Q_OBJECT
public:
    enum class SendResult {
        Sent,       // handed to the port, which writes it at once
        Dropped,    // port not open (or program ending): nothing written, no trace
        WriteFailed // the port refused the characters; it has been closed
    };

    // Created on the UI thread; the port stays closed.
    // Longest wait for a full output queue (handshake held back) before a write fails.
    static constexpr int WriteTimeoutMs = 1000;
    // A unit that has not sent a character this long after a command is taken as silent.
    static constexpr int AnswerTimeoutMs = 3000;

    explicit DeviceLink(const PortSettings &settings = PortSettings(), QObject *parent = nullptr);
    ~DeviceLink() override;

    // Used at the next opening.
    void setPortSettings(const PortSettings &settings);
    PortSettings portSettings() const;
    // Tray hint and error texts for the decoder; any thread.
    void setDecoderContext(const DecoderContext &context);
    DecoderContext decoderContext() const;

    // Any thread. Open: false while ProgramEnding is set; after an opening that succeeded,
    // waits 200 ms. Close: after closing an open port, waits 200 ms.
    bool OpenDevicePort();
    bool CloseDevicePort();
    bool isOpen() const { return open_.load(std::memory_order_acquire); }

    // Any thread. Sends text followed by ";", opening the port first if it is closed. While
    // ProgramEnding is set only "X", "S0" and "B0" pass (the shutdown's commands), without a
    // traffic line and only through a port that is open.
    SendResult SendCommand(const QString &text);
    // Any thread: an autostart ramp step ("S" n) as SendCommand, but not once "X" or "B0" has
    // reached the wire since the last "O" — a step decided just before another thread's stop
    // would raise the setpoint again after the stop's "S0". Decided under the write lock.
    SendResult SendRampStep(const QString &text);
    QString lastCommand() const;

    TrafficLog &traffic() { return traffic_; }

    // Told on the I/O thread after every opening of the port (its descriptor) and before every
    // closing (-1), also after a loss; the guard keeps a duplicate of the open port this way.
    void setPortWatcher(std::function<void(int fd)> watcher);

    // Port losses since creation (each closed the port on its first error).
    int portLossCount() const { return lossCount_.load(std::memory_order_acquire); }

    // Any thread: the state reports ("Z…") the unit still owes for the "O", "X" and "B0" sent
    // through this link. The unit answers each in order, so with none owed and Beimmessen
    // false no late "Z1" can follow: the unit has stopped. Cleared when the port closes.
    int stateAnswersDue() const { return stateAnswersDue_.load(std::memory_order_acquire); }
    // Any thread: the state reports read so far; each reaches answerDecoded after this count.
    quint64 stateReports() const { return stateReports_.load(std::memory_order_acquire); }

signals:
    // UI thread. Apply the values, RefreshParameterDisplay once if refreshDisplay, set the tray
    // hint; MsgError/MsgHide only while the program is the active application.
    void answerDecoded(const links::DeviceAnswer &answer);
    // Emitted on the I/O thread or the sending thread; connect with a receiver on the UI thread
    // (queued).
    void transmitted();
    void received();
    void portOpenChanged(bool open);
    // Emitted on the I/O thread (connect queued to the UI thread).
    void portFault(const links::PortFault &fault);
    void unitAnswering();

private:
    friend class DevicePortWorker;

    template <typename F> auto onIo(F &&f);
    void postToIo(std::function<void()> job);
    SendResult send(const QString &text, bool rampStep);
    SendResult write(const QByteArray &bytes, bool rampStep = false);
    void queueAnswer(const DeviceAnswer &answer);
    Q_INVOKABLE void dispatchAnswers();

    TrafficLog traffic_;
    QThread io_;
    DevicePortWorker *worker_ = nullptr; // lives on io_

    mutable QMutex mutex_; // guards the fields below
    PortSettings settings_;
    DecoderContext context_;
    QString lastCommand_;
    std::deque<DeviceAnswer> answers_;
    bool dispatchPosted_ = false;

    std::mutex ioJobsMutex_; // guards ioJobs_: what other threads hand to the I/O thread
    std::deque<std::function<void()>> ioJobs_;

    bool dispatching_ = false;             // UI thread only
    std::function<void(int)> portWatcher_; // I/O thread only
    QMutex writeMutex_;                    // guards fd_ and every write on it
    int fd_ = -1;                          // the open port's descriptor, -1 while closed
    bool stopped_ = false; // under writeMutex_: "X" or "B0" written since the last "O"
    std::atomic<bool> open_{false};
    std::atomic<int> lossCount_{0};
    std::atomic<quint64> readCount_{0}; // receptions since creation (I/O thread writes)
    std::atomic<int> stateAnswersDue_{0};
    std::atomic<quint64> stateReports_{0};
    void stateAnswerTaken();
};

} // namespace links
