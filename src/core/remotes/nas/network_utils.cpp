#include "core/remotes/nas/network_utils.h"

#include "core/base/app_log.h"

#include <QCoro/QCoroProcess>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>

namespace {

QString &arpTablePath() {
    static QString path = QStringLiteral("/proc/net/arp");
    return path;
}

bool isIpv4(const QString &text) {
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == text;
}

} // namespace

void NetworkUtils::setArpTablePath(const QString &path) {
    arpTablePath() = path;
}

std::optional<QString> NetworkUtils::findMac(const QString &text) {
    static const QRegularExpression mac(QStringLiteral("([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})"));
    const QRegularExpressionMatch match = mac.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

std::optional<QString> NetworkUtils::macFromArpTable(const QString &table,
                                                     const QString &ipAddress) {
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 4 || fields.at(0) != ipAddress)
            continue;
        // An incomplete entry has the zero address.
        const std::optional<QString> mac = findMac(fields.at(3));
        if (mac && *mac != QLatin1String("00:00:00:00:00:00"))
            return mac;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> NetworkUtils::getMacFromArp(QString ipAddress) {
    // The address comes from the network; only a plain IPv4 address goes further.
    if (!isIpv4(ipAddress))
        co_return std::nullopt;
    QFile table(arpTablePath());
    if (table.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromLatin1(table.read(1 << 20));
        co_return macFromArpTable(text, ipAddress);
    }
    const QString arp = QStandardPaths::findExecutable(QStringLiteral("arp"));
    if (arp.isEmpty()) {
        appLogDebug(QStringLiteral("Error running ARP command: arp was not found"));
        co_return std::nullopt;
    }
    QProcess process;
    process.setProgram(arp);
    process.setArguments({QStringLiteral("-a"), ipAddress});
    process.setStandardInputFile(QProcess::nullDevice());
    auto coProcess = qCoro(process);
    auto started = coProcess.start();
    const bool running = co_await std::move(started);
    if (!running) {
        appLogDebug(QStringLiteral("Error running ARP command: ") + process.errorString());
        co_return std::nullopt;
    }
    auto finished = coProcess.waitForFinished(std::chrono::seconds(5));
    const bool ended = co_await std::move(finished);
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!ended)
            process.kill();
        co_return std::nullopt;
    }
    co_return findMac(QString::fromLocal8Bit(process.readAllStandardOutput()));
}
