/*
 * Runs the TCP listener and its connections on a thread of their own. start moves this object to
 * that thread and blocks until listen has tried to bind. stop blocks on shutDown, which closes
 * everything and moves the object back. Admitted sockets become Connections in live_, keyed by a
 * rising id, and the first one admitted while none controls becomes the controller. Station
 * outcomes come back from any thread through deliver, queued under handOver_, and takeDeliveries
 * runs them only if the connection still lives.
 */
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

// Calls across threads go by name and carry nothing; what they hand over lies in members under
// handOver_, so the order is our own (ThreadSanitizer sees it; Qt's queue it cannot).
QString Server::start(const ServerConfig &config)
{
    // A second start while running returns no error and keeps the first configuration.
    if (thread_.isRunning()) return {};
    {
        const std::lock_guard<std::mutex> l(handOver_);
        config_ = config;
        owner_ = QThread::currentThread();
        startError_.clear();
    }
    // Moved before the thread starts, so tcp_ and every Connection made in listen and accept
    // belong to the server thread.
    moveToThread(&thread_);
    thread_.start();
    // Blocks until listen has run, so startError_ is final when it is read below.
    QMetaObject::invokeMethod(this, "listen", Qt::BlockingQueuedConnection);
    QString error;
    {
        const std::lock_guard<std::mutex> l(handOver_);
        error = startError_;
    }
    // On a bind failure the thread is ended again, so a later start can retry.
    if (!error.isEmpty()) stop();
    return error;
}

void Server::stop()
{
    if (!thread_.isRunning()) return;
    QMetaObject::invokeMethod(this, "shutDown", Qt::BlockingQueuedConnection);
    {
        // What shutDown did is seen from here on (it ends holding this lock).
        const std::lock_guard<std::mutex> l(handOver_);
    }
    thread_.quit();
    thread_.wait();
}

void Server::shutDown()
{
    closeAll();
    QThread *owner = nullptr;
    {
        const std::lock_guard<std::mutex> l(handOver_);
        owner = owner_;
    }
    // Back to the starting thread, which deletes this after the thread has ended.
    moveToThread(owner);
}

void Server::listen()
{
    ServerConfig config;
    {
        const std::lock_guard<std::mutex> l(handOver_);
        config = config_;
    }
    tcp_ = new QTcpServer(this);
    // Connections wait in the kernel's queue until accepted here; beyond the limit they are
    // accepted and closed at once.
    connect(tcp_, &QTcpServer::newConnection, this, &Server::accept);
    if (!tcp_->listen(config.address, config.port)) {
        const std::lock_guard<std::mutex> l(handOver_);
        startError_ = QStringLiteral("%1:%2: %3")
                          .arg(config.address.toString())
                          .arg(config.port)
                          .arg(tcp_->errorString());
        delete tcp_;
        tcp_ = nullptr;
        return;
    }
    // The release store pairs with port()'s acquire load. It gives other threads the bound port,
    // which differs from config.port when that is 0.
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
        // A refused socket is aborted and deleted without a Connection, and live_ counts only
        // admitted ones. With maxConnections 8, the ninth allowed client is refused.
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
        // controller_ 0 means nobody controls, and ids start at 1. After the controller drops, the
        // next accepted connection takes control; connections already open stay query-only.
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
    // Called from Connection::close, so control freed here passes to the next connection accepted.
    live_.erase(id);
    if (controller_ == id) controller_ = 0;
    connections_.store(int(live_.size()), std::memory_order_release);
}

void Server::closeAll()
{
    // Iterates a copy because each close calls dropped, which erases from live_.
    std::map<quint64, Connection *> live = live_;
    for (auto &[id, c] : live) {
        c->close(QStringLiteral("server stopped"));
        // close only schedules deleteLater; deleting here destroys each connection at once, while
        // still on the server thread.
        delete c;
    }
    delete tcp_;
    tcp_ = nullptr;
    port_.store(0, std::memory_order_release);
}

void Server::deliver(quint64 id, std::function<void()> done)
{
    {
        const std::lock_guard<std::mutex> l(handOver_);
        deliveries_.emplace_back(id, std::move(done));
    }
    QMetaObject::invokeMethod(this, "takeDeliveries", Qt::QueuedConnection);
}

void Server::takeDeliveries()
{
    std::vector<std::pair<quint64, std::function<void()>>> taken;
    {
        const std::lock_guard<std::mutex> l(handOver_);
        // Swapping under the lock takes every queued delivery at once. Deliveries added meanwhile
        // are taken by their own queued call.
        taken.swap(deliveries_);
    }
    for (auto &[id, done] : taken) {
        auto it = live_.find(id);
        // A connection closed since its action started gets nothing; the callback is dropped.
        if (it == live_.end()) continue;
        done();
        // done may close the connection, so it is looked up again before resume feeds it held
        // lines.
        if (auto again = live_.find(id); again != live_.end()) again->second->resume();
    }
}

void Server::stationChanged()
{
    // Any thread may call this; the queued call moves the work onto the server thread.
    QMetaObject::invokeMethod(this, "lookAtStation", Qt::QueuedConnection);
}

void Server::lookAtStation()
{
    // Iterates a copy because a session's work may close connections and erase them from live_.
    // Each id is checked again before use.
    const std::map<quint64, Connection *> live = live_;
    for (auto &[id, c] : live) {
        if (live_.count(id) == 0) continue;
        c->session().stationChanged();
        if (live_.count(id)) c->resume();
    }
}

} // namespace remote
