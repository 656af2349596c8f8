// The device link over a real pty pair (socat): what reaches the wire, what comes back, threads,
// and the line pulled and plugged in again.
#include "core/sharedstate.h"
#include "links/devicelink.h"
#include "runtime/environment.h"
#include "support_pty.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <thread>

#include <unistd.h>

using links::DeviceAnswer;
using links::DeviceLink;
using linktest::PtyPair;
using linktest::PtyPeer;

class TestDeviceLink : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<QSignalSpy> answers;
    PtyPeer peer;

    links::PortSettings settings() const
    {
        links::PortSettings s;
        s.port = pair->a();
        return s;
    }

    QStringList trafficTexts() const
    {
        QStringList texts;
        for (const QString &line : link->traffic().lines())
            texts << line.mid(10);
        return texts;
    }

    DeviceAnswer answer(int i) const { return answers->at(i).at(0).value<DeviceAnswer>(); }

private slots:
    void init()
    {
        runtime::env().DebugModus = true;
        runtime::ProgramEnding = false;
        core::Beimmessen = false;
        dir = std::make_unique<QTemporaryDir>();
        pair = std::make_unique<PtyPair>(dir->path());
        QVERIFY(pair->start());
        QVERIFY(peer.open(pair->b()));
        link = std::make_unique<DeviceLink>(settings());
        answers = std::make_unique<QSignalSpy>(link.get(), &DeviceLink::answerDecoded);
    }

    void cleanup()
    {
        answers.reset();
        link.reset();
        peer.close();
        pair.reset();
        dir.reset();
        runtime::ProgramEnding = false;
        runtime::env().DebugModus = false;
    }

    void sendWritesExactlyTheCommand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("traffic");
        QTest::newRow("range step") << "IR3" << QByteArray("IR3;") << " -> IR3;";
        QTest::newRow("first command") << "A" << QByteArray("A;") << " -> A;";
        QTest::newRow("setpoint") << "S1000" << QByteArray("S1000;") << " -> S1000;";
        QTest::newRow("Windows-1252") << "Ä" << QByteArray("\xC4;") << " -> Ä;";
        QTest::newRow("control character escaped in the list")
            << "A\r" << QByteArray("A\r;") << " -> A<13>;";
    }

    // The port opens with the first command; exactly text and ";" reach the line.
    void sendWritesExactlyTheCommand()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, wire);
        QVERIFY(!link->isOpen());
        QCOMPARE(link->SendCommand(text), DeviceLink::SendResult::Sent);
        QVERIFY(link->isOpen());
        QVERIFY(peer.waitFor(";", 5000));
        QCOMPARE(peer.poll(), wire);
        QCOMPARE(link->lastCommand(), text + u';');
        QFETCH(QString, traffic);
        QTRY_COMPARE(trafficTexts(), QStringList{traffic});
    }

    void rampStepNotAfterAStop_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("X") << "X";
        QTest::newRow("B0") << "B0";
    }

    // A ramp step that loses the race against another thread's stop stays off the wire until
    // the next start; other commands (the stop's "S0", the operator's setpoint) still go.
    void rampStepNotAfterAStop()
    {
        QFETCH(QString, stop);
        using R = DeviceLink::SendResult;
        QCOMPARE(link->SendRampStep(QStringLiteral("S20")), R::Sent); // no stop yet
        QCOMPARE(link->SendCommand(QStringLiteral("O")), R::Sent);
        QCOMPARE(link->SendRampStep(QStringLiteral("S40")), R::Sent);
        QCOMPARE(link->SendCommand(stop), R::Sent);
        QCOMPARE(link->SendCommand(QStringLiteral("S0")), R::Sent);
        QCOMPARE(link->SendRampStep(QStringLiteral("S60")), R::Dropped);
        QCOMPARE(link->SendCommand(QStringLiteral("S100")), R::Sent);
        QCOMPARE(link->SendCommand(QStringLiteral("O")), R::Sent);
        QCOMPARE(link->SendRampStep(QStringLiteral("S80")), R::Sent);
        QVERIFY(peer.waitFor("S80;", 5000));
        QCOMPARE(peer.poll(), "S20;O;S40;" + stop.toLatin1() + ";S0;S100;O;S80;");
        QTRY_VERIFY(trafficTexts().contains(QStringLiteral(" ramp step after a stop not sent")));
    }

    // Commands are dropped silently; the traffic list names the device tried, once.
    void closedPortDropsCommandsWithoutTrace()
    {
        links::PortSettings s;
        s.port = dir->filePath(QStringLiteral("nothing-here"));
        link->setPortSettings(s);
        QVERIFY(!link->OpenDevicePort());
        QCOMPARE(link->SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Dropped);
        QCOMPARE(link->SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Dropped);
        QVERIFY(!link->isOpen());
        QTRY_COMPARE(trafficTexts().size(), 1);
        QVERIFY2(trafficTexts().at(0).startsWith(QStringLiteral(" Port ") + s.port + u' '),
                 qPrintable(trafficTexts().at(0)));
        QVERIFY(trafficTexts().at(0).contains(QStringLiteral("cannot be opened")));
        QVERIFY(link->lastCommand().isEmpty());
        // The next command tries again and finds the port.
        link->setPortSettings(settings());
        QCOMPARE(link->SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Sent);
        QVERIFY(peer.waitFor("A;", 5000));
    }

    void closeAndReopen()
    {
        QVERIFY(link->OpenDevicePort());
        QVERIFY(link->CloseDevicePort());
        QVERIFY(!link->isOpen());
        QVERIFY(link->CloseDevicePort());
        QCOMPARE(link->SendCommand(QStringLiteral("O")), DeviceLink::SendResult::Sent);
        QVERIFY(link->isOpen());
        QVERIFY(peer.waitFor("O;", 5000));
    }

    // While the program ends only the shutdown's commands pass, through an open port, unlogged.
    void shutdownException_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("X") << "X" << true;
        QTest::newRow("S0") << "S0" << true;
        QTest::newRow("B0") << "B0" << true;
        QTest::newRow("A") << "A" << false;
        QTest::newRow("S5") << "S5" << false;
        QTest::newRow("x") << "x" << false;
    }

    void shutdownException()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        QVERIFY(link->OpenDevicePort());
        runtime::ProgramEnding = true;
        QCOMPARE(link->SendCommand(text) == DeviceLink::SendResult::Sent, passes);
        QCOMPARE(link->SendCommand(QStringLiteral("B0")), DeviceLink::SendResult::Sent);
        const QByteArray wire = (passes ? text.toLatin1() + ';' : QByteArray()) + "B0;";
        QVERIFY(peer.waitFor(wire, 5000));
        QCOMPARE(peer.poll(), wire);
        QVERIFY(link->lastCommand().isEmpty());
        runtime::ProgramEnding = false;
        QCoreApplication::processEvents();
        QVERIFY(link->traffic().lines().isEmpty());
    }

    void shutdownCommandsDoNotOpenThePort()
    {
        runtime::ProgramEnding = true;
        QCOMPARE(link->SendCommand(QStringLiteral("X")), DeviceLink::SendResult::Dropped);
        QVERIFY(!link->OpenDevicePort());
        QVERIFY(!link->isOpen());
    }

    // A line that arrives in pieces is decoded once, when its terminator is there.
    void answerInPiecesDecodedOnce()
    {
        QVERIFY(link->OpenDevicePort());
        int reads = 0;
        connect(link.get(), &DeviceLink::received, this, [&] { ++reads; });
        const QByteArrayList pieces = {"V", "R", "3\r", "\n"};
        for (int i = 0; i < pieces.size(); ++i) {
            QVERIFY(peer.write(pieces[i]));
            QTRY_COMPARE(reads, i + 1);
        }
        QTRY_COMPARE(answers->count(), 1);
        QCOMPARE(answer(0).spannungsbereich, 3);
        QVERIFY(answer(0).refreshDisplay);
        QTRY_COMPARE(trafficTexts().count(QStringLiteral(" <- VR3")), 1);
        QCOMPARE(trafficTexts().size(), 1);
    }

    // Each decoded line with an effect is one signal, in order; other lines are only logged.
    void oneSignalPerLine()
    {
        QVERIFY(link->OpenDevicePort());
        QVERIFY(peer.write("IR2RR5\r\nOK\r\nZ0\r\n"));
        QTRY_COMPARE(trafficTexts().size(), 3);
        QCOMPARE(trafficTexts(), (QStringList{" <- IR2RR5", " <- OK", " <- Z0"}));
        QTRY_COMPARE(answers->count(), 2);
        QCOMPARE(answer(0).strombereich, 2);
        QCOMPARE(answer(0).messrate, 5);
        QVERIFY(answer(0).refreshDisplay);
        QCOMPARE(answer(1).measuring, DeviceAnswer::Measuring::Stopped);
        QVERIFY(!answer(1).refreshDisplay);
    }

    // "Z1" sets Beimmessen; an error report clears it and is answered with "X" at once, also
    // while the UI thread is busy (the wait below processes no events).
    void errorReportRepliesX()
    {
        links::DecoderContext context;
        context.buildinfo = QStringLiteral("Build 7");
        context.errorTexts[4] = QStringLiteral("Kommunikationsfehler");
        link->setDecoderContext(context);
        QVERIFY(link->OpenDevicePort());

        QVERIFY(peer.write("Z1\r\n"));
        QTRY_VERIFY(core::Beimmessen.load());
        QTRY_COMPARE(answers->count(), 1);
        QCOMPARE(answer(0).hint, QStringLiteral("Build 7"));
        QCOMPARE(answer(0).message, DeviceAnswer::Message::Hide);

        QVERIFY(peer.write("ZE4\r\n"));
        QVERIFY(peer.waitFor("X;", 5000));
        QVERIFY(!core::Beimmessen.load());
        QCOMPARE(peer.poll(), QByteArray("X;"));
        QTRY_COMPARE(answers->count(), 2);
        QCOMPARE(answer(1).message, DeviceAnswer::Message::Error);
        QCOMPARE(answer(1).messageText, QStringLiteral("Kommunikationsfehler"));
        QTRY_COMPARE(trafficTexts(), (QStringList{" <- Z1", " <- ZE4", " -> X;"}));
    }

    // A handler that lets the UI process events (a message window does) is not entered again
    // by an answer that arrives meanwhile; that answer follows after it, in order.
    void answerHandlingIsNotReentered()
    {
        QVERIFY(link->OpenDevicePort());
        int depth = 0, maxDepth = 0;
        QList<DeviceAnswer> seen;
        connect(link.get(), &DeviceLink::answerDecoded, this, [&](const DeviceAnswer &a) {
            ++depth;
            maxDepth = qMax(maxDepth, depth);
            seen << a;
            if (seen.size() == 1) {
                QVERIFY(peer.write("ZE4\r\n"));
                // The reply shows that the second answer was queued before it.
                QVERIFY(peer.waitFor("X;", 5000));
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            }
            --depth;
        });
        QVERIFY(peer.write("VR1\r\n"));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(maxDepth, 1);
        QCOMPARE(seen[0].spannungsbereich, 1);
        QCOMPARE(seen[1].reply, QStringLiteral("X"));
    }

    // The stop of a limit violation: a command from another thread reaches the wire while the
    // UI thread is blocked, with the port open before or opened by that thread itself.
    void sendFromOtherThreadWhileUiBlocked_data()
    {
        QTest::addColumn<bool>("openFirst");
        QTest::newRow("port open") << true;
        QTest::newRow("port opened by the command") << false;
    }

    void sendFromOtherThreadWhileUiBlocked()
    {
        QFETCH(bool, openFirst);
        if (openFirst) QVERIFY(link->OpenDevicePort());
        std::atomic<DeviceLink::SendResult> result{DeviceLink::SendResult::Dropped};
        std::thread acquisition([&] { result = link->SendCommand(QStringLiteral("X")); });
        const bool arrived = peer.waitFor("X;", 5000); // blocks the UI thread
        acquisition.join();
        QVERIFY(arrived);
        QCOMPARE(result.load(), DeviceLink::SendResult::Sent);
        QTRY_COMPARE(trafficTexts(), QStringList{" -> X;"});
    }

    // Commands from several threads at once reach the wire whole, each thread's in order.
    void commandsStayWhole()
    {
        QVERIFY(link->OpenDevicePort());
        constexpr int perThread = 300;
        auto sender = [&](const QString &prefix) {
            for (int i = 0; i < perThread; ++i)
                link->SendCommand(prefix + QString::number(i));
        };
        std::thread a(sender, QStringLiteral("IR"));
        std::thread b(sender, QStringLiteral("S"));
        sender(QStringLiteral("VR"));
        a.join();
        b.join();
        QTRY_COMPARE(peer.poll().count(';'), 3 * perThread);
        QHash<QString, int> next;
        static const QRegularExpression form(QStringLiteral("^(IR|S|VR)(\\d+)$"));
        const QByteArrayList commands = peer.poll().chopped(1).split(';');
        for (const QByteArray &c : commands) {
            const auto m = form.match(QString::fromLatin1(c));
            QVERIFY2(m.hasMatch(), c.constData());
            QCOMPARE(m.captured(2).toInt(), next[m.captured(1)]++);
        }
    }

    // The acquisition thread's stop while the link's own thread answers error reports with its
    // "X": every stop and every reply reaches the wire whole and none waits for the UI thread
    // (blocked here); with the traffic list off (a station's default) and on.
    void stopFromOtherThreadWhileLinkReplies_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("traffic list off") << false;
        QTest::newRow("traffic list on") << true;
    }

    void stopFromOtherThreadWhileLinkReplies()
    {
        QFETCH(bool, debug);
        runtime::env().DebugModus = debug;
        QVERIFY(link->OpenDevicePort());
        constexpr int rounds = 200;
        std::atomic<int> sent{0};
        std::thread acquisition([&] {
            for (int i = 0; i < rounds; ++i)
                if (link->SendCommand(QStringLiteral("X")) == DeviceLink::SendResult::Sent)
                    sent.fetch_add(1, std::memory_order_relaxed);
        });
        bool reported = true;
        for (int i = 0; i < rounds; ++i)
            reported = peer.write("ZE4\r\n") && reported;
        const bool allArrived = peer.waitFor(QByteArray("X;").repeated(2 * rounds), 30000);
        acquisition.join();
        QVERIFY(reported);
        QCOMPARE(sent.load(), rounds);
        QVERIFY2(allArrived, peer.poll().left(200).constData());
        QCOMPARE(peer.poll(), QByteArray("X;").repeated(2 * rounds));
        QCOMPARE(link->lastCommand(), QStringLiteral("X;"));
        QTRY_COMPARE(answers->count(), rounds);
    }

    // The line pulled: the port closes on the first error, without spinning; commands are
    // dropped while the port is gone, and the first one after its return reaches the unit.
    void portLossAndReturn()
    {
        QCOMPARE(link->SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Sent);
        QVERIFY(peer.waitFor("A;", 5000));
        peer.close();
        QVERIFY(pair->stop());
        QTRY_VERIFY(!link->isOpen());
        QCOMPARE(link->portLossCount(), 1);
        QTRY_VERIFY(trafficTexts().last().startsWith(QStringLiteral(" Port closed after error")));

        QCOMPARE(link->SendCommand(QStringLiteral("IR1")), DeviceLink::SendResult::Dropped);
        QVERIFY(!link->isOpen());

        QVERIFY(pair->start());
        QVERIFY(peer.open(pair->b()));
        QCOMPARE(link->SendCommand(QStringLiteral("IR2")), DeviceLink::SendResult::Sent);
        QVERIFY(peer.waitFor("IR2;", 5000));
        QCOMPARE(peer.poll(), QByteArray("IR2;"));
        QCOMPARE(link->portLossCount(), 1);
        QVERIFY(peer.write("IR2\r\n"));
        QTRY_VERIFY(!answers->isEmpty() && answer(answers->count() - 1).strombereich == 2);
    }

    // The guard's hook: the port's descriptor after every opening (while it is a live tty),
    // -1 before every closing, also the closing after a loss; a watcher set on an open port
    // hears of it at once.
    void portWatcherSeesEveryOpeningAndClosing()
    {
        QMutex m;
        QStringList calls; // "tty" for an open terminal descriptor, "-1" for a closing
        auto watcher = [&](int fd) {
            const QMutexLocker lock(&m);
            calls << (fd >= 0 ? (::isatty(fd) ? QStringLiteral("tty") : QStringLiteral("bad"))
                              : QString::number(fd));
        };
        auto seen = [&] {
            const QMutexLocker lock(&m);
            return calls;
        };
        QVERIFY(link->OpenDevicePort());
        link->setPortWatcher(watcher);
        QCOMPARE(seen(), QStringList{QStringLiteral("tty")});
        QVERIFY(link->CloseDevicePort());
        QCOMPARE(link->SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Sent);
        QCOMPARE(seen(),
                 (QStringList{QStringLiteral("tty"), QStringLiteral("-1"), QStringLiteral("tty")}));
        QVERIFY(peer.waitFor("A;", 5000));
        peer.close();
        QVERIFY(pair->stop());
        QTRY_VERIFY(!link->isOpen());
        QCOMPARE(link->portLossCount(), 1);
        QVERIFY(pair->start());
        QVERIFY(peer.open(pair->b()));
        QCOMPARE(link->SendCommand(QStringLiteral("A")), DeviceLink::SendResult::Sent);
        QCOMPARE(seen(),
                 (QStringList{QStringLiteral("tty"), QStringLiteral("-1"), QStringLiteral("tty"),
                              QStringLiteral("-1"), QStringLiteral("tty")}));
        link.reset(); // the program's end closes the port
        QCOMPARE(seen().last(), QStringLiteral("-1"));
    }

    // Garbage cannot grow memory or stop the link: 64 KiB of random bytes and a 1 MiB line
    // without line end, then a correct answer is still decoded.
    void garbageThenAnswer()
    {
        QVERIFY(link->OpenDevicePort());
        QRandomGenerator random(4711);
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QVERIFY(peer.write(noise));
        QVERIFY(peer.write(QByteArray(1024 * 1024, 'x')));
        QVERIFY(peer.write("VR123\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !answers->isEmpty() && answer(answers->count() - 1).spannungsbereich == 123, 30000);
        QVERIFY(link->isOpen());
        QTRY_VERIFY(trafficTexts().contains(
            QStringLiteral(" <- line longer than 4096 characters dropped")));

        const int before = answers->count();
        QVERIFY(peer.write("IR7\r\n"));
        QTRY_COMPARE(answers->count(), before + 1);
        QCOMPARE(answer(before).strombereich, 7);
    }
};

QTEST_GUILESS_MAIN(TestDeviceLink)
#include "tst_devicelink.moc"
