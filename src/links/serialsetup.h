#pragma once
// Applies a settings record to a QSerialPort and holds the DTR and RTS lines inactive.
#include "links/portfault.h"
#include "links/portsettings.h"

#include <QString>

class QSerialPort;

namespace links
{

// Before open: name, rate, framing and handshake. FlowControl Custom leaves the port's own
// setting untouched.
void ApplyPortSettings(QSerialPort &port, const PortSettings &settings);

// After open: DTR and RTS inactive where the port allows it. A pseudo-terminal refuses both and
// RTS is the handshake's own line with hardware flow control; such refusals are harmless and
// leave no error on the port.
void HoldLinesInactive(QSerialPort &port);

// Opens read-write with the settings; false (and the port closed) when that fails, with the
// INI name, the device tried and the reason in `why` and what is wrong in `fault` when given.
bool OpenSerialPort(QSerialPort &port, const PortSettings &settings, QString *why = nullptr,
                    PortFault *fault = nullptr);

} // namespace links
