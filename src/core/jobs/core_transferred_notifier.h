#pragma once

#include "core/base/async_mutex.h"
#include "core/model/connection_info.h"
#include "core/model/job_group_info.h"

#include "core/db/db_transferred_item.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

class JobGroupManager;

// The job groups the transfers list shows, newest first: the groups of jobs followed in this run
// and the finished groups stored by earlier runs (loaded once, when the holder is made). Finished
// groups and their files are written to the database.
class CoreTransferredNotifier : public QObject {
    Q_OBJECT
public:
    // loadHistory false leaves the stored groups alone (tests of the list logic).
    explicit CoreTransferredNotifier(JobGroupManager *groups, QObject *parent = nullptr,
                                     bool loadHistory = true);

    static CoreTransferredNotifier *instance();

    const QList<JobGroupInfoPtr> &state() const { return m_state; }

    // Fetches the job's transferred files from the server it runs on (the selected one when none
    // is given) into its group and publishes the group; with saveToDatabase also stores it.
    QCoro::Task<> coreTransferred(qint64 jobId, std::optional<ConnectionInfo> connection = {},
                                  bool saveToDatabase = false);

    // Error marks of the job's first listed group: 0 without reported files.
    int countErrorsForJob(qint64 jobId) const;
    // Listed groups with that id text and an error count above 0.
    int errorCountByJob(const QString &jobGroupIdString) const;

    void toggleExpand(qint64 jobId);
    void selectedTransferJobFilter(qint64 jobId);
    // The same for the very group a row shows (an id text may recur across runs), and for many
    // groups at once with a single publish.
    void toggleExpand(const JobGroupInfoPtr &group);
    void collapseGroups(const QList<JobGroupInfoPtr> &groups);
    // Empties the list (the transfers list's clear action); stored groups are not touched.
    void clear();
    // Stores a group whose server is gone (nothing more can be fetched) and shows it.
    QCoro::Task<> storeFailedGroup(JobGroupInfoPtr group);
    // Shows the group as it is now: a job's end is shown as soon as it is known, not only after
    // its completion step and the last fetch of its files. With settleCompletion, the group's
    // completion step is marked done in the same turn as the rows are rebuilt: rows are
    // snapshots, and a step marked done before its figures are in them would read "No Changes".
    QCoro::Task<> showGroup(JobGroupInfoPtr group, bool settleCompletion = false);

    // Resolves once the stored groups are in the list (or their load failed).
    QCoro::Task<> waitForHistory();
    bool isHistoryLoaded() const { return m_loaded; }

    // Reads a stored group's files into it when they are not read yet, publishes the list, and
    // resolves once they are in (or their read failed: logged, the group stays without files and
    // the next expansion tries again). Expanding a stored group starts this by itself.
    QCoro::Task<> readStoredFiles(JobGroupInfoPtr group);

    // Stores one group and its files; the row id, or nullopt after a failure (logged).
    static QCoro::Task<std::optional<qint64>> storeGroup(JobGroupInfoPtr group);
    // The stored groups that the list shows, newest first, without their files (see
    // readStoredFiles).
    static QCoro::Task<QList<JobGroupInfoPtr>> readStoredGroups(JobGroupManager *groups);
    // Stored files as a group holds them: in the order given, one per name, a repeated name
    // keeping its first place and taking the later file's values.
    static QList<TransferredItem> transferredFromStored(const QList<DbTransferredItem> &stored);

Q_SIGNALS:
    // After every change, whatever it was.
    void changed();
    // Just before changed(): the list itself changed (groups came, went or moved).
    void listChanged();
    // Just before changed(), instead of listChanged(): only these groups changed, in place (their
    // figures, files or expanded state). With 10,000 stored groups listed, a running job's
    // report then costs its own rows, not the whole list's.
    void groupsUpdated(const QList<JobGroupInfoPtr> &groups);

private:
    QCoro::Task<> loadHistory();
    void applyTransferred(JobGroupInfo &group, const QList<TransferredItem> &files);
    void publishGroup(const JobGroupInfoPtr &group);
    void publish(QList<JobGroupInfoPtr> state);
    void publishInPlace(const QList<JobGroupInfoPtr> &groups);
    void readStoredFilesIfExpanded(const JobGroupInfoPtr &group);

    JobGroupManager *m_groups;
    QList<JobGroupInfoPtr> m_state;
    AsyncMutex m_mutex;
    bool m_loading = false;
    bool m_loaded = false;
};
