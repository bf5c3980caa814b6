#pragma once

#include "core/model/connection_info.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace nimbara::test {

// A real `rclone rcd` on a free loopback port with its own config file, random credentials and
// two local folders exposed as the alias remotes "src" and "dst" (plus "local" and "mem").
class RcloneServer {
public:
    RcloneServer();
    ~RcloneServer();

    // The record a client uses to reach this server.
    ConnectionInfo connection(const QString &name = QStringLiteral("test")) const;
    // Sends every request of the client (API) to this server until stop(); then no connection.
    void useForRequests(const QString &name = QStringLiteral("test"));

    // Starts the server and waits until it answers core/version; false when it never did.
    bool start(const QStringList &extraArgs = {});
    // The account the next starts use instead of fresh random ones: a server that comes back
    // for clients that stored the old account.
    void setAccount(const QString &user, const QString &password);
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QString url() const;
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString configPath() const;
    QString srcDir() const;
    QString dstDir() const;
    QString rootDir() const;
    qint64 pid() const;

    // The server's -vv log: every rc call it served, with its parameters.
    QString logText() const;
    // Command paths of the rc calls the server logged, in order ("job/status", ...).
    QStringList calledCommands() const;

    // A blocking POST for test set-up and checks (never used by the code under test).
    QJsonObject call(const QString &command, const QJsonObject &params = {}, int *status = nullptr);

    // Writes a file below root with the given contents, creating folders.
    static void writeFile(const QString &path, const QByteArray &contents);

    static quint16 freePort();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    bool m_usedForRequests = false;
    bool m_accountSet = false;
};

} // namespace nimbara::test
