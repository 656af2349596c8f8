#include "links/scannerlink.h"

#include "links/serialsetup.h"
#include "runtime/environment.h"

namespace links
{

ScannerLink::ScannerLink(const PortSettings &settings, QObject *parent)
    : QObject(parent), settings_(settings), port_(this), reopenTimer_(this)
{
    reopenTimer_.setInterval(ReopenIntervalMs);
    connect(&reopenTimer_, &QTimer::timeout, this, &ScannerLink::tryReopen);
    connect(&port_, &QSerialPort::readyRead, this, &ScannerLink::readArrived);
    connect(&port_, &QSerialPort::errorOccurred, this, &ScannerLink::errorOccurred);
}

ScannerLink::~ScannerLink()
{
    reopenTimer_.stop();
    port_.close();
}

bool ScannerLink::open()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return false;
    if (port_.isOpen()) return true;
    QString why;
    PortFault fault;
    if (OpenSerialPort(port_, settings_, &why, &fault)) {
        faultNoted_.reset();
        framer_.clear();
        emit portOpenChanged(true);
        return true;
    }
    emit note(QStringLiteral("Port ") + why);
    noteFault(fault);
    // A scanner plugged in later is taken when it comes.
    reopenTimer_.start();
    return false;
}

void ScannerLink::close()
{
    reopenTimer_.stop();
    if (!port_.isOpen()) return;
    port_.close();
    port_.clearError();
    emit portOpenChanged(false);
}

void ScannerLink::errorOccurred(QSerialPort::SerialPortError e)
{
    // A pty whose other side went away reports ReadError over and over while it stays open:
    // closed on the first one and looked for again by timer.
    if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError &&
        e != QSerialPort::WriteError)
        return;
    if (!port_.isOpen()) return;
    const QString why = port_.errorString();
    port_.close();
    port_.clearError();
    framer_.clear();
    emit portOpenChanged(false);
    emit note(QStringLiteral("Port closed after error: ") + why);
    PortFault fault;
    if (PortDeviceMissing(settings_.port, &fault)) noteFault(fault);
    reopenTimer_.start();
}

void ScannerLink::noteFault(const PortFault &fault)
{
    if (faultNoted_ == fault) return;
    faultNoted_ = fault;
    emit portFault(fault);
}

void ScannerLink::tryReopen()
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
    framer_.clear();
    emit portOpenChanged(true);
    emit note(QStringLiteral("Port open again"));
}

void ScannerLink::readArrived()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    queue_ += framer_.append(port_.readAll());
    // A scan's handling may show a message and process events: scans read meanwhile wait in the
    // queue for the running loop, so they are handed on in the order they were read.
    if (handling_) return;
    handling_ = true;
    while (!queue_.isEmpty() && !runtime::ProgramEnding.load(std::memory_order_acquire)) {
        const production::Scan s = queue_.takeFirst();
        if (s.refusal.isEmpty())
            emit scanned(s.id);
        else
            emit scanRefused(s.refusal);
    }
    handling_ = false;
}

} // namespace links
