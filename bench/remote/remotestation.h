#pragma once
// The station of the remote benchmarks: the real program and the simulator set up as the system
// tests set them up, the remote server on a free loopback port and the controlling client
// connected to it first.
#include "support_station.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cstdio>

namespace benchremote
{

// Sends one line and returns the answer's line, trimmed (empty when none came within `ms`).
inline QByteArray Query(QTcpSocket &s, const QByteArray &q, int ms = 20000)
{
    s.write(q + '\n');
    if (!QTest::qWaitFor([&] { return s.canReadLine(); }, ms)) return {};
    return s.readLine().trimmed();
}

// Starts the station with the remote server on a free loopback port (`port`) and connects
// `client`; false, said on stderr, when the program did not reach the unit or the client did
// not connect.
inline bool StartRemoteStation(systest::Station &st, QTcpSocket &client, quint16 &port)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port = probe.serverPort();
    probe.close();
    if (!st.start({QStringLiteral("[Fernsteuerung]"), QStringLiteral("Aktiv=Ja"),
                   QStringLiteral("Port=") + QString::number(port)}) ||
        !st.waitForRx(QStringLiteral("A"))) {
        std::fprintf(stderr, "station did not start\n");
        return false;
    }
    client.connectToHost(QHostAddress::LocalHost, port);
    if (client.waitForConnected(5000)) return true;
    std::fprintf(stderr, "the client did not connect to port %u\n", unsigned(port));
    return false;
}

} // namespace benchremote
