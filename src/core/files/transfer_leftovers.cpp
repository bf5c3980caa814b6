/*
 * Finds the files a failed transfer left at a size other than their source's, by asking the server
 * for sizes on both sides and comparing them. The two entry points belong in a fixed order:
 * snapshot reads the target folder before the transfer starts, and clear takes that result once
 * the job has failed. The snapshot alone decides whether an incomplete file may be removed or is
 * only named. A size or listing that cannot be read comes back as nullopt, and clear then leaves
 * that entry alone.
 */
#include "core/files/transfer_leftovers.h"

#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/files/folder_listing.h"
#include "core/files/listing_answer.h"
#include "core/l10n/app_localizations.h"

namespace {

using Json = nlohmann::ordered_json;

// Splits the place into the fs and the path below it, the pair that the stat, list, deletefile and
// rmdirs requests here all take.
Json placeBody(const QString &remote, const QString &path) {
    const FsPath fsPath = getFsPath(remote, path);
    Json body = Json::object();
    body["fs"] = API::prepareFs(fsPath.first).toStdString();
    body["remote"] = fsPath.second.toStdString();
    return body;
}

// The size in an operations/stat answer; -1 when it names no file, nullopt when not known.
std::optional<qint64> statSize(const QByteArray &body) {
    try {
        const Json answer = Json::parse(body.constBegin(), body.constEnd());
        // A null item is no object, so it counts as no file, just as a missing one does.
        const auto item = answer.find("item");
        if (item == answer.end() || !item->is_object())
            return qint64(-1);
        const auto size = item->find("Size");
        if (size == item->end() || !size->is_number_integer())
            return std::nullopt;
        return size->get<qint64>();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The size of the file at path; -1 when it is not there, nullopt when that is not known.
QCoro::Task<std::optional<qint64>> fileSize(QString remote, QString path,
                                            API::Connection connection) {
    API::RequestOptions options;
    options.connection = connection;
    auto stat = API::post(QStringLiteral("operations/stat"), placeBody(remote, path), options);
    const API::Reply reply = co_await std::move(stat);
    if (!reply.isOk())
        co_return std::nullopt;
    co_return statSize(reply.body);
}

// The files below a folder, by path below it, with their sizes; nullopt when not listed.
QCoro::Task<std::optional<QHash<QString, qint64>>> filesBelow(QString remote, QString path,
                                                              API::Connection connection) {
    Json body = placeBody(remote, path);
    Json opt = Json::object();
    // Files at every depth come back without the folders, so a tree of empty folders gives an
    // empty map.
    opt["recurse"] = true;
    opt["filesOnly"] = true;
    body["opt"] = opt;
    API::RequestOptions options;
    options.connection = connection;
    auto list = API::post(QStringLiteral("operations/list"), body, options);
    const API::Reply reply = co_await std::move(list);
    if (!reply.isOk())
        co_return std::nullopt;
    QList<FileItemPtr> items;
    try {
        items = parseListingAnswer(reply.body, ListingEntryLinks());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    // Entries are listed from the fs root: what lies below the folder is the rest.
    const QString prefix = getFsPath(remote, path).second;
    // Keys are relative to the folder, so that source and target can be compared though their
    // roots differ. With the prefix "a/b", "a/b/c/d.txt" becomes "c/d.txt"; the slash in the test
    // keeps "a/bc" from matching.
    QHash<QString, qint64> files;
    for (const FileItemPtr &item : items) {
        QString below = item->Path;
        if (!prefix.isEmpty() && below.startsWith(prefix + QLatin1Char('/')))
            below = below.mid(prefix.size() + 1);
        files.insert(below, item->Size);
    }
    co_return files;
}

QCoro::Task<bool> removeFile(QString remote, QString path, API::Connection connection) {
    API::RequestOptions options;
    options.connection = connection;
    auto request =
        API::post(QStringLiteral("operations/deletefile"), placeBody(remote, path), options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk())
        appLogError(QStringLiteral("Removing an incomplete file failed: ") + path + ": " +
                    API::failureText(reply));
    co_return reply.isOk();
}

QString joinPath(const QString &folder, const QString &name) {
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

} // namespace

// The arguments are taken by value because the coroutine has to keep them across its suspension.
QCoro::Task<TransferLeftovers::Snapshot> TransferLeftovers::snapshot(QString remote, QString path,
                                                                     API::Connection connection) {
    FileItemPtr folder = FileItem::make(true, QString(), QString(), QString(), path, -1);
    folder->Remote = remote;
    FetchChildOptions options;
    options.connection = connection;
    options.maxRetries = 1;
    // Tells a failed listing from an empty folder. Without it, a failure would give an empty
    // snapshot, and clear would take whatever it finds for the job's own and remove it.
    options.failure = std::make_shared<QString>();
    auto listing = fetchChildFileItems(folder, false, options);
    const QList<FileItemPtr> items = co_await std::move(listing);
    if (!options.failure->isEmpty())
        co_return std::nullopt;
    // Folders are stored as -1, which equals no file's real size when clear compares.
    QHash<QString, qint64> entries;
    for (const FileItemPtr &item : items)
        entries.insert(item->Name, item->IsDir ? -1 : item->Size);
    co_return entries;
}

// A single file is checked with one stat against srcSize, which must be set for files: left at -1,
// it would make whatever file is found count as incomplete. A folder is checked by listing both
// sides and comparing file by file.
QCoro::Task<TransferLeftovers::Outcome> TransferLeftovers::clear(Entry entry, Snapshot before,
                                                                 API::Connection connection) {
    Outcome outcome;
    // The last part of the path ("docs/a.txt" gives "a.txt") is looked up in the snapshot, so the
    // snapshot must be of the folder that directly holds dstPath.
    const QString name = entry.dstPath.section(QLatin1Char('/'), -1);
    // Without a look at the target beforehand, anything there may have been there before.
    const bool madeByJob = before && !before->contains(name);

    if (!entry.isDir) {
        auto sizing = fileSize(entry.dstRemote, entry.dstPath, connection);
        const std::optional<qint64> size = co_await std::move(sizing);
        if (!size || *size < 0 || *size == entry.srcSize)
            co_return outcome; // not there, complete, or not known
        // With a source of 900 bytes and 120 found now, a file that had 120 before is untouched
        // and goes unreported, while one that had 500 is named as kept. With no snapshot it is
        // named as well.
        if (!madeByJob) {
            // A file this transfer did not touch keeps its size.
            if (before && before->value(name, -2) == *size)
                co_return outcome;
            outcome.kept.append(name);
            co_return outcome;
        }
        auto removing = removeFile(entry.dstRemote, entry.dstPath, connection);
        if (co_await std::move(removing))
            outcome.removed.append(name);
        else
            outcome.notRemoved.append(name);
        co_return outcome;
    }

    auto target = filesBelow(entry.dstRemote, entry.dstPath, connection);
    const std::optional<QHash<QString, qint64>> arrived = co_await std::move(target);
    // Nothing arrived, so the source need not be listed.
    if (!arrived || arrived->isEmpty())
        co_return outcome;
    auto source = filesBelow(entry.srcRemote, entry.srcPath, connection);
    const std::optional<QHash<QString, qint64>> sent = co_await std::move(source);
    // Without the source's sizes no file can be called incomplete, so nothing is removed.
    if (!sent)
        co_return outcome;
    // A file whose source is gone was moved whole: it is the only copy, and stays.
    QStringList incomplete;
    // With a=10 and b=0 in the target and a=10 and b=7 in the source, only b is incomplete.
    for (auto it = arrived->cbegin(); it != arrived->cend(); ++it)
        if (sent->contains(it.key()) && sent->value(it.key()) != it.value())
            incomplete.append(it.key());
    // A QHash has no fixed order; sorting keeps the names shown to the user steady.
    incomplete.sort();
    for (const QString &below : incomplete) {
        const QString shown = joinPath(name, below);
        // This is decided for the whole folder: when its name was already in the target, even
        // files new inside it are only named.
        if (!madeByJob) {
            outcome.kept.append(shown);
            continue;
        }
        auto removing = removeFile(entry.dstRemote, joinPath(entry.dstPath, below), connection);
        if (co_await std::move(removing))
            outcome.removed.append(shown);
        else
            outcome.notRemoved.append(shown);
    }
    // The reply is not looked at: folders that stay behind do not change the outcome.
    if (madeByJob && !outcome.removed.isEmpty()) {
        // The folder is the job's own: folders it made that are left empty go too.
        Json body = placeBody(entry.dstRemote, entry.dstPath);
        // Lets the transfer's top folder go too when it is empty.
        body["leaveRoot"] = false;
        API::RequestOptions options;
        options.connection = connection;
        auto rmdirs = API::post(QStringLiteral("operations/rmdirs"), body, options);
        co_await std::move(rmdirs);
    }
    co_return outcome;
}

QString TransferLeftovers::Outcome::note() const {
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
