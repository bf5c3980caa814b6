#pragma once

#include "core/model/connection_info.h"
#include "core/model/remote_item.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

// The order is the one the remote grid reads (progress for the first two, an error text for the
// last).
enum class RemoteListState { initial, loading, success, error };

// The one shared list of the remotes configured on the selected server: names, then each remote's
// configuration, then (in the background) each remote's file-system information. Aliases sort
// first, then by name, character code by character code.
class FetchRemoteList : public QObject {
    Q_OBJECT
public:
    // Why a load failed: the request's own reason, or an answer that holds no list of remotes.
    struct Failure {
        QString text;
        bool unreadableAnswer = false;
    };

    explicit FetchRemoteList(QObject *parent = nullptr);

    // The process's list; also installs the Dropbox Business check the client uses.
    static FetchRemoteList *instance();

    RemoteListState state() const { return m_state; }
    // Why the last load failed (empty when it did not, or no reason is known).
    QString errorText() const;
    // A copy of the current list.
    QList<RemoteItem> remoteItemList() const { return m_remoteItems; }

    // Loads the list from the selected server (or the given one). True when the load succeeded; a
    // caller that arrives during a load waits for it and gets that load's outcome. A server that
    // cannot list its remotes is a failed load, not an empty list.
    // fresh: a new request even while one runs (whose outcome then no longer counts), as the
    // user's Reload asks: a server that never answered the first must not hold the second.
    QCoro::Task<bool> fetchAllRemoteDetails(std::optional<ConnectionInfo> connection = {},
                                            bool fresh = false);
    QCoro::Task<bool> reload(std::optional<ConnectionInfo> connection = {});
    // The names of a config/listremotes answer; nothing when it is not such an answer (a
    // "remotes" that is not a list of names), which is a failure, not a server without remotes.
    static std::optional<QStringList> remoteNamesOf(const QByteArray &body);
    // Waits for the load under way (starts one when none ever ran); true when it succeeded.
    QCoro::Task<bool> waitUntilLoaded();

    // The first remote of exactly that name, after one trailing ":" is removed.
    std::optional<RemoteItem> getRemoteItem(const QString &name) const;
    bool isDropboxBusiness(const QString &name) const;
    // The remote behind a name, following an alias to its target remote or local folder.
    std::optional<RemoteItem> resolveRemoteItem(const QString &name) const;
    // The backend type behind a name, following an alias.
    std::optional<QString> getRemoteType(const QString &name) const;

    // The "PublicLink" feature of a remote's file-system information, when fetched and present.
    static std::optional<bool> getFeature(const RemoteItem &item);
    // The remote's hash names; empty when unknown.
    static QStringList getHashes(const RemoteItem &item);

Q_SIGNALS:
    // The state changed (also each time a load starts).
    void changed();
    // A remote's file-system information arrived (no state change).
    void fsInfoFetched(const QString &remoteName);

private:
    void setState(RemoteListState state);
    QCoro::Task<> fetchFsInfos(int generation, std::optional<ConnectionInfo> connection);

    QList<RemoteItem> m_remoteItems;
    RemoteListState m_state = RemoteListState::initial;
    Failure m_failure;
    // Counts loads, so that late file-system answers of an earlier load are dropped.
    int m_generation = 0;
};
