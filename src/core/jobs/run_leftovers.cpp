#include "core/jobs/run_leftovers.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/server/connection_controller.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kRetryPause = 2s;
constexpr int kMaxTries = 60;

// The server to ask now: the internal one moves to a new port when it is started again.
std::optional<ConnectionInfo> currentServer(const std::optional<ConnectionInfo> &connection) {
    const auto &internal = ConnectionController::instance()->internalConnection();
    if (connection && connection->isInternal && internal)
        return internal;
    return connection;
}

// Removes the folders below `remote` (and it) that are left empty; a folder holding anything
// stays.
QCoro::Task<> removeEmptyFolders(QString fs, QString remote,
                                 std::optional<ConnectionInfo> connection) {
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = remote.toStdString();
    body["leaveRoot"] = false;
    API::RequestOptions options;
    options.connection = currentServer(connection);
    auto rmdirs = API::post(QStringLiteral("operations/rmdirs"), body, options);
    co_await std::move(rmdirs);
}

bool runsHere(const std::optional<ConnectionInfo> &connection) {
    if (!connection)
        return false;
    if (connection->isInternal)
        return true;
    const QString host = QUrl(connection->remoteAddress).host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

#ifdef CLOCK_REALTIME_COARSE
qint64 coarseNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
#endif

struct Found {
    // The server answered at all; known: it said what the place holds.
    bool answered = false;
    bool known = false;
    // Nothing there, or a folder.
    bool file = false;
    qint64 size = -1;
    std::optional<qint64> modified;
    std::optional<qint64> born;
};

QCoro::Task<Found> statFile(QString fs, QString path, std::optional<ConnectionInfo> connection) {
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = path.toStdString();
    Json opt = Json::object();
    // The local disk gives a file's birth time among its metadata.
    opt["metadata"] = true;
    // A name that is not a file is not looked for as a folder: rclone would list its whole
    // folder for that.
    opt["filesOnly"] = true;
    body["opt"] = opt;
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("operations/stat"), body, options);
    const API::Reply reply = co_await std::move(request);
    Found found;
    found.answered = reply.answered();
    if (!reply.isOk()) {
        // Its folder is not there: nor is the file.
        found.known = reply.answered() && reply.body.contains("directory not found");
        co_return found;
    }
    const Json answer = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    const auto item = answer.is_object() ? answer.find("item") : answer.end();
    if (!answer.is_object() || item == answer.end())
        co_return found;
    found.known = true;
    if (!item->is_object() || item->value("IsDir", false))
        co_return found;
    found.file = true;
    const auto size = item->find("Size");
    found.size = size != item->end() && size->is_number_integer() ? size->get<qint64>() : -1;
    const auto text = [](const Json &object, const char *key) {
        const auto value = object.find(key);
        return value != object.end() && value->is_string()
                   ? QString::fromStdString(value->get<std::string>())
                   : QString();
    };
    found.modified = RunLeftovers::nanosOf(text(*item, "ModTime"));
    const auto metadata = item->find("Metadata");
    if (metadata != item->end() && metadata->is_object())
        found.born = RunLeftovers::nanosOf(text(*metadata, "btime"));
    co_return found;
}

QCoro::Task<bool> removeFile(QString fs, QString path, std::optional<ConnectionInfo> connection) {
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = path.toStdString();
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("operations/deletefile"), body, options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk())
        appLogError(QStringLiteral("Removing a file a run cut short failed: ") + path + ": " +
                    API::failureText(reply));
    co_return reply.isOk();
}

struct ListedFile {
    QString path;
    qint64 size = -1;
};

struct Listing {
    bool answered = false;
    // nullopt when the server did not say (an absent folder is an empty list).
    std::optional<QList<ListedFile>> files;
};

// The files below `fs` that `filter` lets through (rclone's filter block, for this call only, as
// `config` holds settings for this call only).
QCoro::Task<Listing> listFiles(QString fs, Json filter, std::optional<ConnectionInfo> connection,
                               Json config = Json::object()) {
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = "";
    Json opt = Json::object();
    opt["recurse"] = true;
    opt["filesOnly"] = true;
    body["opt"] = opt;
    if (!filter.empty())
        body["_filter"] = filter;
    if (!config.empty())
        body["_config"] = config;
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("operations/list"), body, options);
    const API::Reply reply = co_await std::move(request);
    Listing listing;
    listing.answered = reply.answered();
    if (!reply.isOk()) {
        if (reply.answered() && reply.body.contains("directory not found"))
            listing.files = QList<ListedFile>();
        else
            appLogError(QStringLiteral("A run's destination could not be listed: ") + fs + ": " +
                        API::failureText(reply));
        co_return listing;
    }
    const Json answer = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    const auto list = answer.is_object() ? answer.find("list") : answer.end();
    if (!answer.is_object() || list == answer.end() || !list->is_array())
        co_return listing;
    QList<ListedFile> files;
    for (const Json &item : *list) {
        if (!item.is_object() || !item.contains("Path") || !item["Path"].is_string())
            continue;
        ListedFile file;
        file.path = QString::fromStdString(item["Path"].get<std::string>());
        const auto size = item.find("Size");
        file.size = size != item.end() && size->is_number_integer() ? size->get<qint64>() : -1;
        files.append(file);
    }
    listing.files = std::move(files);
    co_return listing;
}

// As listFiles; while a server that went away is started again, tried again for as long as
// `keepTrying` says.
QCoro::Task<Listing> listFilesOnceAnswered(QString fs, Json filter,
                                           std::optional<ConnectionInfo> connection,
                                           std::function<bool()> keepTrying,
                                           Json config = Json::object()) {
    Listing listing;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        auto asking = listFiles(fs, filter, currentServer(connection), config);
        listing = co_await std::move(asking);
        if (listing.answered || !keepTrying || !keepTrying())
            break;
        auto pause = QCoro::sleepFor(kRetryPause);
        co_await std::move(pause);
    }
    co_return listing;
}

bool atOrAfter(qint64 time, const RunLeftovers::Start &start) {
    return start.ownTick ? time >= *start.at : time > *start.at;
}

} // namespace

RunLeftovers::Start RunLeftovers::startNow(const std::optional<ConnectionInfo> &connection) {
    Start start;
    if (!runsHere(connection))
        return start;
#ifdef CLOCK_REALTIME_COARSE
    // File times are stamped from the kernel's coarse clock: the start is a tick after the call,
    // which no earlier file can carry. The first change seen may be a tick read before the call
    // and published after it (a file born in between would carry a later time): the second one
    // was read after the call.
    qint64 now = coarseNow();
    for (int changes = 0; changes < 2; ++changes) {
        const qint64 before = now;
        while (now == before)
            now = coarseNow();
    }
    start.at = now;
    start.ownTick = true;
#else
    start.at = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    start.ownTick = false;
#endif
    return start;
}

RunLeftovers::Start RunLeftovers::serverStart(const QString &text) {
    Start start;
    start.at = nanosOf(text);
    return start;
}

RunLeftovers::Start RunLeftovers::recordedStart(const QDateTime &at,
                                                const std::optional<ConnectionInfo> &connection) {
    Start start;
    if (!at.isValid() || !runsHere(connection))
        return start;
    // Taken to the millisecond before the run was asked for: a file born within that millisecond
    // is not taken for the run's.
    start.at = at.toMSecsSinceEpoch() * 1'000'000 + 999'999;
    start.ownTick = false;
    return start;
}

std::optional<qint64> RunLeftovers::nanosOf(const QString &text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d{1,9}))?(Z|[+-]\d\d:\d\d)$)"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime seconds =
        QDateTime::fromString(match.captured(1) + match.captured(3), Qt::ISODate);
    if (!seconds.isValid())
        return std::nullopt;
    const qint64 fraction = match.captured(2).leftJustified(9, QLatin1Char('0')).toLongLong();
    return seconds.toSecsSinceEpoch() * 1'000'000'000 + fraction;
}

QList<RunLeftovers::Written> RunLeftovers::writtenBy(const JobGroupInfo &group,
                                                     const QString &under) {
    QList<Written> files;
    for (auto it = group.unsettledFiles.cbegin(); it != group.unsettledFiles.cend(); ++it) {
        const QString path = under.isEmpty() ? it.key() : under + QLatin1Char('/') + it.key();
        files.append({path, it.value()});
    }
    std::sort(files.begin(), files.end(),
              [](const Written &a, const Written &b) { return a.path < b.path; });
    return files;
}

QCoro::Task<RunLeftovers::Outcome> RunLeftovers::clear(Clearing clearing) {
    Outcome outcome;
    const auto shown = [&clearing](const QString &path) {
        return clearing.shownAs ? clearing.shownAs(path) : path;
    };
    bool anyAnswered = false;
    for (const Written &written : std::as_const(clearing.files)) {
        // Not knowing what the source holds says nothing about what the run left.
        if (written.size < 0)
            continue;
        Found found;
        for (int tries = 0; tries < kMaxTries; ++tries) {
            auto looking =
                statFile(clearing.dstFs, written.path, currentServer(clearing.connection));
            found = co_await std::move(looking);
            // A server that went away is waited for only once: the others then answer too.
            if (found.answered || anyAnswered || !clearing.keepTrying || !clearing.keepTrying())
                break;
            auto pause = QCoro::sleepFor(kRetryPause);
            co_await std::move(pause);
        }
        anyAnswered = anyAnswered || found.answered;
        if (!found.known || !found.file || found.size == written.size)
            continue;
        const bool clockKnown = clearing.start.at.has_value();
        // Last changed before the run: not this run's doing (it failed before it wrote).
        if (clockKnown && found.modified && !atOrAfter(*found.modified, clearing.start))
            continue;
        const bool bornInRun = clockKnown && found.born && atOrAfter(*found.born, clearing.start);
        if (!clearing.madeByRun && !bornInRun) {
            outcome.kept.append(shown(written.path));
            continue;
        }
        auto removing =
            removeFile(clearing.dstFs, written.path, currentServer(clearing.connection));
        if (co_await std::move(removing))
            outcome.removed.append(shown(written.path));
        else
            outcome.notRemoved.append(shown(written.path));
    }
    if (clearing.madeByRun && !clearing.madeFolder.isEmpty() && !outcome.removed.isEmpty()) {
        // The folder is the run's own: folders it made that are left empty go too.
        auto emptied = removeEmptyFolders(clearing.dstFs, clearing.madeFolder, clearing.connection);
        co_await std::move(emptied);
    }
    co_return outcome;
}

QCoro::Task<std::optional<QList<RunLeftovers::Written>>>
RunLeftovers::notWholeSince(ChangedSince changed) {
    if (!changed.since.isValid() || !changed.until.isValid())
        co_return std::nullopt;
    // The server picks out what changed since the start, with a margin for a coarse file clock;
    // clear() then holds each file to the start itself.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 age = std::max<qint64>(0, changed.since.msecsTo(now)) + 2000;
    const qint64 youngest = std::max<qint64>(0, changed.until.msecsTo(now));
    // What the run's filter leaves out it neither wrote nor removed. Its age limit is not taken:
    // it holds the source's times, which a file left short does not carry, and a listing takes one
    // age limit only, this one's.
    const API::RunScope scope = API::runScope(changed.runOptions);
    Json filter = scope.filter;
    filter["MaxAge"] = std::to_string(age) + "ms";
    filter["MinAge"] = std::to_string(youngest) + "ms";
    Json rules = filter.value("ExcludeRule", Json::array());
    const Json keptRule = kKeptAsidePrefix + std::string("*/**");
    if (std::find(rules.begin(), rules.end(), keptRule) == rules.end())
        rules.push_back(keptRule);
    filter["ExcludeRule"] = rules;
    auto asking = listFilesOnceAnswered(changed.dstFs, filter, changed.connection,
                                        changed.keepTrying, scope.config);
    const Listing listing = co_await std::move(asking);
    if (!listing.files)
        co_return std::nullopt;
    QList<Written> notWhole;
    for (const ListedFile &file : *listing.files) {
        auto looking = statFile(changed.srcFs, file.path, currentServer(changed.connection));
        const Found source = co_await std::move(looking);
        if (source.file && source.size >= 0 && source.size != file.size)
            notWhole.append({file.path, source.size});
    }
    co_return notWhole;
}

QString RunLeftovers::Outcome::note() const {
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

namespace {

QString joinedFs(const QString &fs, const QString &name) {
    return fs.endsWith(QLatin1Char(':')) || fs.endsWith(QLatin1Char('/'))
               ? fs + name
               : fs + QLatin1Char('/') + name;
}

QCoro::Task<bool> moveBack(QString folderFs, QString path, QString dstFs,
                           std::optional<ConnectionInfo> connection) {
    Json body = Json::object();
    body["srcFs"] = folderFs.toStdString();
    body["srcRemote"] = path.toStdString();
    body["dstFs"] = dstFs.toStdString();
    body["dstRemote"] = path.toStdString();
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("operations/movefile"), body, options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk())
        appLogError(QStringLiteral("An earlier version could not be put back: ") + path + ": " +
                    API::failureText(reply));
    co_return reply.isOk();
}

// The new version is whole: its source's size, and its source's time, which rclone gives a file
// only once it is written to its end.
bool wholeCopyOf(const Found &written, const Found &source) {
    if (!written.file || !source.file || written.size != source.size || !written.modified ||
        !source.modified)
        return false;
    return std::llabs(*written.modified - *source.modified) < 1'000'000'000;
}

} // namespace

QString RunLeftovers::keptFolderIn(const QString &folderFs, const QString &token) {
    return joinedFs(folderFs, QLatin1String(kKeptAsidePrefix) + token);
}

QString RunLeftovers::newToken() {
    return QString::number(QDateTime::currentMSecsSinceEpoch(), 36) +
           QString::number(QRandomGenerator::global()->generate(), 36);
}

QCoro::Task<std::optional<QString>>
RunLeftovers::keptFolderFor(QString folderFs, QString token,
                            std::optional<ConnectionInfo> connection) {
    Json body = Json::object();
    body["fs"] = folderFs.toStdString();
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("operations/fsinfo"), body, options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk())
        co_return std::nullopt;
    const Json answer = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    const auto features = answer.is_object() ? answer.find("Features") : answer.end();
    if (!answer.is_object() || features == answer.end() || !features->is_object())
        co_return std::nullopt;
    // rclone moves a file aside on the server only: by a move, or a copy and a delete.
    if (!features->value("Move", false) && !features->value("Copy", false))
        co_return std::nullopt;
    co_return keptFolderIn(folderFs, token);
}

QCoro::Task<RunLeftovers::KeptOutcome> RunLeftovers::settleKept(KeptAside kept, bool succeeded) {
    KeptOutcome outcome;
    outcome.folderFs = kept.folderFs;
    const auto shown = [&kept](const QString &path) {
        return kept.shownAs ? kept.shownAs(path) : path;
    };
    auto asking =
        listFilesOnceAnswered(kept.folderFs, Json::object(), kept.connection, kept.keepTrying);
    const Listing listing = co_await std::move(asking);
    const std::optional<QList<ListedFile>> &files = listing.files;
    if (!files) {
        // Nothing is known: all of it is left where it is.
        appLogError(QStringLiteral("What a run kept aside is left in ") + kept.folderFs);
        co_return outcome;
    }
    for (const ListedFile &file : *files) {
        outcome.keptBytes += std::max<qint64>(0, file.size);
        ++outcome.keptFiles;
        const auto server = currentServer(kept.connection);
        if (!succeeded) {
            auto looking = statFile(kept.dstFs, file.path, server);
            const Found written = co_await std::move(looking);
            if (!written.known) {
                outcome.left.append(shown(file.path));
                continue;
            }
            bool whole = false;
            if (written.file) {
                auto sourceLook =
                    statFile(kept.srcFs, kept.srcFile.isEmpty() ? file.path : kept.srcFile, server);
                const Found source = co_await std::move(sourceLook);
                whole = wholeCopyOf(written, source) ||
                        (kept.movesSource && source.known && !source.file);
            }
            if (!whole) {
                // Missing, cut short, or not known whole: the earlier version goes back over it.
                auto moving = moveBack(kept.folderFs, file.path, kept.dstFs, server);
                if (co_await std::move(moving))
                    outcome.restored.append(shown(file.path));
                else
                    outcome.left.append(shown(file.path));
                continue;
            }
        }
        auto removing = removeFile(kept.folderFs, file.path, server);
        if (!co_await std::move(removing))
            outcome.left.append(shown(file.path));
    }
    // rclone makes the folder with the first file it moves there.
    if (files->isEmpty())
        co_return outcome;
    // Only folders left empty go: a kept file that could not be settled stays where it is.
    auto emptied = removeEmptyFolders(kept.folderFs, QString(), kept.connection);
    co_await std::move(emptied);
    co_return outcome;
}

QString RunLeftovers::KeptOutcome::note() const {
    const AppLocalizations texts = AppLocalizations::of();
    QStringList lines;
    if (!restored.isEmpty())
        lines.append(texts.earlierVersionsRestored(restored.join(QStringLiteral(", "))));
    if (!left.isEmpty())
        lines.append(texts.earlierVersionsKept(left.join(QStringLiteral(", ")), folderFs));
    return lines.join(QLatin1Char('\n'));
}

void RunLeftovers::KeptOutcome::discountFrom(JobGroupInfo &group) const {
    if (group.jobGroupType == JobGroupType::move && keptFiles > 0) {
        group.transfers = std::max<qint64>(0, group.transfers - keptFiles);
        group.totalTransfers = std::max<qint64>(group.transfers, group.totalTransfers - keptFiles);
    }
    if (keptBytes <= 0)
        return;
    group.bytes = std::max<qint64>(0, group.bytes - keptBytes);
    group.totalBytes = std::max<qint64>(group.bytes, group.totalBytes - keptBytes);
}
