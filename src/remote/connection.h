#pragma once
// One client of the remote control server: its socket, the line assembly with its bounds and
// its session. Lives on the server thread.
#include "remote/session.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace remote
{

class Server;

class Connection : public QObject
{
    Q_OBJECT
public:
    Connection(Server &server, QTcpSocket *socket, quint64 id, bool controller);
    ~Connection() override;

    quint64 id() const { return id_; }
    Session &session() { return *session_; }
    QString peer() const { return peer_; }
    void close(const QString &why);
    // After the session waited: lines the socket still holds are taken now.
    void resume() { readLines(); }

private:
    void readLines();
    void written();

    Server &server_;
    QTcpSocket *socket_;
    quint64 id_;
    QString peer_;
    std::unique_ptr<Session> session_;
    QByteArray partial_;
    bool discarding_ = false; // inside an over-long line, up to its end
    bool closing_ = false;
    QTimer halfLine_;
};

} // namespace remote
