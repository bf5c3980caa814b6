#pragma once

#include "core/model/connection_info.h"
#include "core/model/get_version_result.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class SettingsStore;
class SecureSharedPreferences;

// The saved connections, the internal connection (the embedded server) and the connection
// selected in this window, written through to the settings store at every change. Passwords are
// kept with the encrypted values, never in the stored JSON texts.
//
// Work that belongs to other areas (remote list, task scheduler, provider catalogue, mount
// defaults, saved jobs, usage events) is reached through hooks(); an unset hook is skipped.
class ConnectionController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The version test of one connection. Unset: API::getVersion.
        std::function<QCoro::Task<GetVersionResult>(ConnectionInfo)> testVersion;
        // Reloads the remote list of the selected server; true on success.
        std::function<QCoro::Task<bool>()> reloadRemoteList;
        std::function<void()> rescheduleTasks;
        std::function<void()> reloadProviders;
        std::function<void()> reloadMountDefaults;
        std::function<QCoro::Task<void>(QString oldName, QString newName)> renameJobsConnection;
        std::function<QCoro::Task<void>(QString name)> deleteJobsOfConnection;
        // How many saved jobs belong to the connection of this name. Unset: none.
        std::function<QCoro::Task<int>(QString name)> countJobsOfConnection;
        std::function<void(QString event, QVariantMap parameters)> logUsageEvent;
    };

    static ConnectionController *instance();
    explicit ConnectionController(QObject *parent = nullptr);

    Hooks &hooks() { return m_hooks; }

    // Loads the saved connections, the internal connection and the selection. Nothing is sent
    // to the saved internal connection, and a selection of it is left to the embedded server's
    // start (setInternalConnection selects it). nullptr: the process-wide stores.
    QCoro::Task<void> init(SettingsStore *store = nullptr,
                           SecureSharedPreferences *secure = nullptr);

    const QList<ConnectionInfo> &connections() const { return m_connections; }
    const std::optional<ConnectionInfo> &internalConnection() const { return m_internal; }
    const std::optional<ConnectionInfo> &selectedConnection() const { return m_selected; }

    // Selects and tests the connection and reloads what depends on the server; the test and the
    // reloads run on after this returns. nullopt clears the selection.
    // `tested`: the connection's version answer of a moment ago (the embedded server's start
    // asked it), taken as the test instead of asking again.
    void setSelectedConnection(const std::optional<ConnectionInfo> &connection,
                               const std::optional<GetVersionResult> &tested = std::nullopt);

    // "N/A", or the selected connection's address, "_(", its os and ")".
    QString selectedConnectionInfo() const;
    bool isWindows() const;
    bool isLinux() const;
    bool isMacOS() const;
    bool isIOS() const;
    bool isAndroid() const;
    bool isInternalSelected() const;

    // False (nothing saved) when an external connection asks for the internal connection's name.
    QCoro::Task<bool> addConnection(ConnectionInfo connection);
    QCoro::Task<bool> editConnection(ConnectionInfo oldConnection, ConnectionInfo newConnection);
    QCoro::Task<void> removeConnection(ConnectionInfo connection);
    void saveConnections();
    // `tested` as for setSelectedConnection.
    QCoro::Task<void> setInternalConnection(ConnectionInfo connection,
                                            std::optional<GetVersionResult> tested = std::nullopt);
    QCoro::Task<void> updateInternalConnectionInfo();
    // No embedded server runs (its start failed): the record of an earlier run's server is not
    // offered as if one did. The stored record stays for the next start to look at.
    void forgetInternalConnection();
    // The embedded server on this port is gone: a selection of it is no longer connected (and
    // says so through connectionTested) until the server is back.
    void noteServerLost(int port, const QString &reason);

    // Re-reads the saved list from the store (another window may have changed it); records
    // still equal keep their connected flag. The selection is left as it is.
    void reloadSavedConnections();
    // The saved jobs of the connection named so (0 when nobody can count them).
    QCoro::Task<int> jobCountOf(QString displayName);
    // Stores what a version test of `tested` found (os, version) in the saved record of the same
    // name and in the internal connection when it is the one tested; the saved list is written.
    void recordVersion(const ConnectionInfo &tested, const GetVersionResult &result);
    // The saved connection of this display name, if any.
    std::optional<ConnectionInfo> savedConnection(const QString &displayName) const;

    // Whether the remote list of `connection` itself can be read: config/listremotes answers 200
    // with a JSON object.
    static QCoro::Task<bool> checkRemoteList(ConnectionInfo connection);
    // The embedded server's name, which no external connection may take (any case, any blanks
    // around it: it would be mistaken for the embedded server when read back).
    static bool isReservedName(const QString &displayName);

    // What the request client sends to: the selected connection, or an empty record.
    ConnectionInfo currentConnection() const;
    // Makes this controller's selection the one every request goes to (start-up does it).
    void installAsConnectionSource();

    // The record of the embedded server at the port (the build's OS word as its os).
    static ConnectionInfo makeInternalConnection(int port, const QString &user,
                                                 const QString &password);
    static int portOf(const QString &remoteAddress);

Q_SIGNALS:
    // The saved list, the internal connection or the selection changed (the screens rebuild).
    void changed();
    void selectedConnectionChanged();
    // A version test of `tested` ended; emitted after the result was applied.
    void connectionTested(const ConnectionInfo &tested, const GetVersionResult &result);

private:
    QCoro::Task<void> testSelected(ConnectionInfo tested);
    void applyTest(const ConnectionInfo &tested, const GetVersionResult &result);
    QCoro::Task<void> reloadAfterSelection();
    QCoro::Task<GetVersionResult> testVersion(ConnectionInfo connection);
    std::optional<ConnectionInfo> readStored(const QString &text) const;
    QString storeText(const ConnectionInfo &connection);
    void applyVersion(ConnectionInfo &connection, const GetVersionResult &result) const;
    void writeSelection();

    SettingsStore *m_store = nullptr;
    SecureSharedPreferences *m_secure = nullptr;
    Hooks m_hooks;
    QList<ConnectionInfo> m_connections;
    std::optional<ConnectionInfo> m_internal;
    std::optional<ConnectionInfo> m_selected;
    quint64 m_selectionGeneration = 0;
};
