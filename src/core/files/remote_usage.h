#pragma once

#include "core/model/connection_info.h"
#include "core/model/remote_about.h"
#include "core/rc/api.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Clock;

// What the server answered about a remote's usage: the sizes, or why there are none.
struct RemoteUsageAnswer {
    std::optional<RemoteAbout> about;
    // Why the sizes could not be read (rclone's reason, shortened), without the words around it:
    // a kept answer is shown again after a language switch, worded in the language then shown.
    QString failureReason;
};

// One usage request's end: what the cards show, and the server's reply (status 200 when the
// sizes came).
struct RemoteUsageOutcome {
    RemoteUsageAnswer answer;
    ApiReply reply;
};

// Each remote's usage (operations/about), asked once for every card that shows it. A usage
// request that could not reach the remote at all also answers the listings of that remote: rclone
// keeps the remote it tried backed off, so a listing asked right after pays every retry at the
// longest wait (20 s on a dead WebDAV address where the first request took 5 s) only to meet the
// same failure.
class RemoteUsage : public QObject {
    Q_OBJECT
public:
    // How long an answer is shown again without asking (cards made again, the other panel).
    static constexpr qint64 kKeptMs = 10000;
    // How long a connection-level failure answers a listing of the same remote, and the cards
    // made again (the "+" menu reloads the remote list, a language switch). rclone keeps the
    // remote backed off until a request to it succeeds, so asking again pays about 20 s to
    // learn the same, and a listing of the remote sent meanwhile shares that back-off and takes
    // twice as long; a remote back within this time shows the failure until Retry (or the
    // cards' reload).
    static constexpr qint64 kSharedFailureMs = 60000;

    explicit RemoteUsage(QObject *parent = nullptr);

    // The one the cards and the listings share.
    static RemoteUsage *instance();

    // The remote's usage: a kept answer unless `fresh`, else the answer of the request in
    // flight, else a new request's.
    QCoro::Task<RemoteUsageAnswer> fetch(QString remoteName, bool fresh = false,
                                         std::optional<ConnectionInfo> connection = {});
    // Every remote is asked again next time (the remote list was reloaded). A request under
    // way still answers those waiting for it.
    void forget();

    // What a listing of `fs` on the server may take instead of its own answer.
    struct Shared {
        // Set: a usage request that ended within kSharedFailureMs failed at the connection
        // level; its reply.
        std::optional<ApiReply> failed;
        // Valid: a usage request is in flight; its end.
        QFuture<RemoteUsageOutcome> pending;
    };
    // A failure is told once to each `listingKey` (a folder and the kinds of entries it asks
    // for), so a Retry or a reload of that listing asks the server for real: `failed` is marked
    // taken by it, and such a listing is not handed a usage request in flight either (one sent
    // before the Retry may fail after the remote came back).
    Shared takeShared(const QString &server, const QString &fs, const QString &listingKey);
    // The listing took the failure of the request that was in flight: spent for that listing.
    void markTaken(const QString &server, const QString &fs, const QString &listingKey);

    // A failure every request to the remote would meet: rclone could not connect to it.
    static bool isConnectionFailure(const ApiReply &reply);

    // The clock that ages the answers; nullptr restores the system clock (tests).
    void setClock(const Clock *clock) { m_clock = clock; }

private:
    struct Entry {
        std::shared_ptr<const RemoteUsageAnswer> answer; // set once answered
        qint64 answeredAtMs = 0;
        bool asking = false;
        QFuture<RemoteUsageOutcome> future; // of the request in flight
        std::optional<ApiReply> failed;     // the last answer's connection-level failure
        QSet<QString> takenBy;
    };
    static QString keyOf(const QString &server, const QString &fs);
    // Milliseconds since the entry's answer came.
    qint64 ageOf(const Entry &entry) const;
    QCoro::Task<> ask(QString key, QString remoteName, std::optional<ConnectionInfo> connection,
                      std::shared_ptr<QPromise<RemoteUsageOutcome>> promise);

    QHash<QString, Entry> m_entries;
    const Clock *m_clock = nullptr;
};
