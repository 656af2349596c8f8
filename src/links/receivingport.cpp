#include "links/receivingport.h"

#include "links/serialsetup.h"
#include "runtime/environment.h"

namespace links
{

ReceivingPort::ReceivingPort(const PortSettings &settings, QObject *parent)
    : QObject(parent), settings_(settings), port_(this), reopenTimer_(this)
{
    reopenTimer_.setInterval(ReopenIntervalMs);
    connect(&reopenTimer_, &QTimer::timeout, this, &ReceivingPort::tryReopen);
    connect(&port_, &QSerialPort::readyRead, this, [this] { readArrived(); });
    connect(&port_, &QSerialPort::errorOccurred, this, &ReceivingPort::errorOccurred);
}

ReceivingPort::~ReceivingPort()
{
    // The derived line is gone by now: nothing the closing port reports may reach it.
    disconnect(&port_, nullptr, this, nullptr);
    reopenTimer_.stop();
    port_.close();
}

bool ReceivingPort::openPort()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return false;
    if (port_.isOpen()) return true;
    QString why;
    PortFault fault;
    if (OpenSerialPort(port_, settings_, &why, &fault)) {
        faultNoted_.reset();
        clearFraming();
        emit portOpenChanged(true);
        return true;
    }
    emit note(QStringLiteral("Port ") + why);
    noteFault(fault);
    return false;
}

bool ReceivingPort::closePort()
{
    reopenTimer_.stop();
    if (!port_.isOpen()) return false;
    port_.close();
    port_.clearError();
    emit portOpenChanged(false);
    return true;
}

void ReceivingPort::errorOccurred(QSerialPort::SerialPortError e)
{
    // A pty whose other side went away reports ReadError tens of thousands of times per second
    // while it stays open: close on the first one and look for the line again by timer.
    if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError &&
        e != QSerialPort::WriteError)
        return;
    if (!port_.isOpen()) return;
    const QString why = port_.errorString();
    ++lossCount_;
    port_.close();
    port_.clearError();
    clearFraming();
    emit portOpenChanged(false);
    emit note(QStringLiteral("Port closed after error: ") + why);
    // Pulled (the device file went with it): said now, not when the line is back.
    PortFault fault;
    if (PortDeviceMissing(settings_.port, &fault)) noteFault(fault);
    reopenTimer_.start();
}

void ReceivingPort::noteFault(const PortFault &fault)
{
    if (faultNoted_ == fault) return;
    faultNoted_ = fault;
    emit portFault(fault);
}

void ReceivingPort::tryReopen()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) {
        reopenTimer_.stop();
        return;
    }
    PortFault fault;
    if (!OpenSerialPort(port_, settings_, nullptr, &fault)) {
        noteFault(fault);
        return;
    }
    faultNoted_.reset();
    reopenTimer_.stop();
    clearFraming();
    emit portOpenChanged(true);
    emit note(QStringLiteral("Port open again"));
}

} // namespace links
