#pragma once
// Why a station's serial line cannot be used, in the terms the operator acts on: the device file
// is missing (cable, adapter, wrong name), the operator may not open it (a group to join),
// another program holds it, the system refused it for another reason, or (test unit only) the
// port is open and nothing answers.
#include <QMetaType>
#include <QSerialPort>
#include <QString>

namespace links
{

struct PortFault {
    enum class Kind { Missing, NotPermitted, InUse, Refused, Silent };
    Kind kind = Kind::Refused;
    QString port;   // as the INI names it
    QString device; // the device file behind it
    QString group;  // NotPermitted: the group whose members may open it
    QString detail; // Refused: the system's reason
    bool operator==(const PortFault &) const = default;
};

// An opening of the INI port `iniPort` failed with `error` (text `errorText`): what is wrong.
// Looks at the device file itself: whether it exists and whether this user may read and write
// it; the group named is the file's own when its group may read and write it, else "dialout".
PortFault ClassifyOpenFailure(const QString &iniPort, QSerialPort::SerialPortError error,
                              const QString &errorText);

// After a port was lost: Missing when its device file is gone (pulled), else nothing to say.
bool PortDeviceMissing(const QString &iniPort, PortFault *fault);

} // namespace links

Q_DECLARE_METATYPE(links::PortFault)
