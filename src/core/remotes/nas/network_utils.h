#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Looks up the hardware address of a neighbour on the local network.
class NetworkUtils {
public:
    // The MAC address of an IPv4 address from the machine's ARP table (/proc/net/arp, else
    // `arp -a <address>` run without a shell); nothing for another kind of text, an address not
    // in the table, or a failure.
    static QCoro::Task<std::optional<QString>> getMacFromArp(QString ipAddress);

    // The first MAC address in a text ("aa:bb:cc:dd:ee:ff", or with dashes).
    static std::optional<QString> findMac(const QString &text);
    // The MAC address of an IPv4 address in the text of /proc/net/arp.
    static std::optional<QString> macFromArpTable(const QString &table, const QString &ipAddress);

    // Where the ARP table is read (tests point it at a file of their own).
    static void setArpTablePath(const QString &path);
};
