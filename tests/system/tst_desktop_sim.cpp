// The program on a real desktop: Xvfb with the openbox window manager, keys and close requests
// sent through the window manager as an operator's would be, and the simulated station. The
// offscreen platform activates every window at once and has no window manager, so it hides
// faults of activation, focus and closing; these are shown here.
//
// A window that openbox puts on another desktop is not activated at its own request (as with
// focus-stealing prevention or a second screen): that is how activation is delayed or refused.
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

QByteArray run(const QString &program, const QStringList &args, const QString &display,
               int *exitCode = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput().trimmed();
}

// Xvfb on a free display and openbox on it, ended with the object.
class Desktop
{
public:
    enum class Activation { Given, OnlyByTheOperator };

    ~Desktop() { stop(); }

    // Xvfb and the window manager on a free display, ready for wmctrl. A start that does not
    // come up (a display taken meanwhile, a window manager that never answers) is ended and
    // tried again on another display.
    bool start(Activation activation)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(activation, attempt)) return true;
            stop();
        }
        return false;
    }

    void stop()
    {
        for (QProcess *p : {&wm_, &x_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(2000);
                }
            }
        }
    }

    bool startOnce(Activation activation, int attempt)
    {
        for (int n = 70 + int(QCoreApplication::applicationPid() % 50) + 7 * attempt; n < 220; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display_ = QStringLiteral(":%1").arg(n);
            x_.start(QStringLiteral("Xvfb"), {display_, QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!x_.waitForStarted(5000)) return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QTest::qWaitFor(
                    [&] { return QFile::exists(socket) || x_.state() == QProcess::NotRunning; },
                    10000) &&
                x_.state() == QProcess::Running)
                break;
            x_.waitForFinished(2000); // display taken meanwhile: the next one
        }
        if (x_.state() != QProcess::Running) return false;

        // The program's windows on the second desktop, which is not shown: the window manager
        // then refuses the program's own activation request.
        QByteArray rc =
            "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
            "<desktops><number>2</number></desktops>\n";
        if (activation == Activation::OnlyByTheOperator)
            rc += "<applications><application "
                  "class=\"*\"><desktop>2</desktop></application></applications>\n";
        else // a window manager that hands the keyboard to every new tool window
            rc += "<applications><application "
                  "type=\"utility\"><focus>yes</focus></application></applications>\n";
        rc += "</openbox_config>\n";
        QFile f(dir_.filePath(QStringLiteral("rc.xml")));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(rc);
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("HOME"), dir_.path());
        wm_.setProcessEnvironment(env);
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--config-file"), f.fileName()});
        if (!wm_.waitForStarted(5000)) return false;
        return QTest::qWaitFor(
            [&] {
                int rc = -1;
                run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, display_, &rc);
                return rc == 0;
            },
            10000);
    }

    QString display() const { return display_; }

    // The program's main window (its caption ends with the maker's name).
    QString mainWindow(qint64 pid)
    {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                const QList<QByteArray> ids =
                    run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                         QString::number(pid), QStringLiteral("--name"),
                         QStringLiteral("talvek elektronik")},
                        display_)
                        .split('\n');
                id = QString::fromLatin1(ids.value(0)).trimmed();
                return !id.isEmpty();
            },
            15000);
        return id;
    }

    QString activeWindow()
    {
        return QString::fromLatin1(
            run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, display_));
    }
    bool isVisible(const QString &name)
    {
        return !run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^") + name + QStringLiteral("$")},
                    display_)
                    .isEmpty();
    }
    // A key typed by the operator: it goes wherever the window manager put the keyboard.
    void key(const QString &k)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), k}, display_);
    }
    void activate(const QString &window)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window}, display_);
    }
    // The window manager's close request (the close shortcut does the same).
    void close(const QString &window)
    {
        run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window},
            display_);
    }

private:
    QTemporaryDir dir_;
    QProcess x_, wm_;
    QString display_;
};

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
