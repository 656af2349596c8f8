/*
 * Polls a Modbus TCP I/O module on a worker thread that start launches and stop joins; the
 * destructor calls stop. Each cycle connects if needed, retrying every RetryNs, then reads the
 * start and interlock inputs and hands them to inputs, which may stop the unit and emits changes.
 * Outputs are written when they change, on the first cycle after a connect, and at least every
 * RewriteNs. Any error drops the connection, counts the interlock as open, and reports a fault
 * only when it differs from the last one. Other threads only set outputs_ and quit_; mutex_ and
 * wake_ wake the worker early.
 */
#include "handler/modbuslink.h"

#include <modbus/modbus.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace handler
{

namespace
{

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t Ms = 1'000'000;
// A module that refuses the connection is asked again this often; the same fault is not said
// again.
constexpr std::int64_t RetryNs = 200 * Ms;
// The outputs are written again after this long even when unchanged (a module restarted meanwhile
// has lost them).
constexpr std::int64_t RewriteNs = 1000 * Ms;
// The stop is repeated this often while the unit measures with the interlock open.
constexpr std::int64_t StopRepeatNs = 200 * Ms;

// libmodbus codes above MODBUS_ENOBASE up to EMBXGTAR are the module's exception replies, and the
// next range up to EMBBADSLAVE covers malformed answers. A timeout counts as silence, and
// everything else, such as a refused connect, counts as unreachable.
ModuleFault classify(int error)
{
    if (error > MODBUS_ENOBASE && error <= EMBXGTAR) return ModuleFault::Exception;
    if (error == ETIMEDOUT) return ModuleFault::Silent;
    if (error > EMBXGTAR && error <= EMBBADSLAVE) return ModuleFault::WrongAnswer;
    return ModuleFault::Unreachable;
}

} // namespace

ModbusLink::ModbusLink(const HandlerSettings &settings, std::function<void()> stopUnit,
                       QObject *parent)
    : QObject(parent), s_(settings), stopUnit_(std::move(stopUnit))
{
}

ModbusLink::~ModbusLink()
{
    stop();
}

QString ModbusLink::where() const
{
    return s_.address + u':' + QString::number(s_.port);
}

QString ModbusLink::FaultText(ModuleFault f)
{
    switch (f) {
    case ModuleFault::Unreachable:
        return QStringLiteral("nicht erreichbar");
    case ModuleFault::Exception:
        return QStringLiteral("antwortet mit einer Ausnahme");
    case ModuleFault::WrongAnswer:
        return QStringLiteral("antwortet falsch");
    case ModuleFault::Silent:
        return QStringLiteral("antwortet nicht rechtzeitig");
    case ModuleFault::None:
        break;
    }
    return {};
}

void ModbusLink::start()
{
    // A running thread is left as it is. quit_ is cleared before the thread starts, so a previous
    // stop cannot end the new loop at once.
    if (thread_.joinable()) return;
    quit_.store(false, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
}

void ModbusLink::stop()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot check the predicate, miss the notify, and then
        // sleep through the whole cycle.
        quit_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    thread_.join();
}

void ModbusLink::setOutputs(production::OutputBits bits)
{
    // Only a changed value wakes the worker, whose wait ends once outputs_ differs from what it
    // last wrote.
    if (outputs_.exchange(bits, std::memory_order_acq_rel) == bits) return;
    wake_.notify_all(); // written now, not at the next cycle
}

void ModbusLink::wait(std::int64_t untilNs)
{
    std::unique_lock lock(mutex_);
    const auto until = Clock::time_point(std::chrono::nanoseconds(untilNs));
    wake_.wait_until(lock, until, [this] { return quit_.load(std::memory_order_acquire); });
}

void ModbusLink::inputs(bool closed, bool start)
{
    // The exchanges return the previous inputs, which tell an opening from an interlock that was
    // already open.
    const bool wasClosed = closed_.exchange(closed, std::memory_order_acq_rel);
    const bool wasStart = start_.exchange(start, std::memory_order_acq_rel);
    const bool measuring = measuring_ && measuring_();
    if (!closed && (armed_.load(std::memory_order_acquire) || measuring)) {
        // At the opening; and again while the unit still (or once more) measures with the
        // interlock open, at most every StopRepeatNs.
        const std::int64_t now = nowNs();
        // For example, with the interlock opening while armed, wasClosed stops the unit at once
        // and emits interlockStopped. If the unit keeps measuring with it open, the stop repeats
        // at most every 200 ms without that signal.
        if (wasClosed || (measuring && now - lastStopNs_ > StopRepeatNs)) {
            lastStopNs_ = now;
            if (stopUnit_) stopUnit_();
            if (wasClosed) emit interlockStopped();
        }
    }
    if (wasClosed != closed || wasStart != start) emit inputsChanged(closed, start);
}

void ModbusLink::fail(ModuleFault f, const QString &detail)
{
    // A failed module counts as an open interlock with no start, so an armed or measuring unit is
    // stopped.
    inputs(false, false);
    // A repeated retry with the same fault emits nothing new.
    if (f == fault_) return;
    fault_ = f;
    emit faultChanged(int(f), detail);
}

void ModbusLink::run()
{
    const QByteArray host = s_.address.toLatin1();
    const QByteArray service = QByteArray::number(s_.port);
    // Reads from bit 0 up to the higher of the two input lines. For example, start 0 and interlock
    // 1 give 2 bits.
    const int inputCount = std::max(s_.startInput, s_.interlockInput) + 1;
    int outputCount = 0;
    for (int o : s_.outputs)
        outputCount = std::max(outputCount, o + 1);
    std::vector<uint8_t> in(static_cast<size_t>(inputCount));
    std::vector<uint8_t> coils(static_cast<size_t>(std::max(outputCount, 1)));

    modbus_t *ctx = nullptr;
    std::int64_t nextConnect = 0, lastWrite = 0;
    production::OutputBits written = 0;
    bool writtenOnce = false;
    auto drop = [&ctx] {
        if (!ctx) return;
        modbus_close(ctx);
        modbus_free(ctx);
        ctx = nullptr;
    };
    while (!quit_.load(std::memory_order_acquire)) {
        const std::int64_t cycleStart = nowNs();
        if (!ctx) {
            if (cycleStart < nextConnect) {
                wait(nextConnect);
                continue;
            }
            // Set before the attempt, so a failed connect waits RetryNs before the next one.
            nextConnect = cycleStart + RetryNs;
            ctx = modbus_new_tcp_pi(host.constData(), service.constData());
            if (!ctx) {
                fail(ModuleFault::Unreachable, QString::fromLocal8Bit(modbus_strerror(errno)));
                continue;
            }
            const auto t = std::uint32_t(s_.timeoutMs);
            // timeoutMs is split into seconds and microseconds. For example, 100 gives 0 s and
            // 100000 µs, and 1500 gives 1 s and 500000 µs.
            modbus_set_response_timeout(ctx, t / 1000, (t % 1000) * 1000);
            modbus_set_slave(ctx, s_.unit);
            if (modbus_connect(ctx) == -1) {
                const int e = errno;
                drop();
                fail(ModuleFault::Unreachable, QString::fromLocal8Bit(modbus_strerror(e)));
                continue;
            }
            // A new connection may reach a restarted module, so the outputs are written in this
            // cycle.
            writtenOnce = false;
        }
        const std::int64_t t0 = nowNs();
        if (modbus_read_input_bits(ctx, 0, inputCount, in.data()) != inputCount) {
            const int e = errno;
            drop();
            fail(classify(e), QString::fromLocal8Bit(modbus_strerror(e)));
            continue;
        }
        // The time of the read request alone.
        roundTripNs_.store(nowNs() - t0, std::memory_order_release);
        inputs(in[size_t(s_.interlockInput)] != 0, in[size_t(s_.startInput)] != 0);

        const production::OutputBits want = outputs_.load(std::memory_order_acquire);
        // With nothing to write, `written` follows `want`, so the wait below is not ended by every
        // output change.
        if (outputCount == 0) written = want;
        if (outputCount > 0 && (!writtenOnce || want != written || t0 - lastWrite > RewriteNs)) {
            std::fill(coils.begin(), coils.end(), 0);
            for (int i = 0; i < production::HandlerOutputCount; ++i)
                if (s_.outputs[size_t(i)] != NotWired)
                    coils[size_t(s_.outputs[size_t(i)])] = (want >> i) & 1u;
            if (modbus_write_bits(ctx, 0, outputCount, coils.data()) != outputCount) {
                const int e = errno;
                drop();
                fail(classify(e), QString::fromLocal8Bit(modbus_strerror(e)));
                continue;
            }
            written = want;
            writtenOnce = true;
            lastWrite = t0;
        }
        if (fault_ != ModuleFault::None) {
            fault_ = ModuleFault::None;
            emit faultChanged(int(ModuleFault::None), QString());
        }
        cycles_.fetch_add(1, std::memory_order_acq_rel);
        // A new output wakes the wait early: written with the next read.
        std::unique_lock lock(mutex_);
        // The cycle is timed from cycleStart, so connecting and reading count into it. For
        // example, with cycleMs 5, the next read comes 5 ms after this cycle began unless quit or
        // a new output ends the wait first.
        wake_.wait_until(
            lock, Clock::time_point(std::chrono::nanoseconds(cycleStart + s_.cycleMs * Ms)), [&] {
                return quit_.load(std::memory_order_acquire) ||
                       outputs_.load(std::memory_order_acquire) != written;
            });
    }
    if (ctx && outputCount > 0) {
        // The handler sees the station gone: no line left on.
        std::fill(coils.begin(), coils.end(), 0);
        // Its result is ignored, since the connection is dropped in any case.
        modbus_write_bits(ctx, 0, outputCount, coils.data());
    }
    drop();
    // After the thread ends, the inputs read as an open interlock and no start.
    closed_.store(false, std::memory_order_release);
    start_.store(false, std::memory_order_release);
}

} // namespace handler
