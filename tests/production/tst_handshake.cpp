// The handler's handshake: each row is a sequence of events and the start actions it gave and
// the outputs after it. Events: "S1"/"S0" START high/low (interlock closed), "s1" START high
// with the interlock open, "run" the series started, "io2"/"nio" the series ended sorted (bin
// after "io"), "tN" the clock at N ms; the series ends at 1000 ms, the pulse lasts 200 ms.
#include "production/handshake.h"

#include <QTest>

using production::Bit;
using production::HandlerOutput;
using production::Handshake;
using production::OutputBits;

class TstHandshake : public QObject
{
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
};

namespace
{

const OutputBits Bereit = Bit(HandlerOutput::Bereit), Busy = Bit(HandlerOutput::Busy),
                 Testende = Bit(HandlerOutput::Testende), Io = Bit(HandlerOutput::Io),
                 Nio = Bit(HandlerOutput::Nio), K1 = Bit(HandlerOutput::Klasse1),
                 K2 = Bit(HandlerOutput::Klasse2), K4 = Bit(HandlerOutput::Klasse4),
                 Hv = Bit(HandlerOutput::HvEin);

} // namespace

void TstHandshake::sequence_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("interlockClosed");
    QTest::addColumn<bool>("hvOn");
    QTest::addColumn<QString>("actions"); // one letter per START edge event: n s T I
    QTest::addColumn<int>("outputs");

    QTest::newRow("idle") << "" << true << false << "" << int(Bereit);
    QTest::newRow("idle, interlock open") << "" << false << false << "" << 0;
    QTest::newRow("rising START starts") << "S1" << true << false << "s" << int(Bereit);
    QTest::newRow("START held gives one start")
        << "S1 S1 S1" << true << false << "snn" << int(Bereit);
    QTest::newRow("testing: busy, HV follows") << "S1 run" << true << true << "s" << int(Busy | Hv);
    QTest::newRow("START during the series ignored")
        << "S1 run S0 S1" << true << true << "sT" << int(Busy | Hv);
    QTest::newRow("START with the interlock open ignored") << "s1" << false << false << "I" << 0;
    QTest::newRow("then closed: a new edge is needed")
        << "s1 S1" << true << false << "In" << int(Bereit);
    QTest::newRow("i.O. in class 2, pulse on")
        << "S1 run io2 t1100" << true << false << "s" << int(Testende | Io | K2);
    QTest::newRow("n.i.O., pulse on")
        << "S1 run nio t1199" << true << false << "s" << int(Testende | Nio);
    QTest::newRow("pulse over: ready, verdict kept")
        << "S1 run io4 t1200" << true << false << "s" << int(Bereit | Io | K4);
    QTest::newRow("START during the pulse ignored")
        << "S1 run S0 io1 S1 t1100" << true << false << "sT" << int(Testende | Io | K1);
    QTest::newRow("next series clears the verdict")
        << "S1 run io1 t1200 S0 S1 run" << true << false << "ss" << int(Busy);
    QTest::newRow("series started by the operator")
        << "run" << true << true << "" << int(Busy | Hv);
    QTest::newRow("end without a series ignored")
        << "io1 t1200" << true << false << "" << int(Bereit);
}

void TstHandshake::sequence()
{
    QFETCH(QString, events);
    QFETCH(bool, interlockClosed);
    QFETCH(bool, hvOn);
    Handshake h(200);
    QString actions;
    for (const QString &e : events.split(u' ', Qt::SkipEmptyParts)) {
        if (e == u"S1" || e == u"S0" || e == u"s1") {
            switch (h.startInput(e != u"S0", e != u"s1")) {
            case Handshake::StartAction::None:
                actions += u'n';
                break;
            case Handshake::StartAction::Start:
                actions += u's';
                break;
            case Handshake::StartAction::IgnoredTesting:
                actions += u'T';
                break;
            case Handshake::StartAction::IgnoredInterlock:
                actions += u'I';
                break;
            }
            if (e == u"S0") actions.chop(1); // a falling edge asks for nothing: not listed
        } else if (e == u"run") {
            h.seriesStarted();
        } else if (e == u"nio") {
            h.seriesEnded({false, 0}, 1000);
        } else if (e.startsWith(u"io")) {
            h.seriesEnded({true, e.mid(2).toInt()}, 1000);
        } else if (e.startsWith(u't')) {
            h.tick(e.mid(1).toInt());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown event ") + e));
        }
    }
    QTEST(actions, "actions");
    QFETCH(int, outputs);
    QCOMPARE(int(h.outputs(interlockClosed, hvOn)), outputs);
}

QTEST_GUILESS_MAIN(TstHandshake)
#include "tst_handshake.moc"
