// The acquisition thread of a normal user at ScanPriority 6. A member of the station's group
// vrt900-rt gets SCHED_RR through RealtimeKit and keeps it through a series with the busy-wait
// setting: the thread never spins under it (the kernel kills a process whose real-time thread
// runs 200 ms without sleeping, the limit RealtimeKit asks for). A user outside the group is
// refused and the thread runs on without a real-time policy. The test runs itself as that user
// (setpriv, so it needs root, as CI runs it); the child runs the station against the simulator.
#include "core/sharedstate.h"
#include "scope/acquisition.h"
#include "scope/hs3thread.h"
#include "stationfixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

using scopetest::Station;
using scopetest::StationOptions;

namespace
{
const char ChildVariable[] = "VRT_RT_CHILD";
const char GroupName[] = "vrt900-rt";
constexpr int SeriesRecords = 60; // 0.6 s at one record per half-wave: three times the limit

// Lets the UI thread run until `cond` holds or `ms` have passed.
template <typename Cond> bool waitUntil(Cond cond, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool inGroup(const char *name)
{
    const group *g = getgrnam(name);
    if (!g) return false;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == g->gr_gid) return true;
    return false;
}

// Prints "key=value" lines: who ran, what the thread got, how many records it processed.
int childMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    Station st;
    StationOptions o;
    o.scanPriority = 6;
    o.sleepOrWait = 1; // busy waits, were the thread not real-time
    const QString error = st.start(o);
    if (!error.isEmpty()) {
        std::printf("error=%s\n", qPrintable(error));
        return 1;
    }
    st.setRanges(3, 3);
    st.send(QStringLiteral("BR1"));
    st.send(QStringLiteral("RR0")); // a pulse every half-wave
    st.send(QStringLiteral("S500"));
    core::VoltageLimitValue.store(1e9);
    core::CurrentLimitValue.store(1e9);
    st.startThread();
    using S = scope::THS3Thread::Scheduling;
    const scope::THS3Thread *t = scope::Acquisition::thread();
    const bool settled =
        t &&
        waitUntil([t] { return t->scheduling() != S::Starting && t->scheduling() != S::Asking; },
                  20000);
    const pid_t tid = t ? t->kernelThreadId() : 0;
    sched_param p{};
    // RealtimeKit's grant carries SCHED_RESET_ON_FORK, which the kernel reports with the policy.
    const int policy = tid ? sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK : -1;
    if (tid) sched_getparam(tid, &p);
    st.seriesStart(false);
    waitUntil([&st] { return st.publications() >= SeriesRecords; }, 30000);
    // Still the same policy after the series.
    const int policyAfter = tid ? sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK : -1;
    std::printf("uid=%u\ningroup=%d\nsettled=%d\nscheduling=%d\npolicy=%d\npriority=%d\n"
                "records=%d\npolicyafter=%d\n",
                unsigned(getuid()), int(inGroup(GroupName)), int(settled),
                int(t ? t->scheduling() : S::Starting), policy, p.sched_priority, st.publications(),
                policyAfter);
    std::fflush(stdout);
    st.send(QStringLiteral("X"));
    return st.endThread() ? 0 : 2;
}
} // namespace

class TstRealtimeUser : public QObject
{
    Q_OBJECT

private slots:
    void realtimeKitForTheGroup_data()
    {
        QTest::addColumn<QString>("userVariable");
        QTest::addColumn<bool>("member");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("scheduling");
        QTest::newRow("operator in vrt900-rt: SCHED_RR at RealtimeKit's maximum")
            << QStringLiteral("VRT_RT_OPERATOR") << true << int(SCHED_RR) << 20
            << int(scope::THS3Thread::Scheduling::RealtimeKit);
        QTest::newRow("user outside the group: refused, no real-time policy")
            << QStringLiteral("VRT_RT_OUTSIDER") << false << int(SCHED_OTHER) << 0
            << int(scope::THS3Thread::Scheduling::Normal);
    }
    void realtimeKitForTheGroup()
    {
        QFETCH(QString, userVariable);
        QFETCH(bool, member);
        QFETCH(int, policy);
        QFETCH(int, priority);
        QFETCH(int, scheduling);
        if (!QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")))
            QSKIP("no system bus (/run/dbus/system_bus_socket): scripts/test starts it, polkitd "
                  "and rtkit");
        if (geteuid() != 0)
            QSKIP("the child runs as another user (setpriv): run as root, as scripts/test does");
        const QString user = qEnvironmentVariable(userVariable.toLatin1().constData());
        if (user.isEmpty())
            QSKIP(qPrintable(userVariable +
                             QStringLiteral(" names no user (scripts/test sets "
                                            "up vrt900-operator and vrt900-outsider)")));
        const passwd *pw = getpwnam(user.toLocal8Bit().constData());
        QVERIFY2(pw, qPrintable(user));
        const uid_t uid = pw->pw_uid;

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(ChildVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(pw->pw_dir));
        env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user,
                     QStringLiteral("--init-groups"), QStringLiteral("--"),
                     QCoreApplication::applicationFilePath()});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QVERIFY(child.waitForFinished(90000));
        QMap<QString, QString> got;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (const int eq = line.indexOf('='); eq > 0)
                got.insert(QString::fromLatin1(line.left(eq)),
                           QString::fromLocal8Bit(line.mid(eq + 1)));
        QVERIFY2(!got.contains(QStringLiteral("error")),
                 qPrintable(got.value(QStringLiteral("error"))));
        // The child ran as that user, in the group or not, and ran a series that lasted three
        // times the run-time limit, with the busy-wait setting.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(got.value(QStringLiteral("uid")).toUInt(), unsigned(uid));
        QCOMPARE(got.value(QStringLiteral("ingroup")).toInt(), int(member));
        QCOMPARE(got.value(QStringLiteral("settled")).toInt(), 1);
        QCOMPARE_GE(got.value(QStringLiteral("records")).toInt(), SeriesRecords);

        QCOMPARE(got.value(QStringLiteral("scheduling")).toInt(), scheduling);
        QCOMPARE(got.value(QStringLiteral("policy")).toInt(), policy);
        QCOMPARE(got.value(QStringLiteral("priority")).toInt(), priority);
        QCOMPARE(got.value(QStringLiteral("policyafter")).toInt(), policy);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildVariable)) return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TstRealtimeUser test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realtimeuser.moc"
