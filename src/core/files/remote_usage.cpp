#include "core/files/remote_usage.h"

#include "core/base/app_log.h"
#include "core/base/clock.h"
#include "core/files/folder_listing.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace {

// What a card has room for: the innermost cause of rclone's chain of reasons ("about call
// failed: Propfind …: dial tcp …: connect: connection refused" -> "connection refused"). The
// whole reason is in the log, and in the file list of the remote.
QString shortReason(const QString &reason) {
    const QString last = reason.section(QStringLiteral(": "), -1).trimmed();
    return last.isEmpty() ? reason.trimmed() : last;
}

} // namespace

RemoteUsage::RemoteUsage(QObject *parent)
    : QObject(parent) {}

RemoteUsage *RemoteUsage::instance() {
    static RemoteUsage *usage = new RemoteUsage();
    return usage;
}

QString RemoteUsage::keyOf(const QString &server, const QString &fs) {
    // The same remote name on another server is another remote.
    return server + QLatin1Char('\n') + fs;
}

bool RemoteUsage::isConnectionFailure(const ApiReply &reply) {
    // rclone has already tried the connection as often as its settings allow.
    if (!reply.answered() || reply.status == 200)
        return false;
    static const char *const kSigns[] = {"connection refused", "no such host",
                                         "network is unreachable", "no route to host"};
    const QString reason = API::failureText(reply);
    for (const char *sign : kSigns)
        if (reason.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

QCoro::Task<RemoteUsageAnswer> RemoteUsage::fetch(QString remoteName, bool fresh,
                                                  std::optional<ConnectionInfo> connection) {
    const QString key = keyOf(API::serverURL(connection), API::prepareFs(remoteName));
    Entry &entry = m_entries[key];
    // A remote rclone could not connect to is not asked again while listings take that answer.
    const qint64 keptMs = entry.failed ? kSharedFailureMs : kKeptMs;
    if (!fresh && !entry.asking && entry.answer && ageOf(entry) < keptMs)
        co_return *entry.answer;
    QFuture<RemoteUsageOutcome> waiting;
    if (entry.asking) {
        waiting = entry.future;
    } else {
        entry.asking = true;
        auto promise = std::make_shared<QPromise<RemoteUsageOutcome>>();
        entry.future = promise->future();
        promise->start();
        // Taken before asking: a request that cannot go out (no server selected) ends within
        // ask() and clears the entry's future.
        waiting = entry.future;
        ask(key, remoteName, connection, promise);
    }
    const RemoteUsageOutcome outcome = co_await waiting;
    co_return outcome.answer;
}

QCoro::Task<> RemoteUsage::ask(QString key, QString remoteName,
                               std::optional<ConnectionInfo> connection,
                               std::shared_ptr<QPromise<RemoteUsageOutcome>> promise) {
    QPointer<RemoteUsage> self(this);
    RemoteUsageOutcome outcome;
    // Two requests to one remote at once share rclone's back-off: a listing already out is let
    // end first, and one that could not reach the remote answers for the usage as well.
    // named task: GCC 12 destroys temporaries in a co_await expression twice
    auto listings =
        folder_listing::waitForListingsOf(API::serverURL(connection), API::prepareFs(remoteName));
    const std::optional<ApiReply> unreachable = co_await std::move(listings);
    if (unreachable) {
        outcome.reply = *unreachable;
        outcome.answer.about = RemoteAbout::unknown();
    } else {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["fs"] = API::prepareFs(remoteName).toStdString();
        ApiRequestOptions options;
        options.connection = connection;
        auto request = API::post(QStringLiteral("operations/about"), std::move(body), options);
        outcome.reply = co_await std::move(request);
    }
    if (outcome.reply.errorKind == ApiErrorKind::timeout) {
        appLogDebug(QStringLiteral("Timeout exception occurred: ") + outcome.reply.error);
        outcome.answer.failureReason = shortReason(API::failureText(outcome.reply));
    } else {
        // A remote that cannot tell, and a failed request, show as not measured.
        outcome.answer.about = RemoteAbout::unknown();
        if (outcome.reply.isOk()) {
            try {
                const auto json = nlohmann::ordered_json::parse(outcome.reply.body.constBegin(),
                                                                outcome.reply.body.constEnd());
                if (json.is_object() && !json.contains("error"))
                    outcome.answer.about = RemoteAbout::fromJson(json);
            } catch (const std::exception &e) {
                appLogDebug(QStringLiteral("about of %1 unread: %2")
                                .arg(remoteName, QString::fromUtf8(e.what())));
            }
        } else {
            appLogError(QStringLiteral("Failed to fetch about for %1: %2")
                            .arg(remoteName, API::failureText(outcome.reply)));
            // The card says why, as the file list does.
            outcome.answer.about.reset();
            outcome.answer.failureReason = shortReason(API::failureText(outcome.reply));
        }
        // The cards need no copy of the sizes' text.
        if (outcome.reply.isOk())
            outcome.reply.body = QByteArray();
    }
    if (self) {
        Entry &entry = m_entries[key];
        entry.asking = false;
        entry.future = QFuture<RemoteUsageOutcome>();
        entry.answer = std::make_shared<const RemoteUsageAnswer>(outcome.answer);
        entry.answeredAtMs = (m_clock ? m_clock : Clock::system())->msecsSinceEpoch();
        entry.failed.reset();
        if (isConnectionFailure(outcome.reply))
            entry.failed = outcome.reply;
        // A listing that showed the failure already keeps asking for itself while the remote
        // cannot be reached: its Retry must reach rclone, not take a newer copy of the failure.
        if (!entry.failed)
            entry.takenBy.clear();
    }
    promise->addResult(std::move(outcome));
    promise->finish();
}

qint64 RemoteUsage::ageOf(const Entry &entry) const {
    return (m_clock ? m_clock : Clock::system())->msecsSinceEpoch() - entry.answeredAtMs;
}

void RemoteUsage::forget() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // A request under way still answers the cards that wait for it.
        if (it->asking) {
            it->answer.reset();
            it->failed.reset();
            ++it;
        } else {
            it = m_entries.erase(it);
        }
    }
}

RemoteUsage::Shared RemoteUsage::takeShared(const QString &server, const QString &fs,
                                            const QString &listingKey) {
    Shared shared;
    const auto it = m_entries.find(keyOf(server, fs));
    if (it == m_entries.end())
        return shared;
    // A listing that was told already (its Retry, a reload) asks the server itself.
    if (it->takenBy.contains(listingKey))
        return shared;
    if (it->asking) {
        shared.pending = it->future;
    } else if (it->failed && ageOf(*it) < kSharedFailureMs) {
        shared.failed = it->failed;
        it->takenBy.insert(listingKey);
    }
    return shared;
}

void RemoteUsage::markTaken(const QString &server, const QString &fs, const QString &listingKey) {
    const auto it = m_entries.find(keyOf(server, fs));
    if (it != m_entries.end())
        it->takenBy.insert(listingKey);
}
