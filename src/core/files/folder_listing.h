#pragma once

#include "core/files/folder_listing_cancel_token.h"
#include "core/model/connection_info.h"
#include "core/model/file_item.h"
#include "core/rc/api.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppContext;
class Clock;

// How a folder is listed. The defaults suit the file list; the path bar's popup uses
// maxRetries 1 and useCache, the folder compare a hashType.
struct FetchChildOptions {
    bool filesOnly = false;
    std::optional<QString> hashType;
    int maxRetries = 3;
    // Keep the answer for 3 s and answer repeated listings of the same folder from it.
    bool useCache = false;
    // A cancelled token drops the answer (the empty list comes back) and stops the retries.
    ListingCancelToken cancel = ListingCancelToken::none();
    // Where the final failure is recorded; null records nothing.
    AppContext *context = nullptr;
    // The selected connection when absent.
    std::optional<ConnectionInfo> connection;
    // When set, receives the reason after the last try failed (the server's own error text when
    // it gave one), so a caller can tell a folder that could not be read from an empty one.
    // Untouched on success and on cancel.
    std::shared_ptr<QString> failure;
};

// Lists the folder's entries in the server's order (operations/list), each linked to the folder
// (parent, Remote, remoteItem). Tries maxRetries times with waits of 1 s, 2 s, 4 s, then 5 s; a
// refusal (a 4xx answer such as a folder that is not there) ends at once, and so do a remote
// that cannot be reached (rclone tried the connection already) and a folder whose name is not
// UTF-8, which no request can name. One request per folder and server is in flight at a time:
// a listing whose entries a request in flight carries (the same kinds, or everything) takes its
// answer; any other waits for it to end, and takes a refusal or an unreachable remote from it
// without asking again. The empty list when the folder has no Remote, maxRetries < 1, every try
// failed or the listing was cancelled. Never throws.
QCoro::Task<QList<FileItemPtr>> fetchChildFileItems(FileItemPtr folder, bool dirsOnly,
                                                    FetchChildOptions options = {});

// The item of `path` on `fs` when it is an existing folder (operations/stat), else null.
// Remote of the item is `fs` as given. Never throws.
QCoro::Task<FileItemPtr> checkFolderExists(QString fs, QString path,
                                           std::optional<ConnectionInfo> connection = {});

namespace folder_listing {
// Answers larger than this are parsed off the calling thread (exposed for tests).
inline constexpr qsizetype kOffThreadAnswerBytes = 64 * 1024;
// The cache key of a listing (private to the service; exposed for tests).
QString cacheKey(const FileItem &folder, bool dirsOnly, bool filesOnly);
// Forgets every cached listing, and no listing sent before is kept or shared with a later one:
// a remote's configuration changed, or a job changed a folder, and what came before may show
// them as they were.
void clearCache();
// operations/list requests sent and not yet answered (exposed for tests).
int requestsInFlight();
// The clock that ages cache entries; nullptr restores the system clock.
void setClock(const Clock *clock);
// Waits for the listings of `fs` on that server that are in flight now; the reply of one that
// could not reach the remote, else nullopt.
QCoro::Task<std::optional<ApiReply>> waitForListingsOf(QString server, QString fs);
// The "opt" object of operations/list.
nlohmann::ordered_json listOptions(bool dirsOnly, bool filesOnly,
                                   const std::optional<QString> &hashType);
} // namespace folder_listing
