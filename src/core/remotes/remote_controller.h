#pragma once

#include "core/model/provider_item.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

// What a configuration command did: success, or the reason it failed (the server's error text,
// the text of the failure that stopped the request, or our own refusal), for the caller to show.
struct RemoteCommandResult {
    bool success = false;
    // The answer's HTTP status; 0 when no answer came or nothing was sent.
    int status = 0;
    QString errorText;
};

// Changes the remotes stored in the selected server's configuration: config/create,
// config/update and config/delete, each waiting without limit (a browser login can take long).
// A success makes rclone forget the remotes it has opened (it keeps them open, and would go on
// reaching an edited remote's old target) and reloads the shared remote list before it is
// reported. Passwords go to rclone exactly
// as typed and are marked for obscuring, so that rclone never stores one in plain text; option
// values never reach the application log, only option names.
class RemoteController : public QObject {
    Q_OBJECT
public:
    static RemoteController *instance();

    // A new remote of the item's backend with the options that apply to its provider type and
    // were modified. config/create would replace a remote of that name, so the name is checked
    // against the server's own list first (the shared list may be older), and refused when it is
    // taken or the list cannot be read. A creation the server answers with a failure (a browser
    // login cancelled or refused) leaves nothing behind: the remote it had begun is removed.
    // A second creation of a name waits until this program's earlier one has ended.
    QCoro::Task<RemoteCommandResult> createRemote(QString name, ProviderItem item);
    // Sends the applying, modified options of the item to an existing remote.
    QCoro::Task<RemoteCommandResult> updateRemote(QString name, ProviderItem item);
    QCoro::Task<bool> deleteRemote(QString name);
    // An alias remote named aliasName (blanks become "_") for a folder of a remote, created
    // with the same guard as createRemote.
    QCoro::Task<bool> createAlias(QString aliasName, QString path, QString remote);

    // Ends this program's creations of that name (every one when the name is empty) that wait
    // for a browser login: rclone's authorization helper is released, again until the creation
    // has ended, as it may begin to listen only after the first release. The creation then
    // fails and removes the remote it had begun. True once they have all ended (their cleanup
    // included), false when one still runs after the limit.
    QCoro::Task<bool> endBrowserLogins(QString name, std::chrono::milliseconds limit);

    // Whether the shared remote list holds a remote of exactly that name.
    bool remoteNameExists(const QString &name) const;

    // The current value of the item's first "provider" option; empty without one.
    static QString selectedProviderType(const ProviderItem &item);
    // The "parameters" object: applying, modified options with their values, trimmed except for
    // passwords; a later option of the same name wins.
    static nlohmann::ordered_json buildParameters(const ProviderItem &item);
    // The alias target of a folder: "remote:path", "remote:/path" for Dropbox Business, or the
    // remote and the path joined when the remote is empty or a local root ending in "/".
    static QString aliasTarget(const QString &remote, const QString &path, bool dropboxBusiness);

Q_SIGNALS:
    // A remote was created, updated or deleted, and the remote list reloaded.
    void remotesChanged();
    // A remote's configuration changed on the server, before the remote list is reloaded:
    // anything kept from before (listings) may show an old target.
    void configurationChanged();
    // A creation of that name by this program has ended, however it ended.
    void creationEnded(const QString &name);

private:
    explicit RemoteController(QObject *parent = nullptr);
    QCoro::Task<RemoteCommandResult> send(QString command, nlohmann::ordered_json body,
                                          QString action);
    // send(), then on success the remote list reloaded and remotesChanged() emitted; the log
    // lines name the outcome only.
    QCoro::Task<RemoteCommandResult> sendAndReload(QString command, nlohmann::ordered_json body,
                                                   QString action, QString failureLog,
                                                   QString successLog);
    QCoro::Task<RemoteCommandResult> guardedCreate(QString name, ProviderItem item);
    // The names the server's configuration holds now; none when it did not say.
    static QCoro::Task<std::optional<QStringList>> serverRemoteNames();
    // fscache/clear, then configurationChanged(): no later request reaches a remote as it was
    // configured before.
    QCoro::Task<void> forgetOpenedRemotes();
    // Removes the remote a failed creation had begun, when the server holds it.
    QCoro::Task<void> removeHalfMade(QString name);

    // Names this program is creating now, each with the number of its run: ending the logins
    // that run now never ends a later try of the same name.
    QHash<QString, quint64> m_creating;
    quint64 m_lastCreation = 0;
};
