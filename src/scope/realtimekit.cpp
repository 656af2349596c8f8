/*
 * Asks the RealtimeKit service on the system D-Bus to give one thread real-time scheduling. It
 * reads the service's run-time cap and maximum priority, falling back to fixed defaults. It lowers
 * the process's RLIMIT_RTTIME to that cap, which the service requires, and only then calls
 * MakeThreadRealtimeWithPID. The returned grant carries the run-time limit in force and, only
 * after a successful reply, the priority.
 */
#include "scope/realtimekit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace scope
{
namespace
{

const QString Service = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString Path = QStringLiteral("/org/freedesktop/RealtimeKit1");
// The service's own defaults, used when it does not tell.
constexpr long long DefaultRunTimeUs = 200000;
constexpr int DefaultPriority = 20;

// A property of the service, or an invalid QVariant.
QVariant property(QDBusConnection &bus, const QString &name, int timeoutMs)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << Service << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    // An error reply, a timeout or an empty reply gives an invalid QVariant, and converting that
    // sets ok to false.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Lowers RLIMIT_RTTIME (soft and hard) to `us` where it is higher; returns the hard limit
// now in force, or -1.
long long limitRunTime(long long us)
{
    rlimit now{};
    if (getrlimit(RLIMIT_RTTIME, &now) != 0) return -1;
    const rlim_t wanted = rlim_t(us);
    // The limit is only ever lowered. With an infinite hard limit and a cap of 200000, soft
    // becomes min(current, 200000) and hard becomes 200000; a hard limit already at 100000 is left
    // alone and 100000 is returned.
    if (now.rlim_max == RLIM_INFINITY || now.rlim_max > wanted) {
        rlimit lower{std::min(now.rlim_cur, wanted), wanted};
        if (setrlimit(RLIMIT_RTTIME, &lower) != 0) return -1;
        return us;
    }
    return (long long)now.rlim_max;
}

} // namespace

RealtimeKitGrant RequestRealtimeKit(pid_t tid, int timeoutMs)
{
    RealtimeKitGrant grant;
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus the default-constructed grant comes back unchanged.
    if (!bus.isConnected()) return grant;

    bool ok = false;
    long long maxRunTime =
        property(bus, QStringLiteral("RTTimeUSecMax"), timeoutMs).toLongLong(&ok);
    if (!ok || maxRunTime <= 0) maxRunTime = DefaultRunTimeUs;
    int priority = property(bus, QStringLiteral("MaxRealtimePriority"), timeoutMs).toInt(&ok);
    if (!ok || priority <= 0) priority = DefaultPriority;

    grant.runTimeLimitUs = limitRunTime(maxRunTime);
    // If no run-time limit is in force, the request is not sent at all.
    if (grant.runTimeLimitUs <= 0) return grant;

    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service,
                                                       QStringLiteral("MakeThreadRealtimeWithPID"));
    call << quint64(getpid()) << quint64(tid) << quint32(priority);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // A failed or timed-out call leaves the priority as it was constructed.
    if (reply.type() == QDBusMessage::ReplyMessage) grant.priority = priority;
    return grant;
}

} // namespace scope
