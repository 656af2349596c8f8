// A program killed (SIGKILL) in the middle of a series: the spill file the writer thread kept
// appending to is recovered at the next start as an archive of every record written before
// the kill, each whole, in order. The test runs itself as the child: the real queue and the
// real writer thread, records of the longest length without pause, until it is killed.
#include "archive/archivewriter.h"
#include "archive/h5archive.h"
#include "archive/recovery.h"
#include "support_records.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace archivetest;

namespace
{

constexpr char ChildVariable[] = "VRT_ARCHIVE_KILL_CHILD";
constexpr qint32 Length = 50000;

// The child: one series, records pushed as fast as the writer takes them (a full queue is
// waited out here, so that no record is missing and the archive must hold them all); after
// each record the number the writer has written so far.
int childMain(const QString &folder)
{
    core::ArchiveQueue q;
    q.allocate(8, Length);
    archive::ArchiveWriter w(q, folder, [](quint32 s) {
        archive::SpillInfo info;
        info.series = s;
        info.unitU = QStringLiteral("kV");
        info.unitI = QStringLiteral("mA");
        info.settings = "[Programm]\r\nArchiv=Ja\r\n";
        return info;
    });
    w.start();
    std::printf("WRITING\n");
    std::fflush(stdout);
    for (quint32 k = 0;; ++k) {
        core::ArchiveRecord *r;
        while (!(r = q.claim()))
            std::this_thread::yield();
        Fill(k, Length, r->u.get(), r->i.get());
        r->h = Header(3, k, Length);
        q.commit();
        std::printf("%llu\n", static_cast<unsigned long long>(w.written()));
        std::fflush(stdout);
    }
}

} // namespace

class TstArchiveKill : public QObject
{
    Q_OBJECT
private slots:
    void killedMidSeries_data()
    {
        QTest::addColumn<int>("recordsBeforeKill");
        QTest::newRow("after 3 records") << 3;
        QTest::newRow("after 25 records") << 25;
        QTest::newRow("after 60 records") << 60;
    }
    void killedMidSeries()
    {
        QFETCH(int, recordsBeforeKill);
        QTemporaryDir tmp;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(ChildVariable), tmp.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        const QDeadlineTimer deadline(60000);
        qint64 written = 0;
        bool started = false;
        while (written < recordsBeforeKill && !deadline.hasExpired()) {
            if (!child.canReadLine()) {
                child.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
                continue;
            }
            const QByteArray line = child.readLine().trimmed();
            if (line == "WRITING")
                started = true;
            else
                written = line.toLongLong();
        }
        QVERIFY(started);
        QVERIFY2(written >= recordsBeforeKill, "the child did not write in time");
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        // The kill landed while the series ran: the child never ends by itself.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString spill = tmp.filePath(QLatin1String(archive::SpillFileName));
        QVERIFY(QFile::exists(spill));

        // The next start.
        const archive::Recovery r = archive::RecoverSpill(tmp.path());
        QVERIFY(r.found);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(!QFile::exists(spill));
        // Every record the writer had written before the kill is there (it may have written
        // more after its last report).
        QVERIFY2(
            r.records >= written,
            qPrintable(QStringLiteral("%1 recovered, %2 written").arg(r.records).arg(written)));
        archive::ArchiveFile a;
        QString error;
        QVERIFY2(archive::ReadH5Archive(r.h5Path, a, &error), qPrintable(error));
        QCOMPARE(qint64(a.records.size()), r.records);
        QCOMPARE(a.info.series, 3u);
        QCOMPARE(a.info.settings, QByteArray("[Programm]\r\nArchiv=Ja\r\n"));
        for (size_t k = 0; k < a.records.size(); ++k)
            QVERIFY2(SameRecord(a.records[k], 3, quint32(k), Length, &error), qPrintable(error));
        qInfo("%lld records written before the kill reported, %lld recovered, %lld torn bytes "
              "dropped",
              written, r.records, r.tornBytes);
    }

    // A spill file whose writer still has it open (another living instance) is not recovered
    // under it: the recovery says it waits and goes on once the writer lets it go; a program
    // that ends meanwhile gives the wait up and leaves the file for the next start.
    void livingWriterIsWaitedFor()
    {
        QTemporaryDir tmp;
        const QString spill = tmp.filePath(QLatin1String(archive::SpillFileName));
        archive::SpillWriter w;
        archive::SpillInfo info;
        info.series = 5;
        QVERIFY(w.open(spill, info));
        std::vector<quint16> u(Length), i(Length);
        for (quint32 k = 0; k < 3; ++k) {
            Fill(k, Length, u.data(), i.data());
            QVERIFY(w.append(Header(5, k, Length), u.data(), i.data()));
        }

        std::atomic<bool> cancel{false}, waiting{false};
        archive::RecoveryWait wait;
        wait.waiting = [&](const QString &) { waiting.store(true, std::memory_order_release); };
        wait.cancelled = [&] { return cancel.load(std::memory_order_acquire); };
        archive::Recovery given;
        std::thread ending([&] { given = archive::RecoverSpill(tmp.path(), wait); });
        QTRY_VERIFY_WITH_TIMEOUT(waiting.load(std::memory_order_acquire), 10000);
        cancel.store(true, std::memory_order_release);
        ending.join();
        QVERIFY(!given.found);
        QVERIFY(QFile::exists(spill));

        waiting.store(false);
        cancel.store(false);
        archive::Recovery r;
        std::atomic<bool> done{false};
        std::thread recovery([&] {
            r = archive::RecoverSpill(tmp.path(), wait);
            done.store(true, std::memory_order_release);
        });
        QTRY_VERIFY_WITH_TIMEOUT(waiting.load(std::memory_order_acquire), 10000);
        // Waiting: the file is as its writer left it and nothing is recovered yet.
        QVERIFY(!done.load(std::memory_order_acquire));
        QVERIFY(QFile::exists(spill));
        QCOMPARE(QDir(tmp.path()).entryList({"Wiederhergestellt_*"}, QDir::Files), QStringList());
        w.close();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(std::memory_order_acquire), 10000);
        recovery.join();
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.records, 3);
        QVERIFY(!QFile::exists(spill));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildVariable))
        return childMain(qEnvironmentVariable(ChildVariable));
    QCoreApplication app(argc, argv);
    TstArchiveKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archivekill.moc"
