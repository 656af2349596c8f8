#pragma once
// Who may connect: the INI's list of client addresses and networks ("Erlaubt"), and the rule
// that an empty list lets in the machine's own loopback addresses only.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace remote
{

using Subnet = QPair<QHostAddress, int>;

// "192.168.1.20, 10.0.0.0/8; ::1": addresses or networks separated by commas, semicolons or
// blanks. nullopt with `bad` set to the first entry that is neither.
std::optional<QList<Subnet>> ParseAllowed(const QString &text, QString *bad = nullptr);

// Whether a client at `peer` may connect: one of the listed networks, or loopback when the
// list is empty. An IPv4 client seen as an IPv6-mapped address is judged as IPv4.
bool ClientAllowed(const QHostAddress &peer, const QList<Subnet> &allowed);

} // namespace remote
