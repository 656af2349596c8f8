// A whole measurement series through the running program: the simulator's scripted operator
// chooses ranges and element on the panel and starts an autostart series; the ramp climbs
// until the varistor's knee crosses the current limit and the program stops the unit.
#include "support_station.h"

#include <QJsonObject>
#include <QtTest>
#include <algorithm>

class TstSeriesSim : public QObject
{
    Q_OBJECT
private slots:
    void autostartSeriesEndsWithLimitStop()
    {
        systest::Station st;
        QVERIFY(st.start());
        QVERIFY(st.waitForRx(QStringLiteral("A")));
        QCOMPARE(st.sim().control("operator demo"), QByteArray("ok"));
        QString demo;
        QVERIFY(QTest::qWaitFor(
            [&] {
                demo = st.sim().status().value(QStringLiteral("demo")).toString();
                return demo == QStringLiteral("done") || demo.startsWith(QStringLiteral("failed"));
            },
            180000));
        QCOMPARE(demo, QStringLiteral("done"));

        // The order on the wire: records while the ramp climbs, then "X" and "S0".
        qint64 lastRecordBeforeStop = 0, stopAt = 0;
        int ramps = 0, records = 0;
        QStringList after;
        for (const QJsonValue &v : st.events()) {
            const QJsonObject o = v.toObject();
            const QString kind = o.value(QStringLiteral("kind")).toString();
            const QString text = o.value(QStringLiteral("text")).toString();
            const qint64 t = qint64(o.value(QStringLiteral("t_ns")).toDouble());
            if (stopAt) {
                if (kind == QStringLiteral("rx"))
                    after << text;
                continue;
            }
            if (kind == QStringLiteral("record")) {
                lastRecordBeforeStop = t;
                ++records;
            } else if (kind == QStringLiteral("rx") && text.startsWith(u'S') && text != QStringLiteral("S0")) {
                ++ramps;
            } else if (kind == QStringLiteral("rx") && text == QStringLiteral("X")) {
                stopAt = t;
            }
        }
        QVERIFY2(stopAt > 0, "the program never stopped the unit");
        QVERIFY2(records > 5 && ramps > 5, qPrintable(QStringLiteral("%1 records, %2 ramp steps").arg(records).arg(ramps)));
        QCOMPARE(after.value(0), QStringLiteral("S0"));
        // Nothing raises the setpoint after the limit stop.
        QVERIFY(std::none_of(after.begin(), after.end(), [](const QString &c) {
            return c.startsWith(u'S') && c != QStringLiteral("S0");
        }));
        qInfo("stop latency (violating record ready -> \"X\" at the unit): %.3f ms",
              (stopAt - lastRecordBeforeStop) / 1e6);
        QVERIFY(st.stopProgram());
    }
};

QTEST_GUILESS_MAIN(TstSeriesSim)
#include "tst_series_sim.moc"
