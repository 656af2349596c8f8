// What keeps a line from working, as both links report it: the reason an opening failed, a
// line pulled, and a test unit that never answers; each cause once, again only after it went.
#include "core/sharedstate.h"
#include "links/devicelink.h"
#include "links/panellink.h"
#include "links/serialsetup.h"
#include "runtime/environment.h"
#include "support_pty.h"

#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using links::DeviceLink;
using links::PanelLink;
using links::PortFault;

Q_DECLARE_METATYPE(links::PortFault::Kind)

namespace
{

PortFault faultAt(const QSignalSpy &spy, qsizetype i)
{
    return spy.at(i).at(0).value<PortFault>();
}

} // namespace

class TestPortFault : public QObject
{
    Q_OBJECT

    linktest::PtyLine line;

    links::PortSettings settingsFor(const QString &port) const
    {
        links::PortSettings s;
        s.port = port;
        return s;
    }

    // The cable pulled as a USB adapter goes: its device file first, then the line.
    void pull()
    {
        line.peer.close();
        QFile::remove(line.pair->a());
        QVERIFY(line.pair->stop());
    }

private slots:
    void init()
    {
        runtime::ProgramEnding = false;
        QVERIFY(line.start());
    }

    void cleanup()
    {
        line.end();
        core::Beimmessen.store(false, std::memory_order_release);
    }

    void openingRefused_data()
    {
        QTest::addColumn<QString>("port"); // "A": end A of the pair; "FILE": a plain file
        QTest::addColumn<bool>("holdItFirst");
        QTest::addColumn<PortFault::Kind>("kind");
        QTest::addColumn<QString>("device");
        QTest::newRow("no such file")
            << "/dev/ttyUSB-none" << false << PortFault::Kind::Missing << "/dev/ttyUSB-none";
        QTest::newRow("a Windows name without its device")
            << "COM250" << false << PortFault::Kind::Missing << "/dev/ttyS249";
        QTest::newRow("held by another program") << "A" << true << PortFault::Kind::InUse << "A";
        QTest::newRow("not a serial device")
            << "FILE" << false << PortFault::Kind::Refused << "FILE";
    }

    // The real opening, then what is said about it.
    void openingRefused()
    {
        QFETCH(QString, port);
        QFETCH(bool, holdItFirst);
        QFETCH(PortFault::Kind, kind);
        QFETCH(QString, device);
        if (port == QStringLiteral("A")) port = device = line.pair->a();
        if (port == QStringLiteral("FILE")) {
            port = device = line.dir->filePath(QStringLiteral("plain"));
            QFile f(port);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QSerialPort holder;
        if (holdItFirst) QVERIFY(links::OpenSerialPort(holder, settingsFor(port)));

        QSerialPort second;
        PortFault fault;
        QString why;
        QVERIFY(!links::OpenSerialPort(second, settingsFor(port), &why, &fault));
        QVERIFY(!second.isOpen());
        QCOMPARE(fault.kind, kind);
        QCOMPARE(fault.port, port);
        QCOMPARE(fault.device, device);
        QCOMPARE(fault.detail.isEmpty(), kind != PortFault::Kind::Refused);
    }

    // A unit that sends nothing: said once after the answer time, not again for the next
    // unanswered command, over when it speaks, said again when it falls silent once more.
    void silentUnit()
    {
        DeviceLink link(settingsFor(line.pair->a()));
        QSignalSpy faults(&link, &DeviceLink::portFault);
        QSignalSpy answering(&link, &DeviceLink::unitAnswering);

        QCOMPARE(link.SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Sent);
        QVERIFY(line.peer.waitFor("A;", 5000));
        QTRY_COMPARE_WITH_TIMEOUT(faults.count(), 1, DeviceLink::AnswerTimeoutMs + 5000);
        QCOMPARE(faultAt(faults, 0).kind, PortFault::Kind::Silent);
        QCOMPARE(faultAt(faults, 0).port, line.pair->a());

        QCOMPARE(link.SendCommand(QStringLiteral("IR1")), DeviceLink::SendResult::Sent);
        QVERIFY(line.peer.waitFor("IR1;", 5000));
        QVERIFY(!faults.wait(DeviceLink::AnswerTimeoutMs + 1000)); // the same cause
        QVERIFY(answering.isEmpty());

        // The link reads on its own thread: the spy may have the signal before a wait starts.
        QVERIFY(line.peer.write("IR1\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(answering.count(), 1, 5000);
        QCOMPARE(link.SendCommand(QStringLiteral("VR2")), DeviceLink::SendResult::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(faults.count(), 2, DeviceLink::AnswerTimeoutMs + 5000);
        QCOMPARE(faultAt(faults, 1).kind, PortFault::Kind::Silent);
    }

    // Silent in a series: said once, the unit told to stop after every answer time until it
    // answers; its report of the stop ends the series.
    void silentUnitInASeries()
    {
        DeviceLink link(settingsFor(line.pair->a()));
        QSignalSpy faults(&link, &DeviceLink::portFault);
        QSignalSpy answering(&link, &DeviceLink::unitAnswering);
        QCOMPARE(link.SendCommand(QStringLiteral("O")), DeviceLink::SendResult::Sent);
        QVERIFY(line.peer.waitFor("O;", 5000));
        QVERIFY(line.peer.write("Z1\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(core::Beimmessen.load(std::memory_order_acquire), 5000);

        line.peer.clearReceived();
        QCOMPARE(link.SendCommand(QStringLiteral("S130")), DeviceLink::SendResult::Sent);
        QVERIFY(line.peer.waitFor("S130;", 5000));
        QTRY_COMPARE_WITH_TIMEOUT(faults.count(), 1, DeviceLink::AnswerTimeoutMs + 5000);
        QCOMPARE(faultAt(faults, 0).kind, PortFault::Kind::Silent);
        QVERIFY(line.peer.waitFor("S130;X;", 5000));
        QVERIFY(line.peer.waitFor("S130;X;X;", DeviceLink::AnswerTimeoutMs + 5000));
        QCOMPARE(faults.count(), 1);

        QVERIFY(line.peer.write("Z0\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(answering.count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!core::Beimmessen.load(std::memory_order_acquire), 5000);
    }

    // An answer within the time: nothing is said.
    void answeringUnit()
    {
        DeviceLink link(settingsFor(line.pair->a()));
        QSignalSpy faults(&link, &DeviceLink::portFault);
        QSignalSpy answers(&link, &DeviceLink::answerDecoded);
        for (const char *command : {"A", "IR1", "VR2"}) {
            QCOMPARE(link.SendCommand(QString::fromLatin1(command)), DeviceLink::SendResult::Sent);
            QVERIFY(line.peer.waitFor(QByteArray(command) + ';', 5000));
            QVERIFY(line.peer.write(QByteArray(command == QByteArrayView("A") ? "Z0" : command) +
                                    "\r\n"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 3, 5000);
        QVERIFY(!faults.wait(DeviceLink::AnswerTimeoutMs + 1000));
    }

    // The device line pulled: said at once (not at the next command), not again while every
    // command retries, and again after it was back and is pulled once more.
    void devicePulledBackPulled()
    {
        DeviceLink link(settingsFor(line.pair->a()));
        QSignalSpy faults(&link, &DeviceLink::portFault);
        QCOMPARE(link.SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Sent);
        QVERIFY(line.peer.waitFor("A;", 5000));
        QVERIFY(line.peer.write("Z0\r\n"));

        pull();
        QTRY_VERIFY_WITH_TIMEOUT(faults.count() >= 1, 5000); // may come before the wait starts
        QCOMPARE(faultAt(faults, 0).kind, PortFault::Kind::Missing);
        QCOMPARE(link.SendCommand(QStringLiteral("IR1")), DeviceLink::SendResult::Dropped);
        QCOMPARE(link.SendCommand(QStringLiteral("IR1")), DeviceLink::SendResult::Dropped);
        QCOMPARE(faults.count(), 1);

        QVERIFY(line.pair->start());
        QVERIFY(line.peer.open(line.pair->b()));
        QCOMPARE(link.SendCommand(QStringLiteral("IR2")), DeviceLink::SendResult::Sent);
        QVERIFY(line.peer.waitFor("IR2;", 5000));
        QVERIFY(line.peer.write("IR2\r\n"));
        pull();
        QTRY_VERIFY_WITH_TIMEOUT(faults.count() >= 2, 5000);
        QCOMPARE(faults.count(), 2);
        QCOMPARE(faultAt(faults, 1).kind, PortFault::Kind::Missing);
    }

    // The panel line pulled: said once while the panel is looked for, again after it was back.
    void panelPulledBackPulled()
    {
        PanelLink link(settingsFor(line.pair->a()));
        QSignalSpy faults(&link, &PanelLink::portFault);
        QSignalSpy opened(&link, &PanelLink::portOpenChanged);
        QVERIFY(link.OpenPanelPort());

        pull();
        QTRY_VERIFY_WITH_TIMEOUT(faults.count() >= 1, 5000); // may come before the wait starts
        QCOMPARE(faultAt(faults, 0).kind, PortFault::Kind::Missing);
        QCOMPARE(faultAt(faults, 0).port, line.pair->a());
        // Looked for twice a second meanwhile: four attempts, nothing more said.
        QTRY_VERIFY_WITH_TIMEOUT(link.reopening(), 5000);
        const qsizetype before = opened.count();
        QVERIFY(!faults.wait(4 * PanelLink::ReopenIntervalMs));
        QCOMPARE(faults.count(), 1);

        QVERIFY(line.pair->start());
        QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 5000);
        QVERIFY(opened.count() > before);
        QVERIFY(line.peer.open(line.pair->b()));
        pull();
        QTRY_VERIFY_WITH_TIMEOUT(faults.count() >= 2, 5000);
        QCOMPARE(faults.count(), 2);
    }
};

QTEST_MAIN(TestPortFault)
#include "tst_portfault.moc"
