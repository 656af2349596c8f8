#include "links/panellink.h"

#include "links/serialsetup.h"
#include "runtime/codec1252.h"
#include "runtime/environment.h"

namespace links
{

PanelLink::PanelLink(const PortSettings &settings, QObject *parent)
    : QObject(parent), settings_(settings), port_(this), reopenTimer_(this)
{
    reopenTimer_.setInterval(ReopenIntervalMs);
    connect(&reopenTimer_, &QTimer::timeout, this, &PanelLink::tryReopen);
    connect(&port_, &QSerialPort::readyRead, this, &PanelLink::readArrived);
    connect(&port_, &QSerialPort::errorOccurred, this, &PanelLink::errorOccurred);
}

PanelLink::~PanelLink()
{
    reopenTimer_.stop();
    port_.close();
}

bool PanelLink::OpenPanelPort()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return false;
    if (port_.isOpen()) return true;
    QString why;
    PortFault fault;
    if (OpenSerialPort(port_, settings_, &why, &fault)) {
        faultNoted_.reset();
        framer_.clear();
        emit portOpenChanged(true);
        runtime::DelayMs(200);
    } else {
        emit note(QStringLiteral("Port ") + why);
        noteFault(fault);
    }
    return port_.isOpen();
}

bool PanelLink::ClosePanelPort()
{
    reopenTimer_.stop();
    if (port_.isOpen()) {
        port_.close();
        port_.clearError();
        emit portOpenChanged(false);
        runtime::DelayMs(200);
    }
    return !port_.isOpen();
}

void PanelLink::errorOccurred(QSerialPort::SerialPortError e)
{
    // A pty whose other side went away reports ReadError tens of thousands of times per second
    // while it stays open: close on the first one and look for the panel again by timer.
    if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError &&
        e != QSerialPort::WriteError)
        return;
    if (!port_.isOpen()) return;
    const QString why = port_.errorString();
    ++lossCount_;
    port_.close();
    port_.clearError();
    framer_.clear();
    emit portOpenChanged(false);
    emit note(QStringLiteral("Port closed after error: ") + why);
    // Pulled (the device file went with it): said now, not when the panel is back.
    PortFault fault;
    if (PortDeviceMissing(settings_.port, &fault)) noteFault(fault);
    reopenTimer_.start();
}

void PanelLink::noteFault(const PortFault &fault)
{
    if (faultNoted_ == fault) return;
    faultNoted_ = fault;
    emit portFault(fault);
}

void PanelLink::tryReopen()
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

void PanelLink::noteDroppedLines()
{
    for (int n = framer_.takeDroppedLines(); n > 0; --n)
        emit note(QStringLiteral("line longer than %1 characters dropped")
                      .arg(LineFramer::MaxLineLength));
}

void PanelLink::readArrived()
{
    if (runtime::ProgramEnding.load(std::memory_order_acquire)) return;
    if (handling_) return; // the running loop below takes these characters
    handling_ = true;
    while (port_.isOpen()) {
        const QByteArray data = port_.readAll();
        if (data.isEmpty()) break;
        emit received();
        framer_.append(data);
        while (const auto line = framer_.takeLine()) {
            noteDroppedLines();
            const QString text = runtime::fromCp1252(*line);
            emit lineReceived(text);
            if (runtime::ProgramEnding.load(std::memory_order_acquire)) continue;
            if (const auto message = ParsePanelLine(text)) emit panelMessage(*message);
        }
        noteDroppedLines();
    }
    handling_ = false;
}

} // namespace links
