// The remote control server against real sockets: the error queue's numbers, the order of a
// client's commands, *OPC? after INITiate, who may connect and control, and clients that try
// to stall it. The station is a stand-in that runs actions on this (the "UI") thread.
#include "remote/server.h"
#include "scpi/errors.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace remote;

namespace
{

// The station the server drives in these tests. Snapshots are read under `m_`, and `perform`
// queues each action for `runPending` on this object's thread. Every action kind is recorded in
// `kinds`, and `refuseStart` and `holdAborts` shape the outcomes.
class FakeStation : public QObject, public Station
{
    Q_OBJECT
public:
    FakeStation()
    {
        auto s = std::make_shared<Snapshot>();
        s->maker = QStringLiteral("VRT");
        s->model = QStringLiteral("VRT 900");
        s->serial = QStringLiteral("host:/station");
        s->version = QStringLiteral("1.2.3");
        // `answers` reads `CONF:ELEM?` as 2 and `VOLT:SETP?` as 2.5 from these values.
        s->element = {2, 0, 5};
        s->setpoint = {25, 10, 1000};
        auto c = std::make_shared<formats::SeriesCurve>();
        c->count = 3;
        // `FETC:CURV?` interleaves each U with its I: 1.5,0.125,2.25,-0.5,3,1e-07.
        c->U = {1.5, 2.25, 3};
        c->I = {0.125, -0.5, 1e-7};
        c->unitU = QStringLiteral("kV");
        c->unitI = QStringLiteral("mA");
        s->curve = c;
        snap_ = s;
    }
    std::shared_ptr<const Snapshot> snapshot() const override
    {
        const std::lock_guard<std::mutex> l(m_);
        return snap_;
    }
    // Copy, edit outside the lock, then swap the pointer. A reader still holding the previous
    // snapshot keeps an unchanged one.
    void change(const std::function<void(Snapshot &)> &f)
    {
        auto s = std::make_shared<Snapshot>(*snapshot());
        f(*s);
        const std::lock_guard<std::mutex> l(m_);
        snap_ = s;
    }
    // The server may call this from its own thread. The action and its callback wait in `pending_`
    // until `runPending` takes them.
    void perform(const Action &a, std::function<void(Outcome)> done) override
    {
        // As the program does it: a list under a mutex, a call by name that carries nothing.
        {
            const std::lock_guard<std::mutex> l(m_);
            pending_.push_back({a, std::move(done)});
        }
        // The queued call runs only when this thread's event loop turns, which is why
        // `Client::line` keeps the loop running while it waits.
        QMetaObject::invokeMethod(this, "runPending", Qt::QueuedConnection);
    }
    Q_INVOKABLE void runPending()
    {
        std::vector<std::pair<Action, std::function<void(Outcome)>>> taken;
        {
            const std::lock_guard<std::mutex> l(m_);
            // Swapping empties `pending_` under the lock, so the callbacks run without it. Actions
            // queued meanwhile wait for the next `runPending`.
            taken.swap(pending_);
        }
        for (auto &[a, done] : taken) {
            kinds << a.kind;
            // A held stop stays unanswered until the test calls its callback from `heldAborts`.
            if (a.kind == Action::Abort && holdAborts) {
                // The unit has not yet confirmed the stop.
                heldAborts.push_back(std::move(done));
                continue;
            }
            Outcome o;
            // `INITiate` is refused with `SettingsConflict` (read back as -221 in `errors`), or it
            // answers with `seriesEnded`. Every other action gets a default `Outcome`.
            if (a.kind == Action::Initiate) {
                if (refuseStart)
                    o = {scpi::SettingsConflict, QStringLiteral("no element"), 0};
                else
                    o.value = qint64(snapshot()->seriesEnded);
            }
            done(o);
        }
    }
    // Counted atomically because the server calls this from its thread, while the test reads
    // `aborts` on this one.
    void abortNow() override { aborts.fetch_add(1, std::memory_order_acq_rel); }

    QList<Action::Kind> kinds;
    bool refuseStart = false;
    bool holdAborts = false;
    std::vector<std::function<void(Outcome)>> heldAborts;
    std::atomic<int> aborts{0};

private:
    mutable std::mutex m_;
    std::shared_ptr<const Snapshot> snap_;
    std::vector<std::pair<Action, std::function<void(Outcome)>>> pending_;
};

struct Client {
    QTcpSocket s;
    explicit Client(quint16 port, const QHostAddress &from = {})
    {
        if (!from.isNull()) s.bind(from);
        s.connectToHost(QHostAddress::LocalHost, port);
    }
    bool open() { return s.state() == QAbstractSocket::ConnectedState || s.waitForConnected(5000); }
    void send(const QByteArray &line) { s.write(line + '\n'); }
    // The next answer line, empty when none came within the deadline.
    QByteArray line(int ms = 5000)
    {
        // The event loop runs meanwhile: the stand-in station carries out actions on it.
        (void)QTest::qWaitFor([&] { return s.canReadLine(); }, ms);
        // `chopped(1)` drops the line's '\n'.
        return s.canReadLine() ? s.readLine().chopped(1) : QByteArray();
    }
    QByteArray query(const QByteArray &q)
    {
        send(q);
        return line();
    }
    bool closedByServer(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
};

} // namespace

class TstRemoteServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void errors_data();
    void errors();
    void answers();
    void opcWaitsForTheSeries();
    void abortDoneBeforeTheNextUnit_data();
    void abortDoneBeforeTheNextUnit();
    void secondClientQueriesOnly();
    void access_data();
    void access();
    void hostile_data();
    void hostile();

private:
    bool startServer(ServerConfig c = {});
    std::unique_ptr<FakeStation> station_;
    std::unique_ptr<Server> server_;
    // The server's log callback fills `log_`, and `logMutex_` guards it against being read while
    // the server writes.
    QStringList log_;
    std::mutex logMutex_;
};

void TstRemoteServer::init()
{
    station_ = std::make_unique<FakeStation>();
    log_.clear();
}

void TstRemoteServer::cleanup()
{
    // The server holds a reference to `*station_`, so it goes first.
    server_.reset();
    station_.reset();
}

bool TstRemoteServer::startServer(ServerConfig c)
{
    // Port 0 lets the system choose a free port. `port()` then reports it, and a zero there counts
    // as failure.
    c.port = 0;
    server_ = std::make_unique<Server>(*station_, [this](const QString &t) {
        const std::lock_guard<std::mutex> l(logMutex_);
        log_ << t;
    });
    const QString error = server_->start(c);
    if (!error.isEmpty()) qWarning() << error;
    return error.isEmpty() && server_->port() != 0;
}

// Each row sends one bad line and expects its number at the head of the error queue.
void TstRemoteServer::errors_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("number");
    QTest::newRow("unknown header") << QByteArray("FOO:BAR") << -113;
    QTest::newRow("query form missing") << QByteArray("*IDN") << -113;
    QTest::newRow("element out of range") << QByteArray("CONF:ELEM 9") << -222;
    QTest::newRow("element not whole") << QByteArray("ELEM 2.5") << -224;
    QTest::newRow("element missing") << QByteArray("ELEM") << -109;
    QTest::newRow("parameter on *CLS") << QByteArray("*CLS 1") << -108;
    QTest::newRow("setpoint below its minimum") << QByteArray("VOLT:SETP 0.5") << -222;
    QTest::newRow("setpoint between steps") << QByteArray("VOLT:SETP 2.55") << -224;
    QTest::newRow("ID not quoted") << QByteArray("ELEM:ID SN1") << -150;
    QTest::newRow("binary bytes") << QByteArray("*IDN?\x01\xff") << -101;
    QTest::newRow("start refused") << QByteArray("INIT") << -221;
    QTest::newRow("bad format") << QByteArray("FORM REAL,32") << -224;
}

void TstRemoteServer::errors()
{
    QFETCH(QByteArray, line);
    QFETCH(int, number);
    // Set so that the "start refused" row's `INIT` gets -221.
    station_->refuseStart = true;
    QVERIFY(startServer());
    Client c(server_->port());
    QVERIFY(c.open());
    c.send(line);
    const QByteArray e = c.query("SYST:ERR?");
    QVERIFY2(e.startsWith(QByteArray::number(number) + ",\""), e.constData());
    // The queue is empty after one read, so each bad line queues exactly one error.
    QCOMPARE(c.query("SYST:ERR?"), QByteArray("0,\"No error\""));
    // The event register names the error's class.
    const int esr = c.query("*ESR?").toInt();
    // Numbers of -200 and below (-221, -222, -224) must set only the execution-error bit. The -100
    // range (-101, -108, -109, -113, -150) must set only the command-error bit.
    const int bit = number <= -200 ? scpi::EsrExecutionError : scpi::EsrCommandError;
    QCOMPARE(esr, bit);
}

void TstRemoteServer::answers()
{
    QVERIFY(startServer());
    Client c(server_->port());
    QVERIFY(c.open());
    QCOMPARE(c.query("*idn?"), QByteArray("VRT,VRT 900,host:/station,1.2.3"));
    // Units of one line answer in one line, in their order, with the tree rule.
    QCOMPARE(c.query("CONF:ELEM?;:VOLT:SETP?;*OPC?"), QByteArray("2;2.5;1"));
    QCOMPARE(c.query("FETC:CURV?"), QByteArray("1.5,0.125,2.25,-0.5,3,1e-07"));
    // `POIN?` is read in the `FETC:CURV` branch left by the header before it.
    QCOMPARE(c.query("FETC:CURV:UNIT?;POIN?"), QByteArray("\"kV\",\"mA\";3"));
    // The binary block: 3 points, U and I as little-endian doubles.
    c.send("FORM REAL,64;:FETC:CURV?");
    QByteArray block;
    (void)QTest::qWaitFor(
        [&] {
            block += c.s.readAll();
            // "#248" is a 4-byte header announcing 48 bytes (6 doubles of 8), followed by the
            // closing '\n': 53 bytes in all. `readAll` is repeated until they are all in.
            return block.size() >= 4 + 48 + 1;
        },
        5000);
    QCOMPARE(block.left(4), QByteArray("#248"));
    QCOMPARE(block.size(), 4 + 48 + 1);
    double v[6];
    std::memcpy(v, block.constData() + 4, sizeof v);
    const double expected[6] = {1.5, 0.125, 2.25, -0.5, 3, 1e-7};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(v[i], expected[i]);
    // A setting is handed to the station in order with the queries around it.
    QCOMPARE(c.query("ELEM 4;*OPC?"), QByteArray("1"));
    // Queries never reach the station as actions; only the `ELEM` setting does.
    QCOMPARE(station_->kinds, QList<Action::Kind>{Action::Element});
}

void TstRemoteServer::opcWaitsForTheSeries()
{
    QVERIFY(startServer());
    Client c(server_->port());
    QVERIFY(c.open());
    Client other(server_->port());
    QVERIFY(other.open());
    c.send("INIT;*OPC?");
    // `INIT` is handed to the station before the series is marked as measuring.
    QTRY_VERIFY_WITH_TIMEOUT(station_->kinds.contains(Action::Initiate), 5000);
    station_->change([](Snapshot &s) { s.measuring = true; });
    // Tells the server the snapshot changed, so it looks again at the waiting `*OPC?`.
    server_->stationChanged();
    // The series runs: the other connection's query is answered at once, *OPC? is not.
    QCOMPARE(other.query("STAT:MEAS?"), QByteArray("1"));
    QCOMPARE(other.query("*IDN?").left(4), QByteArray("VRT,"));
    QVERIFY(!c.s.canReadLine());
    // ABORt goes past the waiting line and stops the unit from the server thread.
    c.send("ABOR");
    // `ABOR` is counted through `abortNow`, even while this connection's `*OPC?` is still
    // unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(station_->aborts.load(), 1, 5000);
    QVERIFY(!c.s.canReadLine());
    station_->change([](Snapshot &s) {
        s.measuring = false;
        s.seriesEnded = 1;
    });
    server_->stationChanged();
    // With measuring off and one series ended, the waiting `*OPC?` finally answers 1.
    QCOMPARE(c.line(), QByteArray("1"));
}

void TstRemoteServer::abortDoneBeforeTheNextUnit_data()
{
    QTest::addColumn<QByteArray>("lines");  // sent at once, ABORt first
    QTest::addColumn<QByteArray>("answer"); // after the stop is confirmed
    QTest::addColumn<bool>("starts");       // the INITiate reaches the station then
    QTest::newRow("ABOR;*OPC?") << QByteArray("ABOR;*OPC?") << QByteArray("1") << false;
    QTest::newRow("ABOR then INIT")
        << QByteArray("ABOR\nINIT\nSYST:ERR?") << QByteArray("0,\"No error\"") << true;
}

// With stops held, `abortNow` runs at once (`aborts` becomes 1), but the `Abort` action stays
// unanswered. Everything sent after it must wait until the test confirms.
void TstRemoteServer::abortDoneBeforeTheNextUnit()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, answer);
    QFETCH(bool, starts);
    QVERIFY(startServer());
    Client c(server_->port());
    QVERIFY(c.open());
    QCOMPARE(c.query("SYST:REM;*OPC?"), QByteArray("1"));
    station_->holdAborts = true;
    c.send(lines);
    QTRY_COMPARE_WITH_TIMEOUT(station_->heldAborts.size(), size_t(1), 5000);
    QCOMPARE(station_->aborts.load(), 1);
    // Until the station confirms the stop nothing after ABORt runs.
    QVERIFY(!QTest::qWaitFor([&] { return c.s.bytesAvailable() > 0; }, 300));
    QVERIFY(!station_->kinds.contains(Action::Initiate));
    // `std::exchange` empties `heldAborts` and confirms each held stop with a default `Outcome`.
    for (auto &done : std::exchange(station_->heldAborts, {}))
        done({});
    QCOMPARE(c.line(), answer);
    // The first row answers `*OPC?` with no start. In the second, `INIT` reaches the station and
    // the queue shows no error.
    QCOMPARE(station_->kinds.contains(Action::Initiate), starts);
}

void TstRemoteServer::secondClientQueriesOnly()
{
    QVERIFY(startServer());
    Client first(server_->port());
    QVERIFY(first.open());
    QCOMPARE(first.query("*OPC?"), QByteArray("1")); // accepted first
    Client second(server_->port());
    QVERIFY(second.open());
    // The first connection controls, so the second one's setting is refused with -221. Its query
    // is still answered from the snapshot (element 2), and its `ABOR` still stops the unit.
    second.send("ELEM 1");
    QVERIFY(second.query("SYST:ERR?").startsWith("-221,"));
    QCOMPARE(second.query("ELEM?"), QByteArray("2"));
    second.send("ABOR");
    QTRY_COMPARE_WITH_TIMEOUT(station_->aborts.load(), 1, 5000);
    QVERIFY(!station_->kinds.contains(Action::Element));
    // The controller leaves: the next connection takes control.
    first.s.disconnectFromHost();
    // Waiting until the server has counted the first connection gone lets the third one become the
    // controller.
    QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 1, 5000);
    Client third(server_->port());
    QVERIFY(third.open());
    QCOMPARE(third.query("ELEM 1;*OPC?"), QByteArray("1"));
    QVERIFY(station_->kinds.contains(Action::Element));
}

void TstRemoteServer::access_data()
{
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty list, loopback") << ""
                                          << "127.0.0.2" << true;
    QTest::newRow("listed address") << "127.0.0.1"
                                    << "127.0.0.1" << true;
    QTest::newRow("address not listed") << "127.0.0.1"
                                        << "127.0.0.2" << false;
    QTest::newRow("listed network") << "10.0.0.0/8, 127.0.0.0/30"
                                    << "127.0.0.2" << true;
    QTest::newRow("outside the network") << "127.0.0.0/31"
                                         << "127.0.0.2" << false;
}

void TstRemoteServer::access()
{
    QFETCH(QString, allowed);
    QFETCH(QString, from);
    QFETCH(bool, accepted);
    ServerConfig cfg;
    cfg.address = QHostAddress::Any;
    const auto list = ParseAllowed(allowed);
    QVERIFY(list);
    cfg.allowed = *list;
    QVERIFY(startServer(cfg));
    Client c(server_->port(), QHostAddress(from));
    // A refused client still connects at first; the server then closes it and logs the refusal
    // exactly once.
    QVERIFY(c.open());
    if (accepted) {
        QCOMPARE(c.query("*IDN?").left(4), QByteArray("VRT,"));
    } else {
        QVERIFY(c.closedByServer());
        const std::lock_guard<std::mutex> l(logMutex_);
        QVERIFY2(log_.filter(QStringLiteral("not in the allowed list")).size() == 1,
                 qPrintable(log_.join(u'\n')));
    }
}

void TstRemoteServer::hostile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("line over 64 KiB") << "long";
    QTest::newRow("binary bytes") << "binary";
    QTest::newRow("half line left hanging") << "half";
    QTest::newRow("client never reads") << "noread";
    QTest::newRow("100 connections at once") << "many";
}

void TstRemoteServer::hostile()
{
    QFETCH(QString, kind);
    ServerConfig cfg;
    // Sets how long a line without its end is tolerated, for the "half" case.
    cfg.halfLineMs = 300;
    QVERIFY(startServer(cfg));
    const quint16 port = server_->port();
    if (kind == QLatin1String("long")) {
        Client c(port);
        QVERIFY(c.open());
        // 200 KiB in one line is over the 64 KiB limit. It gives -223, and the following line is
        // read normally.
        c.send(QByteArray(200 * 1024, 'A'));
        QVERIFY(c.query("SYST:ERR?").startsWith("-223,"));
        QCOMPARE(c.query("*OPC?"), QByteArray("1")); // the next line is read again
    } else if (kind == QLatin1String("binary")) {
        Client c(port);
        QVERIFY(c.open());
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char(i * 7 + 1 == '\n' ? 0 : i * 7 + 1);
        c.send(junk);
        QVERIFY(c.query("SYST:ERR?").startsWith("-101,"));
    } else if (kind == QLatin1String("half")) {
        Client c(port);
        QVERIFY(c.open());
        // No '\n' is sent. The timer publishes every 20 ms, and the server must still close the
        // connection after `halfLineMs` without answering.
        c.s.write("*IDN?");
        // The station publishes as often as the program does meanwhile.
        QTimer publish;
        connect(&publish, &QTimer::timeout, this, [this] { server_->stationChanged(); });
        publish.start(20);
        QVERIFY(c.closedByServer());
        QVERIFY(c.s.readAll().isEmpty());
    } else if (kind == QLatin1String("noread")) {
        // 100000 points per curve make each answer large. Twenty queries to a client that takes
        // nothing in fill the socket buffers, and the server must drop the client and log "answers
        // not read".
        auto big = std::make_shared<formats::SeriesCurve>();
        big->count = 100000;
        big->U.assign(100000, 1234.5678901234);
        big->I.assign(100000, 0.000123456789012);
        station_->change([&](Snapshot &s) { s.curve = big; });
        Client c(port);
        QVERIFY(c.open());
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 1, 5000);
        for (int i = 0; i < 20; ++i)
            c.send("FETC:CURV?");
        // A one-byte read buffer stops Qt from draining the socket, so the server's writes back
        // up.
        c.s.setReadBufferSize(1); // and never reads
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 0, 20000);
        const std::lock_guard<std::mutex> l(logMutex_);
        QVERIFY2(!log_.filter(QStringLiteral("answers not read")).isEmpty(),
                 qPrintable(log_.join(u'\n')));
    } else if (kind == QLatin1String("many")) {
        std::vector<std::unique_ptr<Client>> many;
        for (int i = 0; i < 100; ++i)
            many.push_back(std::make_unique<Client>(port));
        // The server keeps `cfg.maxConnections` open and closes the rest, including those the
        // kernel's backlog hands it later.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), cfg.maxConnections, 10000);
        // Connections beyond the kernel's backlog come in later: every one is answered.
        auto closed = [&] {
            int n = 0;
            for (auto &c : many)
                n += c->s.state() == QAbstractSocket::UnconnectedState ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(closed(), 100 - cfg.maxConnections, 20000);
        QCOMPARE(server_->connections(), cfg.maxConnections);
        // Destroying the clients closes their sockets, and the server's count must fall to 0.
        many.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 0, 10000);
    }
    // The server still answers a well-behaved client.
    Client fresh(port);
    QVERIFY(fresh.open());
    QCOMPARE(fresh.query("*IDN?").left(4), QByteArray("VRT,"));
}

QTEST_GUILESS_MAIN(TstRemoteServer)
#include "tst_remoteserver.moc"
