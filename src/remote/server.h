#pragma once
// The remote control server: SCPI over TCP, one message per line, on a thread of its own.
// It lets in only allowed clients, holds every connection to bounded memory (a line of at most
// 64 KiB, at most 64 held lines, at most 2 MiB of unread answers, a half line closed after a
// quiet spell, at most MaxConnections at once), and hands changes to the station. The first
// connection controls the station; the others may only query (and stop it).
#include "remote/access.h"
#include "remote/station.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QTcpServer;

namespace remote
{

class Connection;

struct ServerConfig {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 5025;
    QList<Subnet> allowed; // empty: loopback clients only
    int maxConnections = 8;
    int halfLineMs = 5000; // a line left unfinished this long closes its connection
};

class Server : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxLine = 64 * 1024;
    static constexpr qsizetype MaxUnread = 2 * 1024 * 1024;

    // `log` is called from the server thread.
    Server(Station &station, std::function<void(const QString &)> log);
    ~Server() override;

    // Starts the thread and listens; "address:port: reason" when the port cannot be bound.
    QString start(const ServerConfig &config);
    // Closes every connection and ends the thread. Called from the thread that started it.
    void stop();
    quint16 port() const { return port_.load(std::memory_order_acquire); }
    int connections() const { return connections_.load(std::memory_order_acquire); }

    // Any thread: the station published a new snapshot.
    void stationChanged();

private:
    friend class Connection;
    Q_INVOKABLE void listen();
    Q_INVOKABLE void shutDown();
    Q_INVOKABLE void takeDeliveries();
    Q_INVOKABLE void lookAtStation();
    void accept();
    void closeAll();
    void dropped(quint64 id);
    // Runs `done` on the server thread if connection `id` still lives.
    void deliver(quint64 id, std::function<void()> done);

    Station &station_;
    std::function<void(const QString &)> log_;
    QThread thread_;
    QTcpServer *tcp_ = nullptr;
    ServerConfig config_;
    std::map<quint64, Connection *> live_;
    quint64 nextId_ = 1;
    quint64 controller_ = 0;
    std::atomic<quint16> port_{0};
    std::atomic<int> connections_{0};
    std::mutex handOver_; // guards the four below
    QThread *owner_ = nullptr;
    QString startError_;
    std::vector<std::pair<quint64, std::function<void()>>> deliveries_;
};

} // namespace remote
