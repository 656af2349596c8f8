/*
 * Turns the allowed-clients text into address/prefix pairs and matches a client's address against
 * them.
 */
#include "remote/access.h"

#include <QRegularExpression>

namespace remote
{

std::optional<QList<Subnet>> ParseAllowed(const QString &text, QString *bad)
{
    QList<Subnet> out;
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    for (const QString &entry : text.split(sep, Qt::SkipEmptyParts)) {
        Subnet s;
        if (entry.contains(QLatin1Char('/'))) {
            s = QHostAddress::parseSubnet(entry);
        } else {
            const QHostAddress a(entry);
            // A bare address becomes a one-host network, with prefix 32 for IPv4 and 128 for IPv6.
            if (!a.isNull()) s = {a, a.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        // A single entry that parses to nothing fails the whole list; parseSubnet gives a null
        // address and prefix -1 for bad input.
        if (s.first.isNull() || s.second < 0) {
            if (bad) *bad = entry;
            return std::nullopt;
        }
        out << s;
    }
    return out;
}

bool ClientAllowed(const QHostAddress &peer, const QList<Subnet> &allowed)
{
    QHostAddress p = peer;
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    if (ok) p = QHostAddress(v4);
    if (allowed.isEmpty()) return p.isLoopback();
    for (const Subnet &s : allowed)
        if (p.isInSubnet(s)) return true;
    return false;
}

} // namespace remote
