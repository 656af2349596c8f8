// What the two instrument links cause in the main window: every panel line through the real
// parser into the step, selection and key operations, and the test unit's reports.
#include "support_paramfixture.h"

#include "app/linkactions.h"
#include "links/deviceanswer.h"
#include "links/panelline.h"

using namespace paramtest;

// Feeds parsed panel lines and device answers to ApplyPanelMessage and ApplyDeviceAnswer against
// the fixture's parameters, checking the values moved, the commands sent and the targets called.
class TstLinkActions : public QObject, ParamFixture
{
    Q_OBJECT

    void loadStation()
    {
        // One INI for every row, so each row starts from the same knob values.
        loadWith({QStringLiteral("Strombereich=2"), QStringLiteral("SpannungsBereich=2"),
                  QStringLiteral("Messrate=2"), QStringLiteral("MessElement=1"),
                  QStringLiteral("SpannungsLimit=50"), QStringLiteral("StromLimit=50"),
                  QStringLiteral("SpannungsSollwertManuell=100"),
                  QStringLiteral("SpannungsStartwert=100"),
                  QStringLiteral("SpannungsSchrittweite=10")});
    }

private slots:
    // QTest calls init and cleanup around every test function and every data row.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // sel: the knob selections A, B, C, D as digits; op: the parameter that moves (-1: none);
    // command: what goes to the unit, followed by the parameter's new value.
    void panelMessage_data()
    {
        // line is the raw panel text, delta the expected change of the moved knob, and key the key
        // actions expected, in order.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("sel");
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        // With DAktiv 0, D+3 moves the setpoint by 30, ten per count, and sends S with the new
        // value; the start value also moves ten per count but sends nothing.
        QTest::newRow("D, DAktiv 0: setpoint x10") << "D+3"
                                                   << "1110" << int(Sollwert) << 30 << "S"
                                                   << "";
        QTest::newRow("D, DAktiv 1: start value x10") << "D-2"
                                                      << "1111" << int(Startwert) << -20 << ""
                                                      << "";
        // Step width moves one per count and sends nothing; with DAktiv 3 a D turn touches no
        // parameter.
        QTest::newRow("D, DAktiv 2: step width") << "D+4"
                                                 << "1112" << int(Schrittweite) << 4 << ""
                                                 << "";
        QTest::newRow("D, DAktiv 3: nothing") << "D+4"
                                              << "1113" << -1 << 0 << ""
                                              << "";
        // A count that cannot be read or does not fit 32 bits counts as one step in the sign's
        // direction: +1 times ten gives 10, -1 times ten gives -10.
        QTest::newRow("D, unreadable count: by the sign") << "D+x7"
                                                          << "1110" << int(Sollwert) << 10 << "S"
                                                          << "";
        QTest::newRow("D, count past 32 bits: by the sign") << "D-99999999999"
                                                            << "1110" << int(Sollwert) << -10 << "S"
                                                            << "";
        // B+5 in range mode (BAktiv 0) raises the voltage range by only 1 and sends VR with it;
        // limit mode (BAktiv 1) moves the limit by the full count, -5, and sends nothing.
        QTest::newRow("B, range mode: by the sign") << "B+5"
                                                    << "1011" << int(Spannungsbereich) << 1 << "VR"
                                                    << "";
        QTest::newRow("B, limit mode: by the count") << "B-5"
                                                     << "1111" << int(Spannungslimit) << -5 << ""
                                                     << "";
        // A follows the same rule: AAktiv 0 is the current range, one step down with IR; AAktiv 1
        // the current limit, the full count with nothing sent.
        QTest::newRow("A, range mode") << "A-3"
                                       << "0111" << int(Strombereich) << -1 << "IR"
                                       << "";
        QTest::newRow("A, limit mode") << "A+7"
                                       << "1111" << int(Stromlimit) << 7 << ""
                                       << "";
        // Both C modes move by one in the sign's direction: CAktiv 1 the measuring element with
        // BR, CAktiv 0 the rate with RR.
        QTest::newRow("C, element mode") << "C+2"
                                         << "1111" << int(Messelement) << 1 << "BR"
                                         << "";
        QTest::newRow("C, rate mode") << "C-2"
                                      << "1101" << int(Messrate) << -1 << "RR"
                                      << "";
        // Bare F and S lines call the matching key action once and move no parameter.
        QTest::newRow("key F") << "F"
                               << "1111" << -1 << 0 << ""
                               << "F";
        QTest::newRow("key S") << "S"
                               << "1111" << -1 << 0 << ""
                               << "S";
    }
    void panelMessage()
    {
        QFETCH(QString, line);
        QFETCH(QString, sel);
        QFETCH(int, op);
        QFETCH(int, delta);
        QFETCH(QString, command);
        QFETCH(QString, key);
        loadStation();
        // digitValue of each sel character gives the selection; the rows use only 0 to 3.
        params->AAktiv = sel[0].digitValue();
        params->BAktiv = sel[1].digitValue();
        params->CAktiv = sel[2].digitValue();
        params->DAktiv = sel[3].digitValue();
        // The row's member pointer picks its TDigiPoti; without a moved parameter before stays 0
        // and is unused.
        const qint32 before = op >= 0 ? (params.get()->*Ops[op].poti).Value : 0;
        QString keys;
        app::PanelKeys k;
        k.fKeyAction = [&] { keys += u'F'; };
        k.startStopSeries = [&] { keys += u'S'; };
        const std::optional<links::PanelMessage> m = links::ParsePanelLine(line);
        QVERIFY(m);
        // Each key action appends a letter, so the comparison also catches an action fired twice
        // or the wrong one.
        app::ApplyPanelMessage(*m, *params, k);
        QCOMPARE(keys, key);
        if (op >= 0) {
            const qint32 after = (params.get()->*Ops[op].poti).Value;
            QCOMPARE(after - before, delta);
            // Exactly one command, the prefix followed by the value after the step, or none when
            // the row's command is empty.
            QCOMPARE(sentCommands, command.isEmpty()
                                       ? QStringList()
                                       : QStringList{command + QString::number(after)});
        } else {
            // Rows that move nothing must send nothing, key rows included.
            QVERIFY(sentCommands.isEmpty());
        }
    }

    // Knob pushes move the selection of their knob.
    void panelPress()
    {
        loadStation();
        // A, B and C start at 1 and D at 0, so each knob's change from its start is visible.
        params->AAktiv = params->BAktiv = params->CAktiv = 1;
        params->DAktiv = 0;
        for (const char *l : {"A", "B", "C", "D"})
            app::ApplyPanelMessage(*links::ParsePanelLine(QLatin1String(l)), *params, {});
        // Each push moved its selection on: from 1 to 0 for A, B and C, from 0 to 1 for D, with no
        // command sent.
        QCOMPARE(params->AAktiv, 0);
        QCOMPARE(params->BAktiv, 0);
        QCOMPARE(params->CAktiv, 0);
        QCOMPARE(params->DAktiv, 1);
        QVERIFY(sentCommands.isEmpty());
    }

    void deviceAnswer_data()
    {
        // active is what programActive answers, message the DeviceAnswer::Message as an int for
        // the column, shown what the targets recorded, in order.
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("shown");
        using M = links::DeviceAnswer::Message;
        // The unit's error reaches the log and the series' end note also while another
        // application is in front.
        QTest::newRow("error, active")
            << true << int(M::Error) << "error:Sicherheitskreis offen unit:Sicherheitskreis offen";
        // Only the first target differs: showError while this program is active, logError
        // otherwise; unitError follows in both.
        QTest::newRow("error, other application active")
            << false << int(M::Error) << "log:Sicherheitskreis offen unit:Sicherheitskreis offen";
        QTest::newRow("hide, active") << true << int(M::Hide) << "hide";
        // Hide reaches hideMessage only while active; None calls no message target.
        QTest::newRow("hide, other application active") << false << int(M::Hide) << "";
        QTest::newRow("no message") << true << int(M::None) << "";
    }
    // The reported values are applied and shown with one refresh; the message window only
    // hears of it while the operator works with this program, the log always.
    void deviceAnswer()
    {
        QFETCH(bool, active);
        QFETCH(int, message);
        QFETCH(QString, shown);
        loadStation();
        links::DeviceAnswer a;
        // Each value differs from what loadStation set, so every comparison below shows it was
        // applied.
        a.spannungsbereich = 1;
        a.strombereich = 3;
        a.messrate = 0;
        a.messelement = 2;
        a.sollwertSpannung = 250;
        a.refreshDisplay = true;
        a.hint = QStringLiteral("build 3.0");
        a.message = links::DeviceAnswer::Message(message);
        a.messageText = QStringLiteral("Sicherheitskreis offen");
        QString seen, hint;
        app::AnswerTargets t;
        t.programActive = [&] { return active; };
        t.setHint = [&](const QString &h) { hint = h; };
        t.showError = [&](const QString &text) { seen += QStringLiteral("error:") + text; };
        t.logError = [&](const QString &text) { seen += QStringLiteral("log:") + text; };
        t.unitError = [&](const QString &text) { seen += QStringLiteral(" unit:") + text; };
        t.hideMessage = [&] { seen += QStringLiteral("hide"); };
        // Each refresh sets the current axis once, so the difference in currentAxisSets counts
        // refreshes.
        const int refreshesBefore = chart->currentAxisSets;
        app::ApplyDeviceAnswer(a, *params, t);
        QCOMPARE(params->PotiSpannungsbereich.Value, 1);
        QCOMPARE(params->PotiStrombereich.Value, 3);
        QCOMPARE(params->PotiMessrate.Value, 0);
        QCOMPARE(params->PotiMesselement.Value, 2);
        QCOMPARE(params->PotiSollwertSpannung.Value, 250);
        QCOMPARE(chart->currentAxisSets - refreshesBefore, 1);
        // A setpoint of 250 shows as "25 % ": the value divided by ten, a percent sign and a
        // trailing space.
        QCOMPARE(fieldText(ParamField::SollwertSpannung), QStringLiteral("25 % "));
        QCOMPARE(hint, QStringLiteral("build 3.0"));
        QCOMPARE(seen, shown);
        // Applying an answer sends nothing back to the unit.
        QVERIFY(sentCommands.isEmpty());
    }

    // An answer without values neither changes nor refreshes anything.
    void deviceAnswerWithoutValues()
    {
        loadStation();
        const int refreshesBefore = chart->currentAxisSets;
        const qint32 range = params->PotiStrombereich.Value;
        // Empty AnswerTargets: a default answer must reach none of them.
        app::ApplyDeviceAnswer(links::DeviceAnswer{}, *params, {});
        QCOMPARE(chart->currentAxisSets, refreshesBefore);
        QCOMPARE(params->PotiStrombereich.Value, range);
    }
};

QTEST_MAIN(TstLinkActions)
#include "tst_linkactions.moc"
