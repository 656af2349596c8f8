// The handler on a station: the real program with the simulator's I/O module over Modbus TCP.
// One station for the whole run, as on a line: a first series started by the operator leaves
// the knobs on 2 kV, 1 mA and element "1 +"; every later series is started by the handler's
// START. Classes by U at Iref (Iref is 50 % of the 1 mA range: a varistor of uref at 1 mA,
// alpha 10, has U(0.5 mA) = 0.933 uref).
#include "support_station.h"

#include <QJsonObject>
#include <QTest>
#include <memory>

namespace
{

const QStringList Outputs{"BEREIT",  "BUSY",    "TESTENDE", "IO",      "NIO",
                          "KLASSE1", "KLASSE2", "KLASSE3",  "KLASSE4", "HVEIN"};

} // namespace

class TstHandlerSim : public QObject
{
    Q_OBJECT
    std::unique_ptr<systest::Station> st;
    int starts = 0; // the "O" the unit has had

    QHash<QString, int> outputs()
    {
        QHash<QString, int> out;
        for (const QString &kv : QString::fromLatin1(st->sim().control("io outputs")).split(u' '))
            out.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1).toInt());
        return out;
    }
    QString outputsText() { return QString::fromLatin1(st->sim().control("io outputs")); }
    // The index of the simulator's event "io TEXT" at or after `from`, -1 if none yet.
    int ioEvent(const QString &text, int from)
    {
        const QJsonArray &ev = st->events();
        for (int i = from; i < ev.size(); ++i) {
            const QJsonObject o = ev[i].toObject();
            if (o.value("kind").toString() == "io" && o.value("text").toString() == text) return i;
        }
        return -1;
    }
    bool waitIo(const QString &text, int from, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return ioEvent(text, from) >= 0; }, timeoutMs);
    }
    int eventCount() { return int(st->events().size()); }
    int requests() { return st->sim().status().value("io").toObject().value("requests").toInt(); }
    // START held at the module until the program has read it twice more (it reads every few
    // ms; a pulse could fall between two reads on a busy machine), then released.
    bool setStart(bool on)
    {
        if (st->sim().control(on ? "io start on" : "io start off") != "ok") return false;
        const int before = requests();
        return QTest::qWaitFor([&] { return requests() >= before + 2; }, 10000);
    }
    bool giveStart() { return setStart(true) && setStart(false); }
    // START given once the station is ready for it; true when the unit got its "O" (the series
    // started).
    bool startByHandler()
    {
        if (!QTest::qWaitFor([&] { return outputs().value("BEREIT") == 1; }, 20000)) return false;
        // The variac back at zero first: a start on a high voltage left from the series before
        // trips the unit's fault current at once (its own stop, not the program's).
        if (!QTest::qWaitFor([&] { return st->sim().status().value("peak_volts").toDouble() < 20; },
                             30000))
            return false;
        if (st->sim().control("io start on") != "ok") return false;
        const bool started = st->waitForRx(QStringLiteral("O"), ++starts, 20000);
        return setStart(false) && started;
    }
    // The series ended and was sorted: TESTENDE came after event `from`.
    bool ended(int from) { return waitIo("TESTENDE 1", from, 120000); }
    int logCount(const QString &text)
    {
        int n = 0;
        for (const QString &l : st->logLines())
            n += l.contains(text);
        return n;
    }

private slots:
    void initTestCase()
    {
        st = std::make_unique<systest::Station>();
        // A generous timeout: a loaded test machine must not count as a silent module.
        QVERIFY(st->start({"[Handler]", "Aktiv=Ja", "Zeitlimit=1000", "Klasse1=UBeiIref 1000 1199",
                           "Klasse2=UBeiIref 1200 1299", "Klasse3=UBeiIref 1300 1449",
                           "Klasse4=UBeiIref 1450 1600"}));
        QVERIFY(st->waitForRx(QStringLiteral("A")));
        // Ready once the program has read the module: BEREIT written.
        QVERIFY2(waitIo("BEREIT 1", 0), qPrintable(outputsText()));
        QString why;
        QVERIFY2(systest::RunSeries(*st, "varistor uref=1500 iref=1e-3 alpha=10", why, 180000),
                 qPrintable(why));
        starts = st->rxCount(QStringLiteral("O"));
        // A series the operator started keeps the handler busy and is sorted too.
        QVERIFY(ioEvent("BUSY 1", 0) >= 0);
        QVERIFY2(waitIo("TESTENDE 1", 0), qPrintable(outputsText()));
    }

    // Each test begins with the module as a line has it: interlock closed, link up, no fault.
    void init()
    {
        for (const QByteArray c : {"io interlock close", "io link", "io fault none"})
            QCOMPARE(st->sim().control(c), QByteArray("ok"));
    }

    void sorting_data()
    {
        QTest::addColumn<QByteArray>("uref");
        QTest::addColumn<QString>("verdict"); // IO or NIO
        QTest::addColumn<int>("bin");
        QTest::newRow("class 1") << QByteArray("1200") << "IO" << 1;
        QTest::newRow("class 2") << QByteArray("1340") << "IO" << 2;
        QTest::newRow("class 3") << QByteArray("1500") << "IO" << 3;
        QTest::newRow("class 4") << QByteArray("1650") << "IO" << 4;
        QTest::newRow("in no class") << QByteArray("900") << "NIO" << 0;
    }

    void sorting()
    {
        QFETCH(QByteArray, uref);
        QFETCH(QString, verdict);
        QFETCH(int, bin);
        QCOMPARE(st->sim().control("dut 1+ varistor uref=" + uref + " iref=1e-3 alpha=10"),
                 QByteArray("ok"));
        const int from = eventCount();
        QVERIFY(startByHandler());
        QVERIFY2(waitIo("BUSY 1", from), qPrintable(outputsText()));
        QVERIFY2(ended(from), qPrintable(outputsText()));
        const int pulse = ioEvent("TESTENDE 1", from);
        QVERIFY2(waitIo("TESTENDE 0", pulse), qPrintable(outputsText()));
        // The verdict lines stay until the next start; BUSY went before TESTENDE came.
        const QHash<QString, int> out = outputs();
        QCOMPARE(out.value("BUSY"), 0);
        QCOMPARE(out.value("HVEIN"), 0);
        QCOMPARE(out.value("IO"), int(verdict == "IO"));
        QCOMPARE(out.value("NIO"), int(verdict == "NIO"));
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(out.value(QStringLiteral("KLASSE%1").arg(k)), int(k == bin));
        QCOMPARE(out.value("BEREIT"), 1);
        QVERIFY(ioEvent("HVEIN 1", from) >= 0);
    }

    // START during a series is ignored (the series runs to its limit stop and is sorted as
    // measured); START with the interlock open starts nothing.
    void startIgnored()
    {
        QCOMPARE(st->sim().control("dut 1+ varistor uref=1500 iref=1e-3 alpha=10"),
                 QByteArray("ok"));
        int from = eventCount();
        QVERIFY(startByHandler());
        QVERIFY(waitIo("BUSY 1", from));
        QVERIFY(giveStart());
        QVERIFY(ended(from));
        QCOMPARE(outputs().value("KLASSE3"), 1); // measured to the end, not stopped early

        QVERIFY(QTest::qWaitFor([&] { return outputs().value("BEREIT") == 1; }, 20000));
        from = eventCount();
        QCOMPARE(st->sim().control("io interlock open"), QByteArray("ok"));
        QVERIFY2(waitIo("BEREIT 0", from), qPrintable(outputsText()));
        QVERIFY(giveStart());
        QCOMPARE(st->sim().control("io interlock close"), QByteArray("ok"));
        // The next START starts the next series: the ones before started none.
        from = eventCount();
        QVERIFY(startByHandler());
        QVERIFY(ended(from));
        QCOMPARE(st->rxCount(QStringLiteral("O")), starts);
    }

    // The interlock opened during a series: the unit stopped at once, its setpoint back to 0,
    // the element n.i.O.
    void interlockStops()
    {
        QCOMPARE(st->sim().control("dut 1+ varistor uref=1650 iref=1e-3 alpha=10"),
                 QByteArray("ok"));
        const int from = eventCount();
        QVERIFY(startByHandler());
        QVERIFY(
            QTest::qWaitFor([&] { return st->sim().status().value("measuring").toBool(); }, 20000));
        const int xBefore = st->rxCount(QStringLiteral("X"));
        QCOMPARE(st->sim().control("io interlock open"), QByteArray("ok"));
        QVERIFY(st->waitForRx(QStringLiteral("X"), xBefore + 1, 5000));
        QVERIFY(QTest::qWaitFor([&] { return st->sim().status().value("setpoint").toInt() == 0; },
                                10000));
        QCOMPARE(st->sim().status().value("measuring").toBool(), false);
        QVERIFY(waitIo("TESTENDE 1", from));
        QCOMPARE(outputs().value("NIO"), 1);
        QCOMPARE(st->sim().control("io interlock close"), QByteArray("ok"));
    }

    // The module's link cut during a series: stopped, said once; back: said once, and a START
    // starts again.
    void linkCut()
    {
        QVERIFY(startByHandler());
        QVERIFY(
            QTest::qWaitFor([&] { return st->sim().status().value("measuring").toBool(); }, 20000));
        const int xBefore = st->rxCount(QStringLiteral("X"));
        QCOMPARE(st->sim().control("io cut 0"), QByteArray("ok"));
        QVERIFY(st->waitForRx(QStringLiteral("X"), xBefore + 1, 5000));
        // The end of test cannot reach a module that is cut off: it comes with the link back.
        const int from = eventCount();
        QCOMPARE(st->sim().control("io link"), QByteArray("ok"));
        QVERIFY2(waitIo("client connected", from), "the program did not come back");
        QVERIFY(startByHandler());
        QVERIFY(ended(from));
    }

    // Faulty answers: said once each, taken as an open interlock, never a crash; after them the
    // module is used again.
    void moduleFaults_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("exception") << QByteArray("exception");
        QTest::newRow("wrong length") << QByteArray("length");
        QTest::newRow("late") << QByteArray("late 1500");
        QTest::newRow("silent") << QByteArray("silent");
    }

    void moduleFaults()
    {
        QFETCH(QByteArray, fault);
        QVERIFY(QTest::qWaitFor([&] { return outputs().value("BEREIT") == 1; }, 20000));
        QCOMPARE(st->sim().control("io fault " + fault), QByteArray("ok"));
        // Several faulty answers in a row: the program asked again and again.
        const int before = requests();
        QVERIFY(QTest::qWaitFor([&] { return requests() >= before + 4; }, 20000));
        QCOMPARE(st->program().state(), QProcess::Running);
        QCOMPARE(st->sim().control("io fault none"), QByteArray("ok"));
        // Used again: a START starts a series.
        const int from = eventCount();
        QVERIFY(startByHandler());
        QVERIFY(ended(from));
    }

    void cleanupTestCase()
    {
        if (!st) return;
        QVERIFY(st->stopProgram());
        const QStringList log = st->logLines();
        const auto count = [&](const QString &text) { return int(log.filter(text).size()); };
        const QString module = QStringLiteral("E/A-Modul des Handlers an 127.0.0.1:");
        QCOMPARE(count(QStringLiteral("START während einer Serie ignoriert")), 1);
        QCOMPARE(count(QStringLiteral("START bei offener Verriegelung ignoriert")), 1);
        // Both stops said; an opening while the unit still reports measuring from the series
        // before (startIgnored opens it right after one) is a stop too, and said as one.
        QVERIFY2(count(QStringLiteral("Verriegelung offen: Serie gestoppt")) >= 2,
                 qPrintable(log.filter(QStringLiteral("Verriegelung")).join(u'\n')));
        QVERIFY2(log.filter(module).filter(QStringLiteral("nicht erreichbar")).size() == 1,
                 qPrintable(log.filter(module).join(u'\n')));
        QCOMPARE(int(log.filter(module).filter(QStringLiteral("mit einer Ausnahme")).size()), 1);
        QCOMPARE(int(log.filter(module).filter(QStringLiteral("antwortet falsch")).size()), 1);
        QCOMPARE(int(log.filter(module).filter(QStringLiteral("nicht rechtzeitig")).size()), 2);
        QCOMPARE(int(log.filter(module).filter(QStringLiteral("antwortet wieder")).size()), 5);
        st.reset();
    }
};

QTEST_GUILESS_MAIN(TstHandlerSim)
#include "tst_handler_sim.moc"
