/*
 * Configures a QSerialPort from a settings record and opens it. OpenSerialPort first applies the
 * settings, because the port name must be set before open. It then opens read-write. On success it
 * calls HoldLinesInactive. On failure it fills the optional reason and fault, and clears the
 * port's error.
 */
#include "links/serialsetup.h"

#include "links/portname.h"

#include <QSerialPort>

namespace links
{

void ApplyPortSettings(QSerialPort &port, const PortSettings &s)
{
    // The INI name goes through StationPortName before it names the port; the failure text in
    // OpenSerialPort uses the same mapping.
    port.setPortName(StationPortName(s.port));
    port.setBaudRate(s.baudRate);
    switch (s.dataBits) {
    case 5:
        port.setDataBits(QSerialPort::Data5);
        break;
    case 6:
        port.setDataBits(QSerialPort::Data6);
        break;
    case 7:
        port.setDataBits(QSerialPort::Data7);
        break;
    // Any other count, such as 9 or 0, gives 8 data bits.
    default:
        port.setDataBits(QSerialPort::Data8);
        break;
    }
    switch (s.parity) {
    case PortSettings::Parity::None:
        port.setParity(QSerialPort::NoParity);
        break;
    case PortSettings::Parity::Odd:
        port.setParity(QSerialPort::OddParity);
        break;
    case PortSettings::Parity::Even:
        port.setParity(QSerialPort::EvenParity);
        break;
    case PortSettings::Parity::Mark:
        port.setParity(QSerialPort::MarkParity);
        break;
    case PortSettings::Parity::Space:
        port.setParity(QSerialPort::SpaceParity);
        break;
    }
    switch (s.stopBits) {
    case PortSettings::StopBits::One:
        port.setStopBits(QSerialPort::OneStop);
        break;
    case PortSettings::StopBits::OneAndHalf:
        port.setStopBits(QSerialPort::OneAndHalfStop);
        break;
    case PortSettings::StopBits::Two:
        port.setStopBits(QSerialPort::TwoStop);
        break;
    }
    switch (s.flowControl) {
    case PortSettings::FlowControl::None:
        port.setFlowControl(QSerialPort::NoFlowControl);
        break;
    case PortSettings::FlowControl::Hardware:
        port.setFlowControl(QSerialPort::HardwareControl);
        break;
    case PortSettings::FlowControl::Software:
        port.setFlowControl(QSerialPort::SoftwareControl);
        break;
    // Nothing is set, so the port keeps the flow control it already had.
    case PortSettings::FlowControl::Custom:
        break;
    }
}

void HoldLinesInactive(QSerialPort &port)
{
    // On a closed port nothing is changed.
    if (!port.isOpen()) return;
    port.setDataTerminalReady(false);
    if (port.flowControl() != QSerialPort::HardwareControl) port.setRequestToSend(false);
    // A refused line change may leave an error on the port; clearing it keeps that error from
    // looking like a fault of the freshly opened port.
    port.clearError();
}

bool OpenSerialPort(QSerialPort &port, const PortSettings &settings, QString *why, PortFault *fault)
{
    // An open port is left as it is: new settings take effect only after a close.
    if (port.isOpen()) return true;
    ApplyPortSettings(port, settings);
    if (!port.open(QIODevice::ReadWrite)) {
        // Read before the clearError below resets the port's error.
        if (fault) *fault = ClassifyOpenFailure(settings.port, port.error(), port.errorString());
        if (why) {
            // With INI name X and device path Y this gives "X (Y) cannot be opened: reason"; when
            // both are the same, only the path is shown.
            const QString device = PortDevicePath(StationPortName(settings.port));
            *why = (device == settings.port ? device : settings.port + " (" + device + ')') +
                   " cannot be opened: " + port.errorString();
        }
        port.clearError();
        return false;
    }
    HoldLinesInactive(port);
    return true;
}

} // namespace links
