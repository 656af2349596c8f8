// The program on a real desktop: Xvfb with the openbox window manager, keys and close requests
// sent through the window manager as an operator's would be, and the simulated station. The
// offscreen platform activates every window at once and has no window manager, so it hides
// faults of activation, focus and closing; these are shown here.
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

// The client windows from the bottom of the window manager's stack to its top (decimal ids, as
// xdotool names them).
QStringList stackingOrder(const Desktop &d)
{
    // _NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x200007, 0x400003
    const QString out = QString::fromLatin1(
        d.run(QStringLiteral("xprop"),
              {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
    QStringList ids;
    for (const QString &hex : out.section(u'#', 1).split(u',', Qt::SkipEmptyParts))
        ids << QString::number(hex.trimmed().toULongLong(nullptr, 16));
    return ids;
}

// A picture of the whole screen, kept beside the build for a look.
QString screenShot(const Desktop &d, const QString &name)
{
    const QString dir = qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
                        QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString file = dir + u'/' + name + QStringLiteral(".png");
    int rc = -1;
    d.run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}, &rc);
    return rc == 0 ? file : QString();
}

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

    // Every tool window open (panel, device, scope status, the X-Y-T view that stays on top):
    // each modal dialog comes up at the top of the stack with the keyboard, and Escape, typed
    // by the operator, closes it.
    void modalDialogAboveEveryToolWindow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("dialog"); // its caption
        QTest::newRow("F1: INI editor") << "F1"
                                        << "^Talvek\\.ini$";
        QTest::newRow("F3: file name question") << "F3"
                                                << "^Eingabe$";
    }
    void modalDialogAboveEveryToolWindow()
    {
        QFETCH(QString, key);
        QFETCH(QString, dialog);
        Desktop d;
        QVERIFY(d.start(Desktop::Activation::WindowManagerDefault));
        systest::Station st;
        startOn(d, st);
        const qint64 pid = st.program().processId();
        const QString main = d.mainWindow(pid);
        QVERIFY(!main.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        const struct {
            const char *key, *window;
        } tools[] = {{"b", "Bedienpanel"},
                     {"m", "VTR900"},
                     {"i", "HS3"},
                     {"F2", "X-Y-T Darstellung"}};
        // Each window up, and the keyboard back at the main window, before the next key (a key
        // typed while the window manager moves the keyboard may be lost: typed again then).
        for (const auto &tool : tools) {
            bool shown = false;
            for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
                QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
                d.key(QLatin1String(tool.key));
                shown = QTest::qWaitFor([&] { return d.isVisible(QLatin1String(tool.window)); },
                                        3000);
            }
            QVERIFY2(shown, tool.window);
            QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        }

        d.key(key);
        const QString dlg = d.waitForWindow(pid, dialog);
        QVERIFY2(!dlg.isEmpty(), "the dialog did not come up");
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), dlg, 10000);
        // Above every other shown window of the program (the message window aside).
        QStringList others;
        for (const QString &w : d.visibleWindows(pid, QStringLiteral(".*")))
            if (w != dlg && d.windowName(w) != QStringLiteral("Meldung")) others << w;
        QVERIFY(others.size() >= 4);
        auto onTop = [&] {
            const QStringList order = stackingOrder(d);
            const qsizetype mine = order.indexOf(dlg);
            return mine >= 0 && std::all_of(others.cbegin(), others.cend(), [&](const QString &w) {
                       return order.indexOf(w) < mine;
                   });
        };
        auto stack = [&] {
            QStringList named;
            for (const QString &w : stackingOrder(d))
                named << w + QStringLiteral(" \"") + d.windowName(w) + u'"' + u' ' +
                             QString::fromLatin1(d.run(QStringLiteral("xprop"),
                                                       {QStringLiteral("-id"), w,
                                                        QStringLiteral("_NET_WM_STATE"),
                                                        QStringLiteral("WM_TRANSIENT_FOR")}))
                                 .replace(u'\n', u' ');
            return QStringLiteral("dialog ") + dlg + QStringLiteral(", stack bottom to top:\n") +
                   named.join(u'\n');
        };
        QVERIFY2(QTest::qWaitFor(onTop, 10000), qPrintable(stack()));
        const QString shot = screenShot(d, QStringLiteral("modal_") + key);
        QVERIFY(!shot.isEmpty());
        qInfo("screen shot: %s", qPrintable(shot));

        d.key(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(d.windowCount(pid, dialog), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        QVERIFY(st.stopProgram());
    }

    // The settings dialog (chart menu, "Setup") takes the keyboard: the first Escape closes it.
    void settingsDialogTakesTheKeyboard()
    {
        Desktop d;
        QVERIFY(d.start(Desktop::Activation::WindowManagerDefault));
        systest::Station st;
        startOn(d, st);
        const qint64 pid = st.program().processId();
        const QString main = d.mainWindow(pid);
        QVERIFY(!main.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        // The start-up notice has gone (it lies over the middle of the chart).
        QTRY_COMPARE_WITH_TIMEOUT(d.windowCount(pid, QStringLiteral("^Meldung$")), 0, 15000);
        // The chart's pop-up menu by the right button in the chart.
        auto menus = [&] {
            const QByteArray ids = d.run(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(pid),
                                          QStringLiteral("--class"), QStringLiteral(".*")});
            return ids.isEmpty() ? 0 : int(ids.count('\n')) + 1;
        };
        const int before = menus();
        d.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                          main, QStringLiteral("640"), QStringLiteral("650")});
        d.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY_WITH_TIMEOUT(menus() > before, 10000);
        d.key(QStringLiteral("Down")); // "Grafik einstellen"
        d.key(QStringLiteral("Down")); // "Setup"
        d.key(QStringLiteral("Return"));
        const QString setup = d.waitForWindow(pid, QStringLiteral("^Einstellungen VRT900$"));
        QVERIFY2(!setup.isEmpty(), "the settings dialog did not come up");
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), setup, 10000);
        const QString shot = screenShot(d, QStringLiteral("settings_dialog"));
        qInfo("screen shot: %s", qPrintable(shot));
        d.key(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(d.windowCount(pid, QStringLiteral("^Einstellungen VRT900$")), 0,
                                  10000);
        QVERIFY(st.stopProgram());
    }

    // A station without a printer: Print, F4 and the panel's F (print by default) say why
    // nothing was printed, and the message stays until the operator clicks it away.
    void printWithoutPrinterSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("panel key F") << "panel F";
        QTest::newRow("key F4") << "F4";
    }
    void printWithoutPrinterSaysWhy()
    {
        QFETCH(QString, how);
        Desktop d;
        QVERIFY(d.start(Desktop::Activation::Given));
        systest::Station st;
        // No print server to ask: no default printer.
        QTemporaryDir nowhere;
        st.setProgramEnvironment(QStringLiteral("CUPS_SERVER"),
                                 nowhere.filePath(QStringLiteral("cups.sock")));
        startOn(d, st);
        const qint64 pid = st.program().processId();
        const QString main = d.mainWindow(pid);
        QVERIFY(!main.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.activeWindow(), main, 10000);
        // The start-up notice has gone.
        QTRY_COMPARE_WITH_TIMEOUT(d.windowCount(pid, QStringLiteral("^Meldung$")), 0, 15000);

        if (how == QStringLiteral("F4"))
            d.key(how);
        else
            st.sim().control(how.toUtf8());
        const QString said = QStringLiteral("Es ist kein Standarddrucker eingerichtet.");
        auto shownMessage = [&] {
            for (const QString &w : d.visibleWindows(pid, QStringLiteral("^Meldung$")))
                if (d.iconName(w).contains(said)) return w;
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!shownMessage().isEmpty(), 15000);
        // Past three display times it is still there.
        QVERIFY(!QTest::qWaitFor([&] { return shownMessage().isEmpty(); }, 3500));
        const QString shot = screenShot(d, QStringLiteral("print_without_printer"));
        qInfo("screen shot: %s", qPrintable(shot));
        QVERIFY(d.click(shownMessage(), QPoint(370, 100)));
        QTRY_VERIFY_WITH_TIMEOUT(shownMessage().isEmpty(), 10000);
        QVERIFY(st.stopProgram());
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
