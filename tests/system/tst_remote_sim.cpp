// The station driven as an instrument: a PyVISA client (pyvisa-py, raw socket) against the real
// program and the simulator. Identify, the error queue, a series configured and started by the
// client to the limit stop with verdict, figures and curve equal to the stored files, the store,
// the local/remote lock and the operator's stop of a remotely started series; clients outside
// the allowed list and hostile ones while the panel still works.
#include "support_station.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString script()
{
    return QStringLiteral(VRT_SOURCE_DIR "/tests/system/remote_client.py");
}

// Runs one step of the client; its JSON, or an empty object with `why` set.
QJsonObject client(quint16 port, const QStringList &args, QString &why, int timeoutMs = 60000)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{script(), QString::number(port)} + args);
    if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0) {
        why = QString::fromLocal8Bit(p.readAllStandardError());
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QStringList remoteIni(quint16 port, const QStringList &more = {})
{
    return QStringList{QStringLiteral("[Fernsteuerung]"), QStringLiteral("Aktiv=Ja"),
                       QStringLiteral("Port=") + QString::number(port)} +
           more;
}

bool waitForLog(systest::Station &st, const QString &text, int ms = 10000)
{
    return QTest::qWaitFor([&] { return !st.logLines().filter(text).isEmpty(); }, ms);
}

// The CSV's points: a title line, then U and I with the station's separators.
QList<double> csvValues(const QString &path)
{
    QFile f(path);
    QList<double> v;
    if (!f.open(QIODevice::ReadOnly)) return v;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines[i].trimmed();
        if (l.isEmpty()) continue;
        const QList<QByteArray> cells = l.split(';');
        for (QByteArray c : cells)
            v << c.replace(',', '.').toDouble();
    }
    return v;
}

// A value of the figures file (Windows-1252, "[Section]" and "Key=Value" lines).
QString iniValue(const QString &path, const QString &section, const QString &key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString current;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString l = QString::fromLatin1(raw).trimmed();
        if (l.startsWith(u'['))
            current = l.mid(1, l.size() - 2);
        else if (current == section && l.startsWith(key + u'='))
            return l.mid(key.size() + 1);
    }
    return {};
}

} // namespace

class TstRemoteSim : public QObject
{
    Q_OBJECT
private slots:
    void identifyAndErrors();
    void seriesByTheClient();
    void localAndRemote();
    void initRightAfterAbort_data();
    void initRightAfterAbort();
    void outsideTheAllowedList();
    void hostileClientsWhileThePanelWorks();
};

void TstRemoteSim::identifyAndErrors()
{
    systest::Station st;
    const quint16 port = freePort();
    QVERIFY(st.start(remoteIni(port)));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QString why;
    const QJsonObject id = client(port, {QStringLiteral("identify")}, why);
    QVERIFY2(!id.isEmpty(), qPrintable(why));
    const QStringList idn = id.value(QStringLiteral("idn")).toString().split(u',');
    QCOMPARE(idn.size(), 4);
    QCOMPARE(idn.at(0), QStringLiteral("VRT"));
    QVERIFY2(idn.at(2).endsWith(QDir(st.stationDir()).dirName()), qPrintable(idn.at(2)));
    QCOMPARE(id.value(QStringLiteral("version")).toString(), QStringLiteral("1999.0"));

    // Wrong commands and values out of range, and the numbers SCPI gives them.
    const QStringList lines{QStringLiteral("FOO"),           QStringLiteral("CONF:ELEM 99"),
                            QStringLiteral("CONF:ELEM one"), QStringLiteral("CONF:CURR:LIM"),
                            QStringLiteral("*CLS 3"),        QStringLiteral("CONF:ELEM 1")};
    const QStringList numbers{QStringLiteral("-113"), QStringLiteral("-222"),
                              QStringLiteral("-224"), QStringLiteral("-109"),
                              QStringLiteral("-108"), QStringLiteral("-221")}; // local: refused
    const QJsonObject e = client(port, QStringList{QStringLiteral("errors")} + lines, why);
    QVERIFY2(!e.isEmpty(), qPrintable(why));
    const QJsonArray answers = e.value(QStringLiteral("answers")).toArray();
    QCOMPARE(answers.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(answers.at(i).toString().startsWith(numbers.at(i) + u','),
                 qPrintable(lines.at(i) + QStringLiteral(" -> ") + answers.at(i).toString()));
    // Command and execution errors both in the event register.
    QCOMPARE(e.value(QStringLiteral("esr")).toString().toInt(), 0x20 | 0x10);
    QVERIFY(st.stopProgram());
}

void TstRemoteSim::seriesByTheClient()
{
    systest::Station st;
    const quint16 port = freePort();
    QVERIFY(st.start(systest::StationIni(st, QStringLiteral("remote"), remoteIni(port))));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QCOMPARE(st.sim().control("dut 1+ varistor uref=1500 iref=1e-3 alpha=10"), QByteArray("ok"));
    QString why;
    const QJsonObject local = client(port, {QStringLiteral("local")}, why);
    QVERIFY2(!local.isEmpty(), qPrintable(why));
    QVERIFY2(local.value(QStringLiteral("errors"))
                 .toArray()
                 .at(0)
                 .toString()
                 .startsWith(QStringLiteral("-221,")),
             "a start while local is refused");

    const QJsonObject conf = client(port, {QStringLiteral("configure")}, why);
    QVERIFY2(!conf.isEmpty(), qPrintable(why));
    QCOMPARE(conf.value(QStringLiteral("errors")).toArray().size(), 0);
    QCOMPARE(conf.value(QStringLiteral("remote")).toString(), QStringLiteral("1"));
    QCOMPARE(conf.value(QStringLiteral("settings")).toString(), QStringLiteral("1;6;3;AUTO;80"));
    // The unit was told as by the knobs.
    QVERIFY(st.waitForRx(QStringLiteral("VR3")));
    QVERIFY(st.waitForRx(QStringLiteral("IR6")));
    QVERIFY(st.waitForRx(QStringLiteral("BR1")));

    const int stopsBefore = st.rxCount(QStringLiteral("X"));
    const QJsonObject s = client(port, {QStringLiteral("series")}, why, 240000);
    QVERIFY2(!s.isEmpty(), qPrintable(why));
    // The series ran to the program's limit stop before *OPC? answered.
    QCOMPARE(s.value(QStringLiteral("opc")).toString(), QStringLiteral("1"));
    QVERIFY(st.rxCount(QStringLiteral("O")) >= 1);
    QVERIFY(st.rxCount(QStringLiteral("X")) > stopsBefore);
    QCOMPARE(s.value(QStringLiteral("errors")).toArray().size(), 0);
    QCOMPARE(s.value(QStringLiteral("stored")).toString(), QStringLiteral("1"));

    // The files of the store: remote_0007.*
    const QString stem = st.dataDir() + QStringLiteral("/remote_0007");
    QVERIFY2(QFile::exists(stem + QStringLiteral(".csv")), qPrintable(stem));
    const QList<double> csv = csvValues(stem + QStringLiteral(".csv"));
    const QJsonArray ascii = s.value(QStringLiteral("ascii")).toArray();
    const QJsonArray binary = s.value(QStringLiteral("binary")).toArray();
    const int points = s.value(QStringLiteral("points")).toInt();
    QVERIFY(points >= 10);
    QCOMPARE(ascii.size(), 2 * points);
    QCOMPARE(binary.size(), 2 * points);
    QCOMPARE(csv.size(), 2 * points);
    for (int i = 0; i < 2 * points; ++i) {
        QCOMPARE(ascii.at(i).toDouble(), binary.at(i).toDouble());
        // The CSV holds 8 decimals.
        QVERIFY2(std::abs(ascii.at(i).toDouble() - csv.at(i)) <= 5.1e-9,
                 qPrintable(QString::number(i)));
    }
    // Figures and verdict as the figures file holds them.
    const QStringList fig = s.value(QStringLiteral("figures")).toString().split(u',');
    QCOMPARE(fig.size(), 10);
    QCOMPARE(fig.at(1), QStringLiteral("V"));
    const double u = fig.at(0).toDouble();
    QVERIFY2(std::abs(u - 1399.55) <= 0.005 * 1399.55, qPrintable(fig.at(0)));
    const double uFile = iniValue(stem + QStringLiteral("_kennwerte.ini"),
                                  QStringLiteral("UBeiIref"), QStringLiteral("Wert"))
                             .replace(u',', u'.')
                             .toDouble();
    QVERIFY2(std::abs(u - uFile) <= 1e-6 * std::abs(uFile) + 0.01,
             qPrintable(fig.at(0) + QStringLiteral(" vs ") + QString::number(uFile)));
    // No check configured: the verdict is open.
    QVERIFY2(
        s.value(QStringLiteral("verdict")).toString().startsWith(QStringLiteral("NONE,NONE,NONE")),
        qPrintable(s.value(QStringLiteral("verdict")).toString()));
    QVERIFY2(
        s.value(QStringLiteral("row")).toString().startsWith(QStringLiteral("\"remote_0007;7;")),
        qPrintable(s.value(QStringLiteral("row")).toString()));
    QVERIFY(st.stopProgram());
}

void TstRemoteSim::localAndRemote()
{
    systest::Station st;
    const quint16 port = freePort();
    QVERIFY(st.start(remoteIni(port)));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QCOMPARE(st.sim().control("dut 1+ resistor r=1e13"), QByteArray("ok"));
    QString why;
    QVERIFY2(!client(port, {QStringLiteral("configure")}, why).isEmpty(), qPrintable(why));

    // A knob turned at the panel is refused while the client holds the station.
    QCOMPARE(st.sim().control("panel B+5"), QByteArray("ok"));
    QVERIFY(waitForLog(st, QStringLiteral("Einstellungen gesperrt")));
    const QJsonObject lim =
        client(port, {QStringLiteral("query"), QStringLiteral("VOLT:LIM?")}, why);
    QCOMPARE(lim.value(QStringLiteral("answer")).toString(), QStringLiteral("80"));

    // A start stopped at once still ends for *OPC?.
    const QJsonObject ab = client(port, {QStringLiteral("abort")}, why, 30000);
    QVERIFY2(!ab.isEmpty(), qPrintable(why));
    QCOMPARE(ab.value(QStringLiteral("opc")).toString(), QStringLiteral("1"));
    QCOMPARE(ab.value(QStringLiteral("errors")).toArray().size(), 0);

    // The client starts and waits; the operator's S stops the series.
    const int stopsBefore = st.rxCount(QStringLiteral("X"));
    QProcess waiting;
    waiting.start(
        QStringLiteral("/usr/bin/python3"),
        {script(), QString::number(port), QStringLiteral("start"), QStringLiteral("wait")});
    QVERIFY(waiting.waitForStarted());
    QVERIFY(st.waitForRx(QStringLiteral("O")));
    QTRY_VERIFY_WITH_TIMEOUT(
        st.received().filter(QRegularExpression(QStringLiteral("^S\\d+$"))).size() >= 1, 10000);
    QCOMPARE(st.sim().control("panel S"), QByteArray("ok"));
    QVERIFY(st.waitForRx(QStringLiteral("X"), stopsBefore + 1));
    QVERIFY(waiting.waitForFinished(30000));
    QCOMPARE(waiting.exitCode(), 0);
    const QJsonObject w = QJsonDocument::fromJson(waiting.readAllStandardOutput()).object();
    QCOMPARE(w.value(QStringLiteral("opc")).toString(), QStringLiteral("1"));
    QVERIFY(st.stopProgram());
}

void TstRemoteSim::initRightAfterAbort_data()
{
    QTest::addColumn<QByteArray>("before"); // sent first, answered by *OPC?
    QTest::addColumn<bool>("measuring");    // the unit measures when ABORt comes
    QTest::addColumn<QByteArray>("lines");  // ABORt and INITiate in one write
    QTest::newRow("idle") << QByteArray() << false << QByteArray("ABOR\nINIT\n");
    QTest::newRow("in the start's own write")
        << QByteArray() << false << QByteArray("INIT\nABOR\nINIT\n");
    QTest::newRow("while measuring") << QByteArray("INIT") << true << QByteArray("ABOR\nINIT\n");
}

void TstRemoteSim::initRightAfterAbort()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, measuring);
    QFETCH(QByteArray, lines);
    systest::Station st;
    const quint16 port = freePort();
    QVERIFY(st.start(remoteIni(port)));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QCOMPARE(st.sim().control("dut 1+ resistor r=1e13"), QByteArray("ok"));
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(c.waitForConnected(5000));
    const auto ask = [&](const QByteArray &q) {
        c.write(q + '\n');
        if (!QTest::qWaitFor([&] { return c.canReadLine(); }, 20000)) return QByteArray();
        return c.readLine().trimmed();
    };
    QCOMPARE(ask("SYST:REM;:ELEM 1;:VOLT:MODE AUTO;*OPC?"), QByteArray("1"));
    if (!before.isEmpty()) c.write(before + '\n');
    if (measuring) {
        QVERIFY(st.waitForRx(QStringLiteral("O")));
        QVERIFY(QTest::qWaitFor([&] { return ask("STAT:MEAS?") == "1"; }, 10000));
    }
    const int startsBefore = st.rxCount(QStringLiteral("O"));
    c.write(lines);
    // The last INITiate is taken: no error, and the unit is told to start once more.
    QCOMPARE(ask("SYST:ERR?"), QByteArray("0,\"No error\""));
    QCOMPARE(ask("STAT:MEAS?"), QByteArray("1"));
    QVERIFY(st.waitForRx(QStringLiteral("O"), startsBefore + int(lines.count("INIT"))));
    QCOMPARE(ask("ABOR;*OPC?"), QByteArray("1"));
    QCOMPARE(ask("STAT:MEAS?;:SYST:ERR?"), QByteArray("0;0,\"No error\""));
    QVERIFY(st.stopProgram());
}

void TstRemoteSim::outsideTheAllowedList()
{
    systest::Station st;
    const quint16 port = freePort();
    QVERIFY(st.start(
        remoteIni(port, {QStringLiteral("Adresse=0.0.0.0"), QStringLiteral("Erlaubt=127.0.0.1")})));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    QTcpSocket outsider;
    QVERIFY(outsider.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    outsider.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(outsider.waitForConnected(5000));
    outsider.write("*IDN?\n");
    QTRY_COMPARE_WITH_TIMEOUT(outsider.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(outsider.readAll().isEmpty());
    QVERIFY(waitForLog(st, QStringLiteral("not in the allowed list")));
    // An allowed client is still served.
    QString why;
    QVERIFY2(!client(port, {QStringLiteral("identify")}, why).isEmpty(), qPrintable(why));
    QVERIFY(st.stopProgram());
}

void TstRemoteSim::hostileClientsWhileThePanelWorks()
{
    systest::Station st;
    const quint16 port = freePort();
    QVERIFY(st.start(remoteIni(port)));
    QVERIFY(st.waitForRx(QStringLiteral("A")));
    // 100 connections at once; the ones let in send an over-long line, binary bytes, a half
    // line, or queries they never read.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    const auto open = [&] {
        int n = 0;
        for (auto &c : clients)
            n += c->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    };
    // What the server did with the connections and where the clients stand, said when a
    // check of them fails.
    const auto connectionsSeen = [&] {
        QStringList out;
        int refused = 0;
        for (const QString &line : st.logLines()) {
            if (!line.contains(QStringLiteral("127.0.0.1:"))) continue;
            if (line.contains(QStringLiteral(": refused, ")))
                ++refused;
            else
                out << line;
        }
        QMap<int, int> states;
        QMap<QString, int> errors;
        for (auto &c : clients) {
            ++states[int(c->state())];
            if (c->error() != QAbstractSocket::UnknownSocketError) ++errors[c->errorString()];
        }
        out << QStringLiteral("refused: %1").arg(refused);
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            out << QStringLiteral("clients in state %1: %2").arg(it.key()).arg(it.value());
        for (auto it = errors.cbegin(); it != errors.cend(); ++it)
            out << QStringLiteral("clients with error \"%1\": %2").arg(it.key()).arg(it.value());
        out << (st.program().state() == QProcess::Running
                    ? QStringLiteral("the program runs")
                    : QStringLiteral("the program has ended (exit %1, %2)")
                          .arg(st.program().exitCode())
                          .arg(st.program().exitStatus() == QProcess::CrashExit
                                   ? QStringLiteral("crashed")
                                   : QStringLiteral("normal")));
        return out.join(u'\n');
    };
    // Every connection has reached the program: those over the limit are refused.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return st.logLines().filter(QStringLiteral("too many connections")).size() >=
                            92;
                 },
                 30000),
             qPrintable(connectionsSeen()));
    // A client learns how its connection went only in this process's event loop, which may not
    // have run yet when the program has logged them all: none may still be connecting when the
    // open ones are counted.
    const auto connecting = [&] {
        int n = 0;
        for (auto &c : clients)
            n += c->state() == QAbstractSocket::ConnectingState ? 1 : 0;
        return n;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(connecting() == 0, qPrintable(connectionsSeen()), 30000);
    // The 8 let in stay; the program has closed the others.
    QTRY_VERIFY2_WITH_TIMEOUT(open() == 8, qPrintable(connectionsSeen()), 10000);
    int k = 0;
    for (auto &c : clients) {
        if (c->state() != QAbstractSocket::ConnectedState) continue;
        switch (k++ % 4) {
        case 0:
            c->write(QByteArray(300 * 1024, 'Z') + '\n');
            break;
        case 1:
            c->write(QByteArray("\x00\x01\xfe\xff*IDN?\n", 10));
            break;
        case 2:
            c->write("*IDN?");
            break;
        default:
            c->setReadBufferSize(1);
            for (int i = 0; i < 2000; ++i)
                c->write("FETC:CURV?;*IDN?;*IDN?\n");
        }
    }
    QVERIFY2(k >= 4,
             qPrintable(QStringLiteral("every kind of hostile client holds a connection\n") +
                        connectionsSeen()));
    // Meanwhile the operator runs a series at the panel to the limit stop.
    QString why;
    QVERIFY2(systest::RunSeries(st, "varistor uref=1500 iref=1e-3 alpha=10", why, 120000),
             qPrintable(why));
    clients.clear();
    QVERIFY2(waitForLog(st, QStringLiteral("half line left unfinished")),
             qPrintable(st.logLines().filter(QStringLiteral("ended")).join(u'\n')));
    QVERIFY2(!client(port, {QStringLiteral("identify")}, why).isEmpty(), qPrintable(why));
    QVERIFY(st.stopProgram());
}

QTEST_GUILESS_MAIN(TstRemoteSim)
#include "tst_remote_sim.moc"
