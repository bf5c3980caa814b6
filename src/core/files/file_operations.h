#pragma once

#include "core/files/file_operation_result.h"
#include "core/jobs/run_leftovers.h"
#include "core/model/file_item.h"
#include "core/model/job_group_info.h"
#include "core/rc/api.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class AppContext;
class JobStatusNotifier;

// What the folder compare asks of the explorer's operations.
enum class FileOperationType { copyToRight, copyToLeft, deleteLeftSide, deleteRightSide, none };

// The explorer's operations on listing entries. Each sends its server requests one after another
// without waiting for the answers, and registers every job that started with the job monitor
// together with the folders whose listings it changes, so the views reload them when it ends.
// All requests of one call go to the server that was selected when the call began.
//
// `ref` is the caller's context for the call log (null records nothing). The result tells the
// job ids and which entries were refused (roots, a folder into itself, a taken name...); the
// views show result.refusalText().
class FileOperation {
public:
    // Copies every item into the target folder: sync/copy for a folder, operations/copyfile for
    // a file. jobId: the last item's.
    static QCoro::Task<FileOperationResult> copyFileItems(AppContext *ref, QList<FileItemPtr> items,
                                                          FileItemPtr target);
    // Moves every item into the target folder (sync/move then the emptied source folder removed,
    // or operations/movefile). The source folder is reloaded with the job that ends last.
    static QCoro::Task<FileOperationResult> moveFileItems(AppContext *ref, QList<FileItemPtr> items,
                                                          FileItemPtr target);
    // Deletes exactly these entries: operations/purge per folder, one operations/delete of exact
    // rules per folder that holds files. jobId: the file deletion's, else the last folder's; -1
    // for an empty list. A root among the items refuses the whole call.
    static QCoro::Task<FileOperationResult> deleteFileItems(AppContext *ref,
                                                            QList<FileItemPtr> items);
    // Renames within the item's folder. Refused when the folder already holds the new name.
    // Object stores get mkdir, sync/move, then rmdir of the old folder once the move ended.
    static QCoro::Task<FileOperationResult> renameFileItem(AppContext *ref, FileItemPtr item,
                                                           QString newName);
    static QCoro::Task<FileOperationResult> createDirectory(AppContext *ref, FileItemPtr parent,
                                                            QString name);
    // Copies local files (full paths on the server's machine, as the file picker gave them) into
    // the folder. Registered only while the setting showUploadJobs is on.
    static QCoro::Task<FileOperationResult>
    uploadFilesLocalRclone(AppContext *ref, FileItemPtr currentFolder, QStringList localFiles);
    // Copies the items into a local folder of the server's machine. Registered only while the
    // setting showDownloadJobs is on.
    static QCoro::Task<FileOperationResult>
    downloadFilesLocalRclone(AppContext *ref, QList<FileItemPtr> items, QString targetFolder);

    // What a copy, move or upload into `folder` would land on: its entries that carry one of the
    // names. `listed` is false, with the reason, when the folder could not be listed.
    struct TargetEntries {
        bool listed = false;
        QString error;
        QList<FileItemPtr> entries;
    };
    static QCoro::Task<TargetEntries> entriesNamedIn(AppContext *ref, FileItemPtr folder,
                                                     QStringList names);

    // Synchronous single-file copies, not monitored. 0 done, -1 failed.
    static QCoro::Task<qint64> copyRemoteFileToLocal(AppContext *ref, FileItemPtr file,
                                                     QString localFilePath);
    static QCoro::Task<bool> copyLocalFileToRemote(AppContext *ref, QString localFilePath,
                                                   FileItemPtr folder);

    // The size dialog's and the public-link dialog's questions (no job).
    static QCoro::Task<std::optional<API::SizeResult>> getSize(FileItemPtr entry);
    // nullopt or the empty text: no link.
    static QCoro::Task<std::optional<QString>> getPublicLink(FileItemPtr entry);

    // The start folder of the upload picker and the download target: the setting when it names
    // an existing folder, else the empty text (the user picks one).
    static QString uploadStartFolder();
    static QString defaultDownloadFolder();

    // Copy (true) or move (false) for a drop or key paste: same remote moves, another remote
    // copies, Ctrl reverses; a key paste moves exactly when the entries were cut.
    static bool copiesOnDrop(const QList<FileItemPtr> &items, const FileItemPtr &target,
                             bool ctrlDown, bool isKeyPaste = false, bool isCut = false);

    // A tab's root, a local root, or the "." and ".." rows (an item without a parent folder).
    static bool isRootEntry(const FileItemPtr &item);
    // Whether target is the folder item itself or lies inside it, on the same remote.
    static bool isSameOrInside(const FileItemPtr &item, const FileItemPtr &target);
    // A single path component: not empty, not "." or "..", no "/" or "\".
    static bool isPlainName(const QString &name);
    // A folder that stands for what a view shows (a tab's root, the list's "." row) as an entry
    // to copy or download: named as the user knows it, so it lands as a folder of that name.
    // Null when it has no such name (the whole local disk).
    static FileItemPtr folderAsEntry(const FileItemPtr &folder);

    // The text rclone takes as the fs of a sync job: "remote:path", or the local path itself.
    static QString fsStringOf(const QString &remote, const QString &path);
    // The item's path in a target folder.
    static QString destinationPath(const FileItemPtr &target, const QString &name);
    // How the user knows a folder: its display name, else its name, else the last part of its
    // path; the top of a remote goes by the remote's name ("/" for the local disk).
    static QString folderDisplayName(const FileItemPtr &folder);

    // Whether the monitor saw a job end in failure: the server said so, or errors were counted.
    static bool jobFailed(const JobGroupInfoPtr &group);

    // The monitor jobs are registered with; the process-wide one unless a test installs another.
    static void setJobMonitor(JobStatusNotifier *monitor);
    static JobStatusNotifier *jobMonitor();
    // What a transfer of one entry replaces is kept aside in the folder it writes into (a
    // file's: its target folder) until it has ended; nullopt where the target cannot move a file
    // on the server. The job's end settles it (RunLeftovers::settleKept).
    static QCoro::Task<std::optional<RunLeftovers::KeptAside>>
    keepAsideFor(QString srcRemote, QString srcPath, bool isDir, QString dstRemote, QString dstPath,
                 QString name, std::optional<ConnectionInfo> connection);

    // At start, the transfers an earlier program left running (it was killed): one its server
    // still runs is followed as if started here; the others are settled as a transfer cut off
    // there (a replaced file's earlier version back, what it left short removed), stored in the
    // transfers list as failed and told.
    static QCoro::Task<> settleUnfinishedTransfers();
};
