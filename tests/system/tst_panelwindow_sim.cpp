// The simulator's operator panel window on a real desktop (Xvfb with openbox): real mouse clicks
// on its buttons reach the program as panel lines, so a person can select an element and start
// and stop a series with the mouse alone. The window writes where its buttons are
// (VRT900_SIM_PANEL_MAP); the clicks go through the X server like a person's.
#include "support_desktop.h"
#include "support_station.h"

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QRect>
#include <QtTest>

namespace
{

const QString PanelTitle = QStringLiteral("^Bedienpanel \\(Simulator\\)$");

} // namespace

class TstPanelWindowSim : public QObject
{
    Q_OBJECT

    systest::Desktop desktop_;
    std::unique_ptr<systest::Station> station_;
    QString window_;
    QHash<QString, QRect> buttons_;

    // Clicks the button in the middle, as a person would.
    void click(const QString &name)
    {
        QVERIFY2(buttons_.contains(name), qPrintable(name));
        QVERIFY(desktop_.click(window_, buttons_.value(name).center()));
    }

    QJsonObject simStatus() { return station_->sim().status(); }

private slots:
    void init()
    {
        QVERIFY(desktop_.start());
        station_ = std::make_unique<systest::Station>();
        const QString map = QDir::temp().filePath(
            QStringLiteral("panelmap-%1.txt").arg(QCoreApplication::applicationPid()));
        QFile::remove(map);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop_.display());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("VRT900_SIM_PANEL_MAP"), map);
        station_->sim().setEnvironment(env);
        station_->sim().setExtraArguments({QStringLiteral("--panel-window")});
        station_->setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        station_->setProgramEnvironment(QStringLiteral("DISPLAY"), desktop_.display());
        // Manual setpoint: key S sends "O" alone, knob D moves the setpoint. One test starts
        // with knob C on the rate.
        QStringList ini{QStringLiteral("[Programm]"), QStringLiteral("DAktiv=0")};
        if (QByteArray(QTest::currentTestFunction()) == "elementSelectorPushesKnobCOver")
            ini << QStringLiteral("CAktiv=0");
        QVERIFY(station_->start(ini));
        QVERIFY2(station_->waitForRx(QStringLiteral("A"), 1, 15000),
                 "start-up did not reach the unit");

        // The window is on the desktop and has said where its buttons are.
        window_ = desktop_.waitForWindow(station_->sim().process().processId(), PanelTitle);
        QVERIFY2(!window_.isEmpty(), "the simulator shows no panel window");
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(map); }, 10000));
        QFile f(map);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> p = line.split(' ');
            if (p.size() == 5)
                buttons_.insert(QString::fromLatin1(p[0]),
                                QRect(p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4].toInt()));
        }
        f.remove();
        for (const char *name : {"knobA-minus", "knobA-push", "knobA-plus", "knobD-plus", "keyS",
                                 "keyF", "element0", "element5", "demo"})
            QVERIFY2(buttons_.value(QLatin1String(name)).isValid(), name);
    }

    void cleanup()
    {
        station_.reset();
        desktop_.stop();
        buttons_.clear();
    }

    // Element, setpoint, start and stop: all by mouse. Each click reaches the unit as the
    // command the program makes of the panel line.
    void seriesByMouseAlone()
    {
        QCOMPARE(simStatus().value(QStringLiteral("element")).toInt(), 0);

        click(QStringLiteral("knobC-plus")); // knob C moves the element at start: "1 +"
        QVERIFY2(station_->waitForRx(QStringLiteral("BR1")), "knob C's click did not arrive");
        QTRY_COMPARE(simStatus().value(QStringLiteral("element")).toInt(), 1);

        // The element selector turns knob C click by click: "1 +" -> "2 +" is two clicks.
        click(QStringLiteral("element3"));
        QVERIFY(station_->waitForRx(QStringLiteral("BR2")));
        QVERIFY(station_->waitForRx(QStringLiteral("BR3")));
        QTRY_COMPARE(simStatus().value(QStringLiteral("element")).toInt(), 3);

        click(QStringLiteral("knobD-plus")); // manual setpoint +1.0 %
        QVERIFY(station_->waitForRx(QStringLiteral("S10")));

        click(QStringLiteral("keyS"));
        QVERIFY2(station_->waitForRx(QStringLiteral("O")), "key S did not start the series");
        QTRY_VERIFY(simStatus().value(QStringLiteral("measuring")).toBool());
        click(QStringLiteral("keyS"));
        QVERIFY2(station_->waitForRx(QStringLiteral("X")), "key S did not stop the series");
        QTRY_VERIFY(!simStatus().value(QStringLiteral("measuring")).toBool());

        // Nothing was sent twice: one "O", one "X" for one click each.
        QCOMPARE(station_->rxCount(QStringLiteral("O")), 1);
        QCOMPARE(station_->rxCount(QStringLiteral("X")), 1);
    }

    // Knob C on the rate: the selector's first click moves the rate; it is turned back, the
    // knob pushed over to the element, and the element reached.
    void elementSelectorPushesKnobCOver()
    {
        QCOMPARE(simStatus().value(QStringLiteral("rate")).toInt(), 0);
        QCOMPARE(simStatus().value(QStringLiteral("element")).toInt(), 0);
        click(QStringLiteral("element1"));
        QVERIFY2(station_->waitForRx(QStringLiteral("RR1")),
                 "the first click did not move the rate");
        QVERIFY(station_->waitForRx(QStringLiteral("BR1")));
        QTRY_COMPARE(simStatus().value(QStringLiteral("element")).toInt(), 1);
        QCOMPARE(simStatus().value(QStringLiteral("rate")).toInt(), 0);
        const QStringList rx = station_->received();
        const qsizetype moved = rx.indexOf(QStringLiteral("RR1"));
        const qsizetype back = rx.indexOf(QStringLiteral("RR0"), moved);
        QVERIFY2(moved >= 0 && back > moved && rx.indexOf(QStringLiteral("BR1"), back) > back,
                 qPrintable(rx.join(u' ')));
        QCOMPARE(station_->rxCount(QStringLiteral("BR1")), 1);
    }

    // "Vorführung abspielen" starts the scripted operator; a notice for the person opens a
    // message window; closing the panel window ends the simulator cleanly.
    void demoButtonNoticeAndClose()
    {
        click(QStringLiteral("demo"));
        QTRY_VERIFY_WITH_TIMEOUT(simStatus()
                                     .value(QStringLiteral("demo"))
                                     .toString()
                                     .startsWith(QStringLiteral("running")),
                                 5000);
        QCOMPARE(station_->sim().control("operator stop"), QByteArray("ok"));

        const qint64 pid = station_->sim().process().processId();
        QCOMPARE(desktop_.windowCount(pid, PanelTitle), 1);
        QCOMPARE(station_->sim().control("notice Gespeichert in /tmp/Daten \xc3\xa4"),
                 QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(desktop_.windowCount(pid, PanelTitle), 2, 10000);

        const QString runDir = station_->sim().runDir();
        QVERIFY(QFile::exists(runDir + QStringLiteral("/control")));
        desktop_.close(window_);
        QVERIFY(station_->sim().process().waitForFinished(10000));
        QCOMPARE(station_->sim().process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(station_->sim().process().exitCode(), 0);
        QVERIFY(!QFile::exists(runDir + QStringLiteral("/control")));
    }
};

QTEST_GUILESS_MAIN(TstPanelWindowSim)
#include "tst_panelwindow_sim.moc"
