#include "remote/connection.h"

#include "remote/server.h"

#include <QTcpSocket>

namespace remote
{

Connection::Connection(Server &server, QTcpSocket *socket, quint64 id, bool controller)
    : server_(server), socket_(socket), id_(id)
{
    socket_->setParent(this);
    peer_ =
        socket_->peerAddress().toString() + QLatin1Char(':') + QString::number(socket_->peerPort());
    // Qt stops taking bytes from the kernel beyond this, so a flood waits in the client's TCP
    // window rather than in our memory.
    socket_->setReadBufferSize(Server::MaxLine);
    Session::Io io;
    io.write = [this](const QByteArray &bytes) {
        if (closing_) return;
        // One answer of any size is taken; a client that leaves more than 2 MiB of earlier
        // answers unread when the next one comes is not reading at all.
        if (socket_->bytesToWrite() > Server::MaxUnread) {
            close(QStringLiteral("answers not read (more than 2 MiB waiting)"));
            return;
        }
        socket_->write(bytes);
    };
    io.log = [this](const QString &t) { server_.log_(peer_ + QStringLiteral(": ") + t); };
    io.perform = [this](const Action &a, std::function<void(Outcome)> done) {
        Server *server = &server_;
        const quint64 id = id_;
        server_.station_.perform(a, [server, id, done = std::move(done)](Outcome o) {
            server->deliver(id, [done, o] { done(o); });
        });
    };
    io.outputPending = [this] { return socket_->bytesToWrite() > 0; };
    session_ = std::make_unique<Session>(server_.station_, controller, std::move(io));
    halfLine_.setSingleShot(true);
    halfLine_.setInterval(server_.config_.halfLineMs);
    connect(&halfLine_, &QTimer::timeout, this,
            [this] { close(QStringLiteral("half line left unfinished")); });
    connect(socket_, &QTcpSocket::readyRead, this, &Connection::readLines);
    connect(socket_, &QTcpSocket::bytesWritten, this, &Connection::written);
    connect(socket_, &QTcpSocket::disconnected, this,
            [this] { close(QStringLiteral("closed by the client")); });
}

Connection::~Connection() = default;

void Connection::close(const QString &why)
{
    if (closing_) return;
    closing_ = true;
    halfLine_.stop();
    server_.log_(peer_ + QStringLiteral(": connection ended, ") + why);
    socket_->abort();
    server_.dropped(id_);
    deleteLater();
}

void Connection::written()
{
    // A session that held lines may take more now that the client reads again.
    if (socket_->bytesAvailable() > 0) readLines();
}

void Connection::readLines()
{
    bool took = false;
    while (!closing_ && session_->canTakeLines() && socket_->bytesAvailable() > 0) {
        char buf[4096];
        const qint64 n = socket_->read(buf, sizeof buf);
        if (n <= 0) break;
        took = true;
        for (qint64 i = 0; i < n && !closing_; ++i) {
            const char c = buf[i];
            if (c == '\n') {
                if (discarding_)
                    discarding_ = false;
                else
                    session_->receiveLine(partial_);
                partial_.clear();
                continue;
            }
            if (discarding_) continue;
            if (partial_.size() >= Server::MaxLine) {
                // The rest of this line is read and thrown away; the line gets one error.
                session_->lineTooLong();
                partial_.clear();
                discarding_ = true;
                continue;
            }
            partial_ += c;
        }
    }
    if (closing_) return;
    // The quiet spell counts from the last bytes of the line; a pass with nothing new (the
    // station's change looking for held lines) leaves it running.
    if (partial_.isEmpty() && !discarding_)
        halfLine_.stop();
    else if (took)
        halfLine_.start();
}

} // namespace remote
