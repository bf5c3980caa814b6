/*
 * Finds files in a run's destination whose size differs from the same path in the source, and
 * deletes those an earlier listing of the destination did not have. A caller takes `snapshot`
 * before the run and hands it to `clear` afterwards; nothing else is kept between the two calls.
 * `clear` lists the destination, then the source, compares the sizes and removes files one after
 * another, sorting each path into the outcome that `note` puts into words. The listings and
 * removals are requests to the rclone server.
 */
#include "core/jobs/job_leftovers.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/server/connection_controller.h"

#include <QCoroTimer>

#include <chrono>

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The pauses add up to at most 60 x 2 s = 120 s, on top of the time the requests themselves take.
constexpr auto kRetryPause = 2s;
constexpr int kMaxTries = 60;

// Keeps two failures apart: `answered` false means no reply came, which is worth another try,
// while a reply without a usable list leaves only `files` unset. An empty hash is a known result,
// a destination without files.
struct Listing {
    bool answered = false;
    std::optional<QHash<QString, qint64>> files;
};

// Every file below the fs, by path below it. A folder that is not there holds none.
QCoro::Task<Listing> listFiles(QString fs, std::optional<ConnectionInfo> connection) {
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = "";
    Json opt = Json::object();
    opt["recurse"] = true;
    opt["filesOnly"] = true;
    body["opt"] = opt;
    API::RequestOptions options;
    options.connection = connection;
    // The reply comes only once rclone has walked the whole tree, which can take long.
    options.headTimeLimit = false;
    auto request = API::post(QStringLiteral("operations/list"), body, options);
    const API::Reply reply = co_await std::move(request);
    Listing listing;
    listing.answered = reply.answered();
    if (!reply.answered())
        co_return listing;
    if (!reply.isOk()) {
        // Told apart by rclone's error text: a folder not created yet counts as an empty one, so a
        // first run still gets a snapshot to compare with. After any other error `files` stays
        // unset.
        if (reply.body.contains("directory not found"))
            listing.files = QHash<QString, qint64>();
        co_return listing;
    }
    const Json answer = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    const auto list = answer.is_object() ? answer.find("list") : answer.end();
    if (!answer.is_object() || list == answer.end() || !list->is_array())
        co_return listing;
    QHash<QString, qint64> files;
    for (const Json &item : *list) {
        if (!item.is_object())
            continue;
        const auto path = item.find("Path");
        const auto size = item.find("Size");
        if (path == item.end() || !path->is_string())
            continue;
        // -1 marks a size that is missing or not an integer.
        files.insert(QString::fromStdString(path->get<std::string>()),
                     size != item.end() && size->is_number_integer() ? size->get<qint64>() : -1);
    }
    listing.files = files;
    co_return listing;
}

QCoro::Task<bool> removeFile(QString fs, QString path, std::optional<ConnectionInfo> connection) {
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = path.toStdString();
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("operations/deletefile"), body, options);
    const API::Reply reply = co_await std::move(request);
    // A failure is logged and returned, not thrown, so `clear` can go on with the next file.
    if (!reply.isOk())
        appLogError(QStringLiteral("Removing a file a run cut short failed: ") + path + ": " +
                    API::failureText(reply));
    co_return reply.isOk();
}

// The server to ask now: the internal one moves to a new port when it is started again.
std::optional<ConnectionInfo> currentServer(const std::optional<ConnectionInfo> &connection) {
    const auto &internal = ConnectionController::instance()->internalConnection();
    // With no internal server known at the moment, the connection passed in is used as it is.
    if (connection && connection->isInternal && internal)
        return internal;
    return connection;
}

} // namespace

QCoro::Task<JobLeftovers::Snapshot>
JobLeftovers::snapshot(QString dstFs, std::optional<ConnectionInfo> connection) {
    auto listing = listFiles(dstFs, connection);
    const Listing before = co_await std::move(listing);
    co_return before.files;
}

QCoro::Task<JobLeftovers::Outcome> JobLeftovers::clear(QString srcFs, QString dstFs,
                                                       Snapshot before,
                                                       std::optional<ConnectionInfo> connection,
                                                       std::function<bool()> keepTrying) {
    Outcome outcome;
    if (!before)
        co_return outcome;
    Listing arrived;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        // The server is looked up anew on each try, since its port may have changed during the
        // pause.
        auto listing = listFiles(dstFs, currentServer(connection));
        arrived = co_await std::move(listing);
        // Any reply ends the loop, even an error; only silence is tried again.
        if (arrived.answered || !keepTrying || !keepTrying())
            break;
        auto pause = QCoro::sleepFor(kRetryPause);
        co_await std::move(pause);
    }
    if (!arrived.files || arrived.files->isEmpty())
        co_return outcome;
    const std::optional<ConnectionInfo> server = currentServer(connection);
    auto source = listFiles(srcFs, server);
    const Listing sent = co_await std::move(source);
    if (!sent.files)
        co_return outcome;
    // A file whose source is gone says nothing about its size, and stays.
    QStringList cut;
    // With 500 bytes in the source and 0 here, a file is cut; with 500 in both it is whole. The
    // `contains` test is needed because `value` gives 0 for a missing path, which would make a
    // file without a source look cut.
    for (auto it = arrived.files->cbegin(); it != arrived.files->cend(); ++it)
        if (sent.files->contains(it.key()) && sent.files->value(it.key()) != it.value())
            cut.append(it.key());
    // A QHash has no fixed order; sorting makes the removals and the note come out the same way
    // each time.
    cut.sort();
    for (const QString &path : std::as_const(cut)) {
        // For a source of 500 bytes, a file that had 300 before and has 120 now is named in
        // `kept`; one that had 300 and still has 300 appears in no list.
        if (before->contains(path)) {
            // Unchanged since before the run: not this run's doing.
            if (before->value(path) == arrived.files->value(path))
                continue;
            outcome.kept.append(path);
            continue;
        }
        auto removing = removeFile(dstFs, path, server);
        if (co_await std::move(removing))
            outcome.removed.append(path);
        else
            outcome.notRemoved.append(path);
    }
    co_return outcome;
}

QString JobLeftovers::Outcome::note() const {
    const AppLocalizations texts = AppLocalizations::of();
    QStringList lines;
    if (!removed.isEmpty())
        lines.append(texts.incompleteFilesRemoved(removed.join(QStringLiteral(", "))));
    if (!notRemoved.isEmpty())
        lines.append(texts.incompleteFilesNotRemoved(notRemoved.join(QStringLiteral(", "))));
    if (!kept.isEmpty())
        lines.append(texts.incompleteFilesLeft(kept.join(QStringLiteral(", "))));
    return lines.join(QLatin1Char('\n'));
}
