// The control socket: status, panel lines, element models, the variac's slew and the scripted
// operator, which is driven here by a partner that turns panel lines into unit commands as the
// station program does; clients that send one line and go (vrt900-sim --control, socat).
#include "support_sim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace simtest;

namespace
{

// The program's side of the panel: knob selections, the values the unit reported, and the
// commands a panel line causes.
class PanelPartner
{
public:
    // device carries commands and answers to the unit; panel receives the lines the simulator's
    // panel sends.
    PtyClient device, panel;
    // A bare A, B or C toggles that selection between 0 and 1; a bare D cycles d through 0, 1 and
    // 2.
    int a = 1, b = 1, c = 1, d = 1;
    // The last values the unit reported; only send updates them, from its answers.
    int currentRange = 0, voltageRange = 0, rate = 0, element = 0;
    bool measuring = false;
    // The last setpoint sent in a ramp; 0 means none is running, and startStop sets it to 10.
    int ramp = 0;

    void handle(const QByteArray &line)
    {
        // An empty line gets code '\0' and falls through to the default case with no effect.
        const char code = line.isEmpty() ? '\0' : line[0];
        QByteArray rest = line.mid(1);
        // A letter alone is a button press; anything after the letter is a knob turn.
        if (rest.isEmpty()) {
            switch (code) {
            case 'A':
                a ^= 1;
                break;
            case 'B':
                b ^= 1;
                break;
            case 'C':
                c ^= 1;
                break;
            case 'D':
                d = (d + 1) % 3;
                break;
            case 'S':
                startStop();
                break;
            default:
                break;
            }
            return;
        }
        // Only the sign is used; digits after it are ignored, so "A+3" moves one step, the same as
        // "A+".
        int sign = 1;
        if (rest.startsWith('+') || rest.startsWith('-')) {
            sign = rest.startsWith('-') ? -1 : 1;
            rest.remove(0, 1);
        }
        // A turns the current range only when a is 0, and B the voltage range only when b is 0. C
        // turns the element when c is 1 and the rate otherwise. Each is clamped: current range 12
        // with "A+" sends IR12 again. A turn with any other selection sends nothing.
        if (code == 'A' && a == 0)
            send("IR" + QByteArray::number(qBound(0, currentRange + sign, 12)));
        else if (code == 'B' && b == 0)
            send("VR" + QByteArray::number(qBound(0, voltageRange + sign, 5)));
        else if (code == 'C' && c == 1)
            send("BR" + QByteArray::number(qBound(0, element + sign, 5)));
        else if (code == 'C')
            send("RR" + QByteArray::number(qBound(0, rate + sign, 10)));
    }

    // A press stops a running measurement and does nothing when element 0 is selected. With d
    // nonzero (autostart), it first sets the ramp and setpoint to 10 and then sends O.
    void startStop()
    {
        if (measuring) {
            send("X");
            return;
        }
        if (element == 0) return;
        if (d != 0) {
            ramp = 10;
            send("S10");
        }
        send("O");
    }

    void send(const QByteArray &cmd)
    {
        // Every command goes through ask; the answer is then parsed for the state fields.
        const QByteArray answer = device.ask(cmd);
        auto value = [&](const char *token) {
            const int at = answer.indexOf(token);
            // Reads up to three characters after the token; in an answer containing "IR7 VR2",
            // value("IR") is 7. It returns -1 when the token is absent.
            return at < 0 ? -1 : answer.mid(at + int(qstrlen(token)), 3).trimmed().toInt();
        };
        // Z1 starts measuring; Z0 and ZE end it.
        if (answer.startsWith("Z1")) measuring = true;
        if (answer.startsWith("Z0") || answer.startsWith("ZE")) measuring = false;
        if (value("IR") >= 0) currentRange = value("IR");
        if (value("VR") >= 0) voltageRange = value("VR");
        if (value("RR") >= 0) rate = value("RR");
        if (value("BR") >= 0) element = value("BR");
    }
};

QString simExecutable()
{
    // Unlike support_sim's lookup, a variable that is set but empty is used as it is, not replaced
    // by the default.
    return qEnvironmentVariable("VRT_BIN_DIR", QStringLiteral(VRT_BIN_DIR)) +
           QStringLiteral("/sim/vrt900-sim");
}

// ran is false when the child didn't finish normally within 10 s; exitCode starts at -1.
struct Finished {
    bool ran = false;
    int exitCode = -1;
    QByteArray out, err;
};

Finished runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Finished f;
    // A child that overran or crashed is killed, and its output is still collected for the failure
    // message.
    f.ran = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit;
    if (!f.ran) {
        p.kill();
        p.waitForFinished(2000);
    }
    f.exitCode = p.exitCode();
    f.out = p.readAllStandardOutput();
    f.err = p.readAllStandardError();
    return f;
}

// Connects, writes the line and closes at once, reading nothing: the command's answer has
// nowhere to go. True when the line was written whole before the close.
bool sendAndClose(const QString &socketPath, const QByteArray &line)
{
    // One connection per line. Nothing is read back, so the simulator has to carry out a command
    // whose answer it can't deliver.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, QFile::encodeName(socketPath).constData(), sizeof addr.sun_path);
    // Short-circuiting means connect is tried only with a valid descriptor, and send only after a
    // successful connect.
    const bool ok = fd >= 0 &&
                    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                    ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size();
    if (fd >= 0) ::close(fd);
    return ok;
}

} // namespace

class TstControl : public QObject
{
    Q_OBJECT

private:
    // Each test function gets a fresh simulator with the default seed.
    std::unique_ptr<SimProcess> m_sim;

private slots:
    void init()
    {
        m_sim = std::make_unique<SimProcess>();
        QVERIFY(m_sim->start());
    }

    void cleanup()
    {
        // Every test also checks that the simulator exits with code 0 on SIGTERM.
        QVERIFY(m_sim->stop());
        m_sim.reset();
    }

    void readyLineNamesThePaths()
    {
        const QString ready = m_sim->readyLine();
        // The ready line has to name all five paths: the three ptys, the control socket and the
        // shared memory file.
        for (const QString &p : {m_sim->devicePath(), m_sim->panelPath(), m_sim->scannerPath(),
                                 m_sim->runDir() + "/control", m_sim->runDir() + "/scope.shm"})
            QVERIFY2(ready.contains(p), qPrintable(ready));
    }

    void statusReportsTheUnit()
    {
        PtyClient line;
        QVERIFY(line.open(m_sim->devicePath()));
        // Each command has to get a non-null answer before the next is sent; S321 sets the
        // setpoint that status reports.
        for (const char *c : {"IR7", "VR2", "RR3", "BR4", "S321"})
            QVERIFY(!line.ask(c).isNull());
        const QJsonObject st = m_sim->status();
        // With default true, a missing key fails the comparison instead of passing it.
        QCOMPARE(st["measuring"].toBool(true), false);
        QCOMPARE(st["setpoint"].toInt(), 321);
        QCOMPARE(st["current_range"].toInt(), 7);
        QCOMPARE(st["voltage_range"].toInt(), 2);
        QCOMPARE(st["rate"].toInt(), 3);
        QCOMPARE(st["element"].toInt(), 4);
        // Only the type is checked, since these values depend on the run.
        for (const char *key : {"peak_volts", "pulses", "records"})
            QVERIFY2(st[key].isDouble(), key);
    }

    void panelLinesReachThePanel()
    {
        PtyClient panel;
        QVERIFY(panel.open(m_sim->panelPath()));
        // The panel receives each line without its "panel " prefix, in the order sent.
        QCOMPARE(m_sim->control("panel A+3"), QByteArray("ok"));
        QCOMPARE(m_sim->control("panel D"), QByteArray("ok"));
        QCOMPARE(panel.readLine(), QByteArray("A+3"));
        QCOMPARE(panel.readLine(), QByteArray("D"));
    }

    // A scan is its bytes as given and CR, as a scanner in serial mode ends a label.
    void scansReachTheScannerLine()
    {
        PtyClient scanner;
        QVERIFY(scanner.open(m_sim->scannerPath()));
        // The literal is split so that the hex escape can't swallow the letter that follows it.
        QCOMPARE(m_sim->control("scan Pr\xe4"
                                "f-1/2 x"),
                 QByteArray("ok"));
        QCOMPARE(m_sim->control("scan AB"), QByteArray("ok"));
        const QByteArray expected = "Pr\xe4"
                                    "f-1/2 x\rAB\r";
        QByteArray got;
        QDeadlineTimer deadline(5000);
        // Scans can arrive in pieces, so the test collects them in 20 ms slices until the expected
        // length or 5 s.
        while (got.size() < expected.size() && !deadline.hasExpired())
            got += scanner.readFor(20);
        QCOMPARE(got, expected);
    }

    void oneShotClients_data()
    {
        QTest::addColumn<QString>("client");
        QTest::newRow("vrt900-sim --control") << QStringLiteral("control");
        QTest::newRow("echo | socat (the client shuts down after the line)")
            << QStringLiteral("socat");
        QTest::newRow("line written, connection closed unread") << QStringLiteral("close");
    }

    // A client that sends one command and goes: every command is carried out, each exactly once
    // (socat shuts its side down right after the line, before the answer can come).
    void oneShotClients()
    {
        QFETCH(QString, client);
        PtyClient panel;
        QVERIFY(panel.open(m_sim->panelPath()));
        const QString socket = m_sim->runDir() + QStringLiteral("/control");
        // Twenty commands have to produce exactly twenty C+1 lines on the panel.
        constexpr int kCommands = 20;
        for (int i = 0; i < kCommands; ++i) {
            if (client == QLatin1String("control")) {
                const Finished f = runProcess(
                    simExecutable(), {"--run-dir", m_sim->runDir(), "--control", "panel C+1"});
                QVERIFY2(f.ran, f.err.constData());
                QCOMPARE(f.out, QByteArray("ok\n"));
                QCOMPARE(f.exitCode, 0);
            } else if (client == QLatin1String("socat")) {
                const Finished f =
                    runProcess(QStringLiteral("sh"),
                               {"-c", "echo 'panel C+1' | socat - UNIX-CONNECT:'" + socket + "'"});
                QVERIFY2(f.ran && f.exitCode == 0, f.err.constData());
            } else {
                QVERIFY(sendAndClose(socket, "panel C+1\n"));
            }
        }
        for (int i = 0; i < kCommands; ++i)
            QCOMPARE(panel.readLine(), QByteArray("C+1"));
        // A 200 ms window with no further line rules out a command being carried out twice.
        QCOMPARE(panel.readFor(200), QByteArray()); // and not one more
    }

    void controlExitStatus_data()
    {
        QTest::addColumn<bool>("simulatorThere");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("answer ok") << true << "clear" << 0 << QByteArray("ok\n") << QByteArray();
        QTest::newRow("answer error")
            << true << "frobnicate" << 1 << QByteArray("error unknown command: frobnicate\n")
            << QByteArray();
        // The error message continues with the path, so only its start is given.
        QTest::newRow("no simulator in the folder") << false << "status" << 1 << QByteArray()
                                                    << QByteArray("vrt900-sim: cannot connect to ");
    }

    void controlExitStatus()
    {
        QFETCH(bool, simulatorThere);
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        // Without a simulator, the test points at a subfolder that doesn't exist.
        const QString dir = simulatorThere ? m_sim->runDir() : m_sim->runDir() + "/nothing-here";
        QCOMPARE(QFile::exists(dir + "/control"), simulatorThere);
        const Finished f = runProcess(simExecutable(), {"--run-dir", dir, "--control", command});
        QVERIFY(f.ran);
        QCOMPARE(f.exitCode, exitCode);
        QCOMPARE(f.out, out);
        // An empty expected error means standard error has to be empty; otherwise it is compared
        // by prefix.
        QVERIFY2(err.isEmpty() ? f.err.isEmpty() : f.err.startsWith(err), f.err.constData());
    }

    void commandErrors_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("unknown") << QByteArray("frobnicate");
        QTest::newRow("element out of range") << QByteArray("dut 9 varistor");
        QTest::newRow("element Aus") << QByteArray("dut 0 varistor");
        QTest::newRow("unknown model") << QByteArray("dut 1 magic");
        QTest::newRow("negative value") << QByteArray("dut 1 varistor alpha=-3");
        QTest::newRow("foreign parameter") << QByteArray("dut 1 varistor rdyn=5");
        QTest::newRow("not key=value") << QByteArray("dut 1 varistor 30");
        QTest::newRow("fault name") << QByteArray("fault lightning");
        QTest::newRow("garbage count") << QByteArray("fault garbage many");
        QTest::newRow("unplug which") << QByteArray("fault unplug printer 100");
        QTest::newRow("silent which") << QByteArray("fault silent bedienpanel 100");
        QTest::newRow("silent how long") << QByteArray("fault silent messgeraet 0");
        QTest::newRow("slew text") << QByteArray("slew fast");
        QTest::newRow("noise too high") << QByteArray("noise 0.5");
        QTest::newRow("operator what") << QByteArray("operator dance");
    }

    void commandErrors()
    {
        QFETCH(QByteArray, command);
        // Any answer beginning with "error " passes; the message itself isn't checked.
        QVERIFY(m_sim->control(command).startsWith("error "));
        // A status request after the error has to be answered, so the command was rejected without
        // stopping the server.
        QVERIFY(m_sim->status().contains("measuring")); // still serving
    }

    void elementModels()
    {
        QCOMPARE(m_sim->control("dut ~ resistor r=1e6 c=1e-9"), QByteArray("ok"));
        QCOMPARE(m_sim->control("dut 2- avalanche breakdown=500"), QByteArray("ok"));
        // Status lists five elements: the first command's model shows up at index 4, the second's
        // at index 3, and index 0 keeps a varistor.
        const QJsonArray el = m_sim->status()["elements"].toArray();
        QCOMPARE(el.size(), 5);
        // The resistance given as 1e6 is reported in exponent form.
        QVERIFY(el[4].toString().startsWith("resistor r=1e+06"));
        QVERIFY(el[3].toString().contains("breakdown=500"));
        QVERIFY(el[0].toString().startsWith("varistor uref=1500"));
    }

    // The peak follows the setpoint at the slew rate; a slew of 0 makes it jump.
    void variacSlew()
    {
        PtyClient line;
        QVERIFY(line.open(m_sim->devicePath()));
        QCOMPARE(m_sim->control("slew 2"), QByteArray("ok")); // 4 V/s on the 200 V range
        QCOMPARE(line.ask("S1000"), QByteArray("S1000"));
        const double p1 = m_sim->status()["peak_volts"].toDouble();
        // QTRY_VERIFY keeps polling status until the peak has risen or its timeout passes.
        QTRY_VERIFY(m_sim->status()["peak_volts"].toDouble() > p1);
        QVERIFY(m_sim->status()["peak_volts"].toDouble() < 100); // 25 s away from 200 V
        QCOMPARE(m_sim->control("slew 0"), QByteArray("ok"));
        // After slew 0, the very next status already shows the full 200 V.
        QCOMPARE(m_sim->status()["peak_volts"].toDouble(), 200.0);
    }

    void operatorDemo_data()
    {
        QTest::addColumn<int>("selection");
        QTest::newRow("fresh station setup") << 1;
        // Selection 0 puts A and B on their ranges, C on the rate and D out of autostart.
        QTest::newRow("knobs on the other parameters") << 0;
    }

    // The scripted operator reaches its settings whatever mode the knobs start in, starts the
    // series in autostart and is done when the program stops the unit.
    void operatorDemo()
    {
        QFETCH(int, selection);
        PanelPartner program;
        // All four knobs start on the same selection; the operator has to work out from there
        // which turns and presses it needs.
        program.a = program.b = selection;
        program.c = selection;
        program.d = selection;
        QVERIFY(program.device.open(m_sim->devicePath()));
        QVERIFY(program.panel.open(m_sim->panelPath()));
        QCOMPARE(m_sim->control("operator demo"), QByteArray("ok"));

        // Each pass waits up to 100 ms for a panel line, then asks status whether the demo has
        // finished.
        QDeadlineTimer deadline(60000);
        int rampSteps = 0;
        while (!deadline.hasExpired()) {
            const QByteArray line = program.panel.readLine(100);
            if (!line.isNull()) program.handle(line);
            if (program.measuring && program.ramp > 0) {
                // The acquisition's part: a few ramp steps, then the limit stop.
                if (++rampSteps < 4)
                    program.send("S" + QByteArray::number(program.ramp += 10));
                else
                    program.send("X");
            }
            const QString state = m_sim->status()["demo"].toString();
            // The loop ends early on done or on any state starting with "failed"; the comparison
            // below reports which.
            if (state == "done" || state.startsWith("failed")) break;
        }
        QCOMPARE(m_sim->status()["demo"].toString(), QString("done"));
        const QJsonObject st = m_sim->status();
        // The settings the scripted operator is expected to reach.
        QCOMPARE(st["voltage_range"].toInt(), 3);
        QCOMPARE(st["current_range"].toInt(), 6);
        QCOMPARE(st["element"].toInt(), 1);
        QVERIFY(program.d != 0);   // left in autostart
        QCOMPARE(program.rate, 0); // a knob turned on the rate by mistake was turned back
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstControl)
#include "tst_control.moc"
