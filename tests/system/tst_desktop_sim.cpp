// The program on a real desktop: Xvfb with the openbox window manager, keys and close requests
// sent through the window manager as an operator's would be, and the simulated station. The
// offscreen platform activates every window at once and has no window manager, so it hides
// faults of activation, focus and closing; these are shown here.
//
// A window that openbox puts on another desktop is not activated at its own request (as with
// focus-stealing prevention or a second screen): that is how activation is delayed or refused.
#include "support_desktop.h"
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

using systest::Desktop;

qint64 rxTimeNs(systest::Station &st, const QString &text)
{
    for (const QJsonValue &v : st.events()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("kind")).toString() == QStringLiteral("rx") &&
            o.value(QStringLiteral("text")).toString() == text)
            return qint64(o.value(QStringLiteral("t_ns")).toDouble());
    }
    return -1;
}

qint64 firstRecordNs(systest::Station &st)
{
    for (const QJsonValue &v : st.events())
        if (v.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("record"))
            return qint64(v.toObject().value(QStringLiteral("t_ns")).toDouble());
    return -1;
}

const QStringList StationIni{QStringLiteral("[Programm]"), QStringLiteral("DAktiv=0")};

} // namespace

class TstDesktopSim : public QObject
{
    Q_OBJECT

    void startOn(Desktop &d, systest::Station &st)
    {
        st.setProgramEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        st.setProgramEnvironment(QStringLiteral("DISPLAY"), d.display());
        QVERIFY(st.start(StationIni));
        QVERIFY2(st.waitForRx(QStringLiteral("A"), 1, 15000), "start-up did not reach the unit");
        // Element "1 +" by the panel's knob C.
        st.sim().control("panel C+1");
        QVERIFY(st.waitForRx(QStringLiteral("BR1")));
    }

    // The close request of the window manager stops the unit and ends the program cleanly.
    void closeStopsTheUnit(Desktop &d, systest::Station &st, const QString &window,
                           const char *label)
    {
        const int xBefore = st.rxCount(QStringLiteral("X"));
        const qint64 t0 = systest::MonotonicNs();
        d.close(window);
        QVERIFY2(st.waitForRx(QStringLiteral("B0"), 1, 15000), "the unit was not stopped");
        QVERIFY(st.program().waitForFinished(20000));
        QCOMPARE(st.program().exitStatus(), QProcess::NormalExit);
        QCOMPARE(st.program().exitCode(), 0);
        const QStringList rx = st.received();
        const qsizetype x = rx.lastIndexOf(QStringLiteral("X"));
        QCOMPARE(st.rxCount(QStringLiteral("X")), xBefore + 1);
        QVERIFY(x >= 0 && x + 2 < rx.size());
        QCOMPARE(rx.mid(x, 3),
                 (QStringList{QStringLiteral("X"), QStringLiteral("S0"), QStringLiteral("B0")}));
        const double ms = (rxTimeNs(st, QStringLiteral("B0")) - t0) / 1e6;
        qInfo("FIGURE %s: close request -> \"B0;\" at the unit: %.1f ms", label, ms);
    }

private slots:
    // Activation only by the operator, 2 s after the start: the acquisition runs from the
    // start-up regardless, and the later activation changes nothing.
    void seriesRunsWhileActivationIsDelayed()
    {
        Desktop d;
        QVERIFY(d.start(Desktop::Activation::OnlyByTheOperator));
        systest::Station st;
        startOn(d, st);
        const QString main = d.mainWindow(st.program().processId());
        QVERIFY(!main.isEmpty());
        QVERIFY(d.activeWindow() != main);

        st.sim().control("panel S");
        QVERIFY(st.waitForRx(QStringLiteral("O")));
        QVERIFY2(QTest::qWaitFor([&] { return firstRecordNs(st) > 0; }, 15000),
                 "no record: the acquisition thread was never started");
        const qint64 first = firstRecordNs(st);
        qInfo("FIGURE activation delayed: program start -> first record: %.1f ms (start -> \"A;\" "
              "%.1f ms, series start \"O;\" -> first record %.1f ms)",
              (first - st.programStartNs()) / 1e6,
              (rxTimeNs(st, QStringLiteral("A")) - st.programStartNs()) / 1e6,
              (first - rxTimeNs(st, QStringLiteral("O"))) / 1e6);

        // The operator's activation, 2 s after the start.
        QTest::qWait(int(
            std::max<qint64>(0, 2000 - (systest::MonotonicNs() - st.programStartNs()) / 1000000)));
        d.activate(main);
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        st.sim().control("panel S");
        QVERIFY(st.waitForRx(QStringLiteral("X")));
        QCOMPARE(st.rxCount(QStringLiteral("O")), 1);
        closeStopsTheUnit(d, st, main, "activation delayed");
    }

    // B shows the panel window; the keyboard stays with the main window, so S stops the series.
    void keysReachTheMainWindowAfterAToolWindow()
    {
        Desktop d;
        QVERIFY(d.start(Desktop::Activation::Given));
        systest::Station st;
        startOn(d, st);
        const QString main = d.mainWindow(st.program().processId());
        QVERIFY(!main.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);

        d.key(QStringLiteral("s"));
        QVERIFY2(st.waitForRx(QStringLiteral("O")), "S did not start the series");
        QTRY_VERIFY_WITH_TIMEOUT(st.sim().status().value(QStringLiteral("measuring")).toBool(),
                                 10000);

        d.key(QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(d.isVisible(QStringLiteral("Bedienpanel")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        d.key(QStringLiteral("s"));
        QVERIFY2(st.waitForRx(QStringLiteral("X")), "S after B did not stop the series");

        // M and the X-Y-T view (F2) hand the keyboard back too.
        d.key(QStringLiteral("m"));
        QTRY_VERIFY_WITH_TIMEOUT(d.isVisible(QStringLiteral("VTR900")), 10000);
        d.key(QStringLiteral("F2"));
        QTRY_VERIFY_WITH_TIMEOUT(d.isVisible(QStringLiteral("X-Y-T Darstellung")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        d.key(QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(QStringLiteral("Bedienpanel")), 10000);

        closeStopsTheUnit(d, st, main, "activation given");
    }

    // The window manager never activates the program: the close still stops the unit.
    void closeWithoutActivation()
    {
        Desktop d;
        QVERIFY(d.start(Desktop::Activation::OnlyByTheOperator));
        systest::Station st;
        startOn(d, st);
        const QString main = d.mainWindow(st.program().processId());
        QVERIFY(!main.isEmpty());
        QVERIFY(d.activeWindow() != main);
        closeStopsTheUnit(d, st, main, "never activated");
    }
};

QTEST_GUILESS_MAIN(TstDesktopSim)
#include "tst_desktop_sim.moc"
