#include "remote/server.h"

#include "remote/connection.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace remote
{

Server::Server(Station &station, std::function<void(const QString &)> log)
    : station_(station), log_(std::move(log))
{
    thread_.setObjectName(QStringLiteral("remote"));
}

Server::~Server()
{
    stop();
}

QString Server::start(const ServerConfig &config)
{
    if (thread_.isRunning()) return {};
    moveToThread(&thread_);
    thread_.start();
    QString error;
    QMetaObject::invokeMethod(
        this, [this, config, &error] { listen(config, &error); }, Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) stop();
    return error;
}

void Server::stop()
{
    if (!thread_.isRunning()) return;
    QThread *owner = QThread::currentThread();
    QMetaObject::invokeMethod(
        this,
        [this, owner] {
            closeAll();
            // Back to the starting thread, which deletes this after the thread has ended.
            moveToThread(owner);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void Server::listen(const ServerConfig &config, QString *error)
{
    config_ = config;
    tcp_ = new QTcpServer(this);
    // Connections wait in the kernel's queue until accepted here; beyond the limit they are
    // accepted and closed at once.
    connect(tcp_, &QTcpServer::newConnection, this, &Server::accept);
    if (!tcp_->listen(config.address, config.port)) {
        *error = QStringLiteral("%1:%2: %3")
                     .arg(config.address.toString())
                     .arg(config.port)
                     .arg(tcp_->errorString());
        delete tcp_;
        tcp_ = nullptr;
        return;
    }
    port_.store(tcp_->serverPort(), std::memory_order_release);
    log_(QStringLiteral("listening on %1:%2").arg(config.address.toString()).arg(port()));
}

void Server::accept()
{
    while (tcp_ && tcp_->hasPendingConnections()) {
        QTcpSocket *s = tcp_->nextPendingConnection();
        const QString peer =
            s->peerAddress().toString() + QLatin1Char(':') + QString::number(s->peerPort());
        QString refusal;
        if (!ClientAllowed(s->peerAddress(), config_.allowed))
            refusal = QStringLiteral("not in the allowed list");
        else if (int(live_.size()) >= config_.maxConnections)
            refusal = QStringLiteral("too many connections (%1)").arg(config_.maxConnections);
        if (!refusal.isEmpty()) {
            log_(peer + QStringLiteral(": refused, ") + refusal);
            s->abort();
            s->deleteLater();
            continue;
        }
        const quint64 id = nextId_++;
        const bool controls = controller_ == 0;
        if (controls) controller_ = id;
        auto *c = new Connection(*this, s, id, controls);
        live_[id] = c;
        connections_.store(int(live_.size()), std::memory_order_release);
        log_(peer + (controls ? QStringLiteral(": connected, controls the station")
                              : QStringLiteral(": connected, queries only")));
        // Bytes that came with the connection.
        QMetaObject::invokeMethod(
            c, [c] { c->resume(); }, Qt::QueuedConnection);
    }
}

void Server::dropped(quint64 id)
{
    live_.erase(id);
    if (controller_ == id) controller_ = 0;
    connections_.store(int(live_.size()), std::memory_order_release);
}

void Server::closeAll()
{
    std::map<quint64, Connection *> live = live_;
    for (auto &[id, c] : live) {
        c->close(QStringLiteral("server stopped"));
        delete c;
    }
    delete tcp_;
    tcp_ = nullptr;
    port_.store(0, std::memory_order_release);
}

void Server::deliver(quint64 id, std::function<void()> done)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, done = std::move(done)] {
            auto it = live_.find(id);
            if (it == live_.end()) return;
            done();
            it->second->resume();
        },
        Qt::QueuedConnection);
}

void Server::stationChanged()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            const std::map<quint64, Connection *> live = live_;
            for (auto &[id, c] : live) {
                if (live_.count(id) == 0) continue;
                c->session().stationChanged();
                if (live_.count(id)) c->resume();
            }
        },
        Qt::QueuedConnection);
}

} // namespace remote
