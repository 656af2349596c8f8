// The recovery of a killed session's archive at the start: its outcome is said in the message
// window, and showing a message lets the event loop run. In the program the start message is
// often still waiting then, and its run loop comes back only when the program ends; whatever the
// recovery had not settled before its message stayed unsettled for the whole session (every start
// refused with "Archiv wird noch geschrieben").
#include "app/stationarchive.h"
#include "archive/spillfile.h"
#include "runtime/environment.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace
{

constexpr auto RunLoopEvent = QEvent::Type(QEvent::User + 41);

// Stands for the program's run loop: entered from wherever the event is dispatched, it runs the
// events itself and notes whether a start would be let through meanwhile. `onEntry` lets the
// other program's spill file go.
class RunLoop : public QObject
{
public:
    app::StationArchive *archive = nullptr;
    std::function<void()> onEntry;
    bool entered = false;
    bool startFree = false;

    bool event(QEvent *e) override
    {
        if (e->type() != RunLoopEvent) return QObject::event(e);
        entered = true;
        if (onEntry) onEntry();
        const QDeadlineTimer deadline(5000);
        while (archive->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        startFree = !archive->busy();
        return true;
    }
};

// Posts the run loop's event when the first window shows (the message window, the busy window):
// its dispatch comes inside that window's own event processing, as the program's start message
// does.
class AtMessage : public QObject
{
public:
    RunLoop *loop = nullptr;
    bool posted = false;

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && !posted && o->isWidgetType() &&
            static_cast<QWidget *>(o)->isWindow()) {
            posted = true;
            QCoreApplication::postEvent(loop, new QEvent(RunLoopEvent));
        }
        return false;
    }
};

} // namespace

class TstStationArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

    QString data() const { return tmp.filePath(QStringLiteral("Daten")); }

private slots:
    void initTestCase()
    {
        const QString base = tmp.path() + QStringLiteral("/station/VRT");
        QDir().mkpath(base + QStringLiteral("/Config"));
        runtime::SetMessageBoxHook(
            [](const QString &, const QString &, const QStringList &) { return 1; });
        runtime::StartupOptions o;
        o.workingDir = base;
        o.programFilePath = tmp.path() + QStringLiteral("/bin/vrtarchive");
        o.arguments << QStringLiteral("TEST");
        QVERIFY(runtime::Startup(o));
        QVERIFY(QDir().mkpath(data()));
        runtime::env().Datapath = data();
    }

    void cleanupTestCase() { runtime::Shutdown(); }

    // A spill file no writer of ours left (kept aside, said as not recovered), found at once or
    // after another program has let it go: a start is allowed again once the recovery is over,
    // also when a window it showed has let the run loop in.
    void startAllowedAfterTheRecovery_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("file free") << false;
        QTest::newRow("file held by another program") << true;
    }
    void startAllowedAfterTheRecovery()
    {
        QFETCH(bool, held);
        const QString path = data() + u'/' + QLatin1String(archive::SpillFileName);
        QFile spill(path);
        QVERIFY(spill.open(QIODevice::WriteOnly));
        QVERIFY(spill.write("kein Archiv") > 0);
        spill.close();
        int lock = -1;
        if (held) {
            lock = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(lock >= 0);
            QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }

        RunLoop loop;
        loop.onEntry = [&lock] {
            if (lock >= 0) ::close(lock);
            lock = -1;
        };
        AtMessage watch;
        watch.loop = &loop;
        qApp->installEventFilter(&watch);
        app::StationArchive archive(nullptr, nullptr);
        loop.archive = &archive;
        QVERIFY(archive.busy());

        QTRY_VERIFY_WITH_TIMEOUT(loop.entered, 15000);
        qApp->removeEventFilter(&watch);
        if (lock >= 0) ::close(lock);
        QVERIFY2(loop.startFree, "a start is still refused after the recovery, in the run loop");
        QVERIFY(!archive.busy());
    }
};

QTEST_MAIN(TstStationArchive)
#include "tst_stationarchive.moc"
