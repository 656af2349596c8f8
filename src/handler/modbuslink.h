#pragma once
// The link to the handler's I/O module: Modbus TCP through libmodbus on a thread of its own. It
// reads the inputs (discrete inputs from 0) every cycle and writes the outputs (coils from 0)
// when they change, and once a second besides.
//
// Fail-safe: the interlock counts as closed only while the module answers correctly and its
// input reads closed. A module that cannot be reached, answers with an exception or wrongly, or
// stays silent past the timeout counts as an open interlock. When the interlock opens while a
// series runs (or is being started), this thread stops the unit itself at once, through the
// given stop (the limit stop's fast path), never waiting for the UI thread.
#include "handler/handlersettings.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace handler
{

enum class ModuleFault { None, Unreachable, Exception, WrongAnswer, Silent };

class ModbusLink : public QObject
{
    Q_OBJECT
public:
    // `stopUnit` is called from the link's thread.
    ModbusLink(const HandlerSettings &settings, std::function<void()> stopUnit,
               QObject *parent = nullptr);
    ~ModbusLink() override;

    void start();
    void stop();

    // Any thread.
    bool interlockClosed() const { return closed_.load(std::memory_order_acquire); }
    bool startInput() const { return start_.load(std::memory_order_acquire); }
    void setOutputs(production::OutputBits bits);
    // A series runs or is being started: an opening interlock stops the unit.
    void setArmed(bool armed) { armed_.store(armed, std::memory_order_release); }
    // `isMeasuring` tells whether the unit measures (read on the link's thread).
    void setMeasuring(std::function<bool()> isMeasuring) { measuring_ = std::move(isMeasuring); }
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }
    // The last read's round trip in ns.
    std::int64_t lastRoundTripNs() const { return roundTripNs_.load(std::memory_order_acquire); }
    // "host:port" as the messages name the module.
    QString where() const;

    // "nicht erreichbar", … (German): what a fault is called in the messages.
    static QString FaultText(ModuleFault f);

signals:
    // The inputs read differ from the last ones (or the link's state changed them): as read,
    // so a short START is seen even when the receiver comes to it later.
    void inputsChanged(bool interlockClosed, bool start);
    // The module's fault changed (ModuleFault as int; the detail from libmodbus).
    void faultChanged(int fault, const QString &detail);
    // The unit was stopped from the link's thread because the interlock opened.
    void interlockStopped();

private:
    void run();
    void wait(std::int64_t untilNs);
    void fail(ModuleFault f, const QString &detail);
    void inputs(bool closed, bool start);

    HandlerSettings s_;
    std::function<void()> stopUnit_;
    std::function<bool()> measuring_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> start_{false};
    std::atomic<bool> armed_{false};
    std::atomic<production::OutputBits> outputs_{0};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::int64_t> roundTripNs_{0};
    ModuleFault fault_ = ModuleFault::None; // the link's thread only
    std::int64_t lastStopNs_ = 0;           // the link's thread only
};

} // namespace handler
