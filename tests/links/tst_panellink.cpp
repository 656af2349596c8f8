// The operator panel link over a real pty pair: parsed lines, no nested handling, and the panel
// unplugged and back.
#include "links/panellink.h"
#include "runtime/environment.h"
#include "support_pty.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using links::PanelLink;
using links::PanelMessage;

namespace
{

// The sign is printed as the number it holds, so a turn reads "turn A 1 3" here, not "+1".
QString describe(const PanelMessage &m)
{
    return m.kind == PanelMessage::Kind::Press
               ? QStringLiteral("press ") + m.code
               : QStringLiteral("turn %1 %2 %3").arg(m.code).arg(m.sign).arg(m.count);
}

} // namespace

class TestPanelLink : public QObject
{
    Q_OBJECT

    linktest::PtyLine line;
    // Made anew in init for every test and destroyed in cleanup.
    std::unique_ptr<PanelLink> link;
    // Descriptions of every panelMessage in arrival order, filled by the connection made in init.
    QStringList messages;

private slots:
    void init()
    {
        // openAndClose sets ProgramEnding, so it is reset both before and after each test.
        runtime::ProgramEnding = false;
        QVERIFY(line.start());
        links::PortSettings s;
        // The link uses end A of the pty pair, and the test writes through line.peer on the other
        // end.
        s.port = line.pair->a();
        s.baudRate = 57600;
        link = std::make_unique<PanelLink>(s);
        messages.clear();
        connect(link.get(), &PanelLink::panelMessage, this,
                [this](const PanelMessage &m) { messages << describe(m); });
    }

    void cleanup()
    {
        link.reset();
        line.end();
        runtime::ProgramEnding = false;
    }

    void openAndClose()
    {
        QVERIFY(link->OpenPanelPort());
        QVERIFY(link->isOpen());
        // Opening a port that is already open still reports success.
        QVERIFY(link->OpenPanelPort());
        QVERIFY(link->ClosePanelPort());
        QVERIFY(!link->isOpen());
        // Once ProgramEnding is set, opening fails.
        runtime::ProgramEnding = true;
        QVERIFY(!link->OpenPanelPort());
    }

    void missingPortStaysClosed()
    {
        links::PortSettings s;
        // A path inside the temporary dir that does not exist.
        s.port = line.dir->filePath(QStringLiteral("nothing-here"));
        link->setPortSettings(s);
        QSignalSpy notes(link.get(), &PanelLink::note);
        QVERIFY(!link->OpenPanelPort());
        // A failed first opening starts no retries, unlike a port lost later as in
        // unpluggedAndBack.
        QVERIFY(!link->reopening());
        // The window's list names the device tried.
        QCOMPARE(notes.count(), 1);
        QVERIFY(notes.at(0).at(0).toString().startsWith(QStringLiteral("Port ") + s.port +
                                                        QStringLiteral(" cannot be opened: ")));
    }

    // Every line is listed; lines of the table become messages, in order; the rest is ignored.
    void linesBecomeMessages()
    {
        QSignalSpy lines(link.get(), &PanelLink::lineReceived);
        QVERIFY(link->OpenPanelPort());
        QVERIFY(line.peer.write("A+3\r\nS\r\nE\r\nD-2\r\n"));
        QVERIFY(line.peer.write("C-\r\nb\r\nAx\r\n"));
        // All seven lines are listed, but E and lowercase b are not in the table, so only five
        // messages come.
        QTRY_COMPARE(lines.count(), 7);
        QCOMPARE(messages, (QStringList{"turn A 1 3", "press S", "turn D -1 -2", "turn C -1 -1",
                                        "turn A 1 1"}));
        // The listed line comes without its terminator.
        QCOMPARE(lines.at(2).at(0).toString(), QStringLiteral("E"));
    }

    // A panel action that shows a message lets the UI process events; a line arriving
    // meanwhile is handled after it, not inside it.
    void handlingIsNotReentered()
    {
        QVERIFY(link->OpenPanelPort());
        auto *port = link->findChild<QSerialPort *>();
        QVERIFY(port);
        int depth = 0, maxDepth = 0;
        bool arrivedInside = false;
        // This handler is connected after init's, so messages already holds one entry when it runs
        // for "press S". The line F is written only then.
        connect(link.get(), &PanelLink::panelMessage, this, [&] {
            ++depth;
            maxDepth = qMax(maxDepth, depth);
            if (messages.size() == 1 && line.peer.write("F\r\n")) {
                // Processing events reads the new line into the port meanwhile.
                arrivedInside = QTest::qWaitFor([&] { return port->bytesAvailable() > 0; }, 5000);
            }
            --depth;
        });
        QVERIFY(line.peer.write("S\r\n"));
        QTRY_COMPARE(messages.size(), 2);
        // F reached the port while "press S" was being handled, yet a maximum depth of 1 shows its
        // handling waited until that call returned.
        QVERIFY(arrivedInside);
        QCOMPARE(messages, (QStringList{"press S", "press F"}));
        QCOMPARE(maxDepth, 1);
    }

    // Unplugged: closed on the first error; back: opened again by the retry timer.
    void unpluggedAndBack()
    {
        QSignalSpy notes(link.get(), &PanelLink::note);
        QVERIFY(link->OpenPanelPort());
        QVERIFY(line.peer.write("A\r\n"));
        QTRY_COMPARE(messages, QStringList{"press A"});

        line.peer.close();
        // Stopping the pair makes the link's port fail. The link closes it, counts one loss and
        // starts retrying.
        QVERIFY(line.pair->stop());
        QTRY_VERIFY(!link->isOpen());
        QCOMPARE(link->portLossCount(), 1);
        QVERIFY(link->reopening());
        QVERIFY(notes.count() >= 1);
        QVERIFY(notes.at(0).at(0).toString().startsWith(QStringLiteral("Port closed after error")));

        QVERIFY(line.pair->start());
        QVERIFY(line.peer.open(line.pair->b()));
        // This waits up to ten seconds for the retry timer. The reopening does not raise the loss
        // count.
        QTRY_VERIFY_WITH_TIMEOUT(link->isOpen(), 10000);
        QVERIFY(!link->reopening());
        QVERIFY(line.peer.write("B-1\r\n"));
        QTRY_COMPARE(messages, (QStringList{"press A", "turn B -1 -1"}));
        QCOMPARE(link->portLossCount(), 1);
    }

    void closingEndsTheRetries()
    {
        QVERIFY(link->OpenPanelPort());
        line.peer.close();
        QVERIFY(line.pair->stop());
        QTRY_VERIFY(link->reopening());
        // Closing while retries run stops them.
        QVERIFY(link->ClosePanelPort());
        QVERIFY(!link->reopening());
    }
};

QTEST_GUILESS_MAIN(TestPanelLink)
#include "tst_panellink.moc"
