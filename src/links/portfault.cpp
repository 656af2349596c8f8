/*
 * Decides why a station port cannot be used by checking the device file with stat and access
 * before trusting the QSerialPort error. faultFor fills in the INI name and the device path, which
 * comes through StationPortName and PortDevicePath, so "COM1" is reported with "/dev/ttyS0".
 * PortDeviceMissing repeats only the existence check after a loss.
 */
#include "links/portfault.h"

#include "links/portname.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace links
{
namespace
{

// Named when the file's own group cannot both read and write it.
const QString DefaultSerialGroup = QStringLiteral("dialout");

QString groupName(gid_t gid)
{
    // A gid without a group entry is shown as its number.
    if (const group *g = ::getgrgid(gid)) return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

PortFault faultFor(const QString &iniPort, PortFault::Kind kind)
{
    PortFault f;
    f.kind = kind;
    f.port = iniPort;
    f.device = PortDevicePath(StationPortName(iniPort));
    return f;
}

} // namespace

PortFault ClassifyOpenFailure(const QString &iniPort, QSerialPort::SerialPortError error,
                              const QString &errorText)
{
    PortFault f = faultFor(iniPort, PortFault::Kind::Refused);
    const QByteArray path = QFile::encodeName(f.device);
    struct stat st {
    };
    // Only ENOENT and ENOTDIR mean missing; any other stat error stays Refused with the system's
    // text.
    if (::stat(path.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            f.kind = PortFault::Kind::Missing;
        } else {
            f.detail = QString::fromLocal8Bit(std::strerror(errno));
        }
        return f;
    }
    // Only EACCES counts as not permitted; other access failures fall through to the serial port's
    // error.
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        f.kind = PortFault::Kind::NotPermitted;
        // Example: mode crw-rw---- with group g names g, while crw------- names the default group.
        const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        f.group = groupMayUse ? groupName(st.st_gid) : DefaultSerialGroup;
        return f;
    }
    // Allowed to open it, yet refused: the port's lock file or exclusive mode is held.
    if (error == QSerialPort::PermissionError) {
        f.kind = PortFault::Kind::InUse;
        return f;
    }
    if (error == QSerialPort::DeviceNotFoundError) {
        f.kind = PortFault::Kind::Missing;
        return f;
    }
    // Anything else is Refused with Qt's own text.
    f.detail = errorText;
    return f;
}

bool PortDeviceMissing(const QString &iniPort, PortFault *fault)
{
    PortFault f = faultFor(iniPort, PortFault::Kind::Missing);
    struct stat st {
    };
    // An existing file or a stat error other than missing gives false and leaves *fault untouched.
    if (::stat(QFile::encodeName(f.device).constData(), &st) == 0) return false;
    if (errno != ENOENT && errno != ENOTDIR) return false;
    if (fault) *fault = f;
    return true;
}

} // namespace links
