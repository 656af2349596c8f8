// The link against the simulator's real I/O module over Modbus TCP: inputs read, outputs
// written, the interlock's stop from the link's thread, and the module's faults (cut, exception
// answers, wrong lengths, late answers, silence): each said once, taken as an open interlock, the
// unit stopped when armed, and the module used again once the fault has gone.
#include "handler/modbuslink.h"
#include "support_sim.h"

#include <QTest>
#include <atomic>

namespace
{

// The link's signals as the test thread receives them (queued: the link emits from its own
// thread), so the lists are touched by the test thread only.
struct Received {
    QList<QPair<bool, bool>> inputs;
    QList<QPair<int, QString>> faults;
    int stopped = 0;
    Received(handler::ModbusLink &link, QObject *context)
    {
        QObject::connect(&link, &handler::ModbusLink::inputsChanged, context,
                         [this](bool closed, bool start) {
                             inputs.append({closed, start});
                         });
        QObject::connect(&link, &handler::ModbusLink::faultChanged, context,
                         [this](int f, const QString &why) {
                             faults.append({f, why});
                         });
        QObject::connect(&link, &handler::ModbusLink::interlockStopped, context,
                         [this] { ++stopped; });
    }
};

} // namespace

class TstModbusLink : public QObject
{
    Q_OBJECT
    std::unique_ptr<simtest::SimProcess> sim;
    handler::HandlerSettings settings;

    bool control(const QByteArray &c) { return sim->control(c) == "ok"; }

private slots:
    void initTestCase()
    {
        sim = std::make_unique<simtest::SimProcess>();
        QVERIFY(sim->start());
        const QString io =
            sim->readyLine().section(QStringLiteral("iomodule="), 1).section(u' ', 0, 0);
        QVERIFY2(!io.isEmpty(), qPrintable(sim->readyLine()));
        settings.active = true;
        settings.address = io.section(u':', 0, 0);
        settings.port = io.section(u':', 1).toInt();
    }
    void cleanupTestCase() { QVERIFY(sim->stop()); }

    void inputsAndOutputs()
    {
        handler::ModbusLink link(settings, {});
        Received got(link, this);
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.interlockClosed(), 5000);
        QCOMPARE(link.startInput(), false);
        QVERIFY(control("io start on"));
        QTRY_VERIFY_WITH_TIMEOUT(link.startInput(), 5000);
        QVERIFY(control("io start off"));
        QTRY_VERIFY_WITH_TIMEOUT(!link.startInput(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(got.inputs.size() >= 3, 5000);
        QCOMPARE(got.inputs.at(1), qMakePair(true, true)); // START as read, carried along
        using production::Bit;
        using production::HandlerOutput;
        link.setOutputs(Bit(HandlerOutput::Busy) | Bit(HandlerOutput::Klasse3));
        QTRY_COMPARE_WITH_TIMEOUT(sim->control("io outputs"),
                                  QByteArray("BEREIT=0 BUSY=1 TESTENDE=0 IO=0 NIO=0 KLASSE1=0 "
                                             "KLASSE2=0 KLASSE3=1 KLASSE4=0 HVEIN=0"),
                                  5000);
        link.stop();
        // Gone: every line off.
        QCOMPARE(sim->control("io outputs"),
                 QByteArray("BEREIT=0 BUSY=0 TESTENDE=0 IO=0 NIO=0 KLASSE1=0 KLASSE2=0 "
                            "KLASSE3=0 KLASSE4=0 HVEIN=0"));
        QCOMPARE(link.interlockClosed(), false);
    }

    // Opened while armed: the stop comes from the link's own thread; not armed: no stop.
    void interlockStop()
    {
        std::atomic<int> stops{0};
        handler::ModbusLink link(settings, [&stops] { stops.fetch_add(1); });
        Received got(link, this);
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.interlockClosed(), 5000);
        QVERIFY(control("io interlock open"));
        QTRY_VERIFY_WITH_TIMEOUT(!link.interlockClosed(), 5000);
        QCOMPARE(stops.load(), 0);
        QVERIFY(control("io interlock close"));
        QTRY_VERIFY_WITH_TIMEOUT(link.interlockClosed(), 5000);
        link.setArmed(true);
        QVERIFY(control("io interlock open"));
        QTRY_COMPARE_WITH_TIMEOUT(stops.load(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(got.stopped, 1, 5000);
        QVERIFY(control("io interlock close"));
        QTRY_VERIFY_WITH_TIMEOUT(link.interlockClosed(), 5000);
        QCOMPARE(stops.load(), 1);
    }

    void faults_data()
    {
        QTest::addColumn<QByteArray>("on");
        QTest::addColumn<QByteArray>("off");
        QTest::addColumn<int>("fault");
        QTest::newRow("link cut") << QByteArray("io cut 0") << QByteArray("io link")
                                  << int(handler::ModuleFault::Unreachable);
        QTest::newRow("exception")
            << QByteArray("io fault exception") << QByteArray("io fault none")
            << int(handler::ModuleFault::Exception);
        QTest::newRow("wrong length")
            << QByteArray("io fault length") << QByteArray("io fault none")
            << int(handler::ModuleFault::WrongAnswer);
        QTest::newRow("late") << QByteArray("io fault late 300") << QByteArray("io fault none")
                              << int(handler::ModuleFault::Silent);
        QTest::newRow("silent") << QByteArray("io fault silent") << QByteArray("io fault none")
                                << int(handler::ModuleFault::Silent);
    }

    void faults()
    {
        QFETCH(QByteArray, on);
        QFETCH(QByteArray, off);
        QFETCH(int, fault);
        std::atomic<int> stops{0};
        handler::ModbusLink link(settings, [&stops] { stops.fetch_add(1); });
        Received got(link, this);
        const auto &said = got.faults;
        link.setArmed(true);
        link.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.interlockClosed(), 5000);
        QVERIFY(control(on));
        QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 5000);
        QCOMPARE(said.at(0).first, fault);
        QVERIFY(!said.at(0).second.isEmpty()); // libmodbus' reason
        QCOMPARE(link.interlockClosed(), false);
        QCOMPARE(stops.load(), 1);
        // Asked again and again meanwhile (at least three more requests): still said once.
        const int requests = sim->status().value("io").toObject().value("requests").toInt();
        QTRY_VERIFY_WITH_TIMEOUT(sim->status().value("io").toObject().value("requests").toInt() >=
                                         requests + 3 ||
                                     on == "io cut 0",
                                 10000);
        QCOMPARE(said.size(), 1);
        QVERIFY(control(off));
        QTRY_VERIFY_WITH_TIMEOUT(link.interlockClosed(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2, 5000);
        QCOMPARE(said.at(1).first, int(handler::ModuleFault::None));
        QCOMPARE(stops.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TstModbusLink)
#include "tst_modbuslink.moc"
