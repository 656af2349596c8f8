// The two instrument links of the running program against the simulated test unit and panel:
// what reaches the wire for the operator's knobs and keys, error answers, and lines that are
// pulled and plugged in again.
#include "support_station.h"

#include <QJsonObject>
#include <QtTest>

class TstLinksSim : public QObject
{
    Q_OBJECT

    static bool linkEvent(systest::Station &st, const QString &text)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QJsonValue &v : st.events()) {
                    const QJsonObject o = v.toObject();
                    if (o.value(QStringLiteral("kind")).toString() == QStringLiteral("link") &&
                        o.value(QStringLiteral("text")).toString().contains(text))
                        return true;
                }
                return false;
            },
            10000);
    }

private slots:
    void operatorOnTheWire()
    {
        systest::Station st;
        QVERIFY(st.start());
        QVERIFY2(st.waitForRx(QStringLiteral("A")), "start-up did not ask the unit");
        QCOMPARE(st.rxCount(QStringLiteral("A")), 1);

        // Knob A pushed (range mode), turned by +1: one range up from what the unit reported.
        const int range = st.sim().status().value(QStringLiteral("current_range")).toInt();
        const QString up = QStringLiteral("IR%1").arg(range + 1);
        QCOMPARE(st.sim().control("panel A"), QByteArray("ok"));
        QCOMPARE(st.sim().control("panel A+1"), QByteArray("ok"));
        QVERIFY(st.waitForRx(up));

        // Pushed back to limit mode, +3: the limit rises from 80 to 83 and is stored.
        st.sim().control("panel A");
        st.sim().control("panel A+3");
        QTRY_COMPARE_WITH_TIMEOUT(st.iniValue(QStringLiteral("Programm"), QStringLiteral("StromLimit")),
                                  QStringLiteral("83"), 10000);

        // Key S with no element chosen sends nothing; knob C (element mode) chooses "1 +".
        st.sim().control("panel S");
        st.sim().control("panel C+1");
        QVERIFY(st.waitForRx(QStringLiteral("BR1")));
        QVERIFY(!st.received().contains(QStringLiteral("O")));

        // Key S twice: the start (autostart: the start value, then "O"), and, once the unit
        // reported "Z1", the stop.
        st.sim().control("panel S");
        QVERIFY(st.waitForRx(QStringLiteral("O")));
        QTRY_VERIFY_WITH_TIMEOUT(st.sim().status().value(QStringLiteral("measuring")).toBool(), 10000);
        st.sim().control("panel S");
        QVERIFY(st.waitForRx(QStringLiteral("X")));
        const QStringList rx = st.received();
        const qsizetype o = rx.indexOf(QStringLiteral("O"));
        QVERIFY(o > 0 && rx.at(o - 1).startsWith(u'S'));
        QCOMPARE(rx.count(QStringLiteral("X")), 1);

        // A communication error answers the next start: the program replies with "X".
        QCOMPARE(st.sim().control("fault comm"), QByteArray("ok"));
        st.sim().control("panel S");
        QVERIFY(st.waitForRx(QStringLiteral("X"), 2));
        st.sim().control("clear");

        // Answers in pieces are decoded once: a range step is answered and shown once.
        st.sim().control("fault split");
        st.sim().control("panel A");
        st.sim().control("panel A-1");
        QVERIFY(st.waitForRx(QStringLiteral("IR%1").arg(range)));
        st.sim().control("clear");

        QVERIFY(st.stopProgram());
        // The close command stops the unit: "X", "S0", "B0".
        const QStringList tail = st.received().mid(st.received().size() - 3);
        QCOMPARE(tail, QStringList({QStringLiteral("X"), QStringLiteral("S0"), QStringLiteral("B0")}));
    }

    void linesPulledAndBack()
    {
        systest::Station st;
        QVERIFY(st.start());
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        const int range = st.sim().status().value(QStringLiteral("current_range")).toInt();

        // The device line is gone for 300 ms; the next command after it is back still arrives.
        QCOMPARE(st.sim().control("fault unplug messgeraet 300"), QByteArray("ok"));
        QVERIFY(linkEvent(st, QStringLiteral("messgeraet")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(st.sim().devicePath()), 10000);
        st.sim().control("panel A");
        st.sim().control("panel A+1");
        QVERIFY(st.waitForRx(QStringLiteral("IR%1").arg(range + 1), 1, 15000));

        // The panel line is gone for 300 ms; afterwards its lines act again.
        QCOMPARE(st.sim().control("fault unplug bedienpanel 300"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(st.sim().panelPath()), 10000);
        // The program finds the panel again on its own; until then lines may be lost.
        QVERIFY(QTest::qWaitFor(
            [&] {
                st.sim().control("panel A+1");
                return st.waitForRx(QStringLiteral("IR%1").arg(range + 2), 1, 700);
            },
            15000));
        QVERIFY(st.stopProgram());
    }
};

QTEST_GUILESS_MAIN(TstLinksSim)
#include "tst_links_sim.moc"
