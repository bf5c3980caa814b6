#include "core/compare/compare_actions.h"
#include "core/compare/compare_delete_item_notifier.h"
#include "core/compare/compare_session.h"
#include "core/compare/folder_comparator.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/files/file_operations.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"

#include "support/isolated_environment.h"
#include "support/rclone_log.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

using namespace nimbara::test;

namespace {

QCoro::Task<QList<CompactFileItem>> listed(QString remote, QString path) {
    FolderComparator comparator(remote, path, remote, path);
    auto task = comparator.fetchFileList(remote, path, std::nullopt);
    auto entries = co_await std::move(task);
    co_return entries;
}

QCoro::Task<> runOnce(CompareSession *session) {
    auto run = session->startComparison();
    co_await std::move(run);
}

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

// The compare copy queue and the delete poller against a real rclone: what lands on disk, how
// many copies run at once on the server, failures, Cancel, and starts that never happened.
class TestCompareJobs : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    TransferItemsNotifier *m_queue = nullptr;
    CompareDeleteItemNotifier *m_deleter = nullptr;
    const CompareSides m_sides{"src", "", "dst", ""};

    QString src(const QString &path) const { return m_server.srcDir() + "/" + path; }
    QString dst(const QString &path) const { return m_server.dstDir() + "/" + path; }

    // One row per entry of the folder on the left (right empty), as a run would make them.
    QList<CompareItemPtr> leftOnlyRows(const QString &remote, const QString &folder) {
        QList<CompareItemPtr> rows;
        for (const CompactFileItem &entry : QCoro::waitFor(listed(remote, folder)))
            if (!entry.IsDir)
                rows.append(remote == "src" ? CompareItem::make(entry, std::nullopt)
                                            : CompareItem::make(std::nullopt, entry));
        return rows;
    }

    void queueCopies(const QList<CompareItemPtr> &rows, bool toRight = true) {
        m_queue->clearTransferItems();
        for (const CompareItemPtr &row : rows)
            m_queue->addTransferItem(*CompareActions::transferItemFor(row, toRight, m_sides));
    }

private Q_SLOTS:
    void initTestCase() {
        // Copies slow enough to overlap.
        QVERIFY(m_server.start({"--bwlimit", "4M"}));
        m_server.useForRequests();
        FileOperation::setJobMonitor(JobStatusNotifier::instance());
        m_queue = TransferItemsNotifier::instance();
        m_queue->setPollInterval(std::chrono::milliseconds(100));
        m_deleter = CompareDeleteItemNotifier::instance();
        m_deleter->setPollInterval(std::chrono::milliseconds(100));
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
    }

    void init() {
        for (const QString &dir : {m_server.srcDir(), m_server.dstDir()}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
    }

    void copiesAtMostFourAtOnce() {
        for (int i = 0; i < 5; ++i)
            RcloneServer::writeFile(src(QStringLiteral("f%1.bin").arg(i)),
                                    QByteArray(1024 * 1024, char('a' + i)));
        const QList<CompareItemPtr> rows = leftOnlyRows("src", "");
        QCOMPARE(rows.size(), 5);
        int mostRunning = 0;
        QMetaObject::Connection watch =
            connect(m_queue, &TransferItemsNotifier::changed, this,
                    [&] { mostRunning = std::max(mostRunning, m_queue->runningJobs()); });
        queueCopies(rows);
        QCOMPARE(m_queue->state().totalCount, 5);
        QCOMPARE(m_queue->state().totalSize, 5 * 1024 * 1024);
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().allFinished(), 60000);
        disconnect(watch);
        const TransferItemsInfo &info = m_queue->state();
        QCOMPARE(info.totalErrorCount, 0);
        QCOMPARE(info.totalReceivedSize, info.totalSize);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(QFileInfo(dst(QStringLiteral("f%1.bin").arg(i))).size(), 1024 * 1024);
        QVERIFY(mostRunning <= 4);
        // The server itself never ran more than four of them at once (on a busy machine a copy
        // may end before the fourth starts, so fewer is no fault).
        QTRY_COMPARE(loggedJobs(m_server.logText(), "operations/copyfile").size(), 5);
        const QList<LoggedJob> jobs = loggedJobs(m_server.logText(), "operations/copyfile");
        QVERIFY2(maxConcurrentJobs(jobs) <= 4,
                 qPrintable(QString::number(maxConcurrentJobs(jobs))));
        for (const LoggedJob &job : jobs)
            QVERIFY(job.end.isValid());
        // The fifth started only when one of the first four had ended.
        QDateTime firstEnd = jobs.first().end;
        for (int i = 0; i < 4; ++i)
            firstEnd = std::min(firstEnd, jobs.at(i).end);
        QVERIFY(jobs.at(4).start >= firstEnd);
    }

    void blockedCopyFailsWithItsReason() {
        RcloneServer::writeFile(src("same"), "file");
        RcloneServer::writeFile(src("fine.txt"), "ok");
        RcloneServer::writeFile(dst("same/inside.txt"), "a folder of the same name");
        queueCopies(leftOnlyRows("src", ""));
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().allFinished(), 30000);
        QCOMPARE(m_queue->state().totalErrorCount, 1);
        for (const TransferItemPtr &item : m_queue->state().items) {
            const bool blocked = item->item.source()->Name == "same";
            QCOMPARE(item->isSuccess, !blocked);
            QCOMPARE(item->error.isEmpty(), !blocked);
        }
        QVERIFY(QFile::exists(dst("fine.txt")));
        // Only what arrived counts as copied.
        QCOMPARE(m_queue->state().totalReceivedSize, 2);
    }

    void cancelStopsTheRunningJob() {
        QFile big(src("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(64LL * 1024 * 1024));
        big.close();
        queueCopies(leftOnlyRows("src", ""));
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().items.first()->jobid > 0, 20000);
        const qint64 jobId = m_queue->state().items.first()->jobid;
        QCoro::waitFor(m_queue->cancelTransferring());
        QVERIFY(m_server.logText().contains(
            QStringLiteral("rc: \"job/stop\": with parameters map[jobid:%1]").arg(jobId)));
        const TransferItemsInfo &info = m_queue->state();
        QVERIFY(info.isCancelled);
        QVERIFY(info.allFinished());
        QCOMPARE(info.totalErrorCount, 1);
        QCOMPARE(m_queue->runningJobs(), 0);
        // Nothing moves any more: the line shows no speed left over from the copy.
        QCOMPARE(info.totalSpeed, 0.0);
        // The transfers list shows it as the user's stop, as it shows a stop from there.
        const JobGroupInfoPtr group =
            JobGroupManager::instance()->getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId));
        QVERIFY(group);
        QTRY_VERIFY_WITH_TIMEOUT(group->isFinished, 30000);
        QVERIFY(group->isCancelJob);
    }

    // A stopped copy that was replacing a file leaves the earlier file whole under its name.
    void cancelledCopyLeavesTheReplacedFile() {
        QFile big(src("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(64LL * 1024 * 1024));
        big.close();
        const QByteArray older("the earlier version");
        RcloneServer::writeFile(dst("big.bin"), older);
        queueCopies(leftOnlyRows("src", ""));
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().items.first()->jobid > 0, 20000);
        const qint64 jobId = m_queue->state().items.first()->jobid;
        // The new version is being written under the name.
        QTRY_VERIFY_WITH_TIMEOUT(contentsOf(dst("big.bin")) != older, 20000);
        QCoro::waitFor(m_queue->cancelTransferring());
        const JobGroupInfoPtr group =
            JobGroupManager::instance()->getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId));
        QVERIFY(group);
        QTRY_VERIFY_WITH_TIMEOUT(group->isFinished, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(contentsOf(dst("big.bin")), older, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(m_server.dstDir())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .filter(QLatin1String(kKeptAsidePrefix))
                .isEmpty(),
            30000);
    }

    void copyThatNeverStartedFails() {
        RcloneServer::writeFile(src("a.txt"), "a");
        const QList<CompareItemPtr> rows = leftOnlyRows("src", "");
        ConnectionInfo dead = m_server.connection("dead");
        dead.remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneServer::freePort());
        API::setConnectionSource([dead] { return std::optional(dead); });
        queueCopies(rows);
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().allFinished(), 20000);
        m_server.useForRequests();
        QCOMPARE(m_queue->state().totalErrorCount, 1);
        QVERIFY(!m_queue->state().items.first()->error.isEmpty());
    }

    void deleteRemovesExactlyThatFile() {
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            RcloneServer::writeFile(src(QStringLiteral("x/%1").arg(name)), name);
            RcloneServer::writeFile(dst(QStringLiteral("x/%1").arg(name)), name);
        }
        CompareItemPtr middle;
        const QList<CompactFileItem> right = QCoro::waitFor(listed("dst", "x"));
        for (const CompactFileItem &entry : right)
            if (entry.Name == "b.txt")
                middle = CompareItem::make(entry, entry);
        QVERIFY(middle);
        const FileItemPtr file = CompareActions::deletedFileFor(*middle, false, m_sides);
        QVERIFY(file);
        m_deleter->takeCompleted();
        QCoro::waitFor(m_deleter->addTransferItem({file}, middle, false));
        QVERIFY(m_deleter->state().isLoading);
        QTRY_VERIFY_WITH_TIMEOUT(!m_deleter->state().isLoading, 20000);
        const QList<CompletedDelete> done = m_deleter->takeCompleted();
        QCOMPARE(done.size(), 1);
        QVERIFY(done.first().success);
        QCOMPARE(done.first().row, middle);
        QVERIFY(!done.first().isLeftSide);
        QCOMPARE(QDir(dst("x")).entryList(QDir::Files), QStringList({"a.txt", "c.txt"}));
        QCOMPARE(QDir(src("x")).entryList(QDir::Files).size(), 3);
    }

    // The copies of one action are counted together from the start: a first copy refused at
    // once (a name that is not UTF-8) never makes the action read as ended while the others
    // run, and every copy is followed to its own end.
    void refusedFirstCopyLeavesTheRestFollowed() {
        const QByteArray notUtf8 = QFile::encodeName(src("")) + "a\xff.bin";
        const int fd = ::open(notUtf8.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "bad", 3), 3);
        ::close(fd);
        // Qt cannot name it to remove it with the folder; later tests need the folder empty.
        const auto removeNotUtf8 = qScopeGuard([notUtf8] { ::unlink(notUtf8.constData()); });
        for (int i = 1; i <= 3; ++i)
            RcloneServer::writeFile(src(QStringLiteral("b%1.bin").arg(i)),
                                    QByteArray(512 * 1024, char('0' + i)));
        QList<TransferItemPtr> items;
        for (const CompareItemPtr &row : leftOnlyRows("src", ""))
            items.append(*CompareActions::transferItemFor(row, true, m_sides));
        std::sort(items.begin(), items.end(),
                  [](const TransferItemPtr &a, const TransferItemPtr &b) {
                      return !a->refusal.isEmpty() && b->refusal.isEmpty();
                  });
        QCOMPARE(items.size(), 4);
        QVERIFY(!items.first()->refusal.isEmpty());
        // Every state published that reads as ended must have every copy ended.
        QStringList falseEnds;
        QMetaObject::Connection watch =
            connect(m_queue, &TransferItemsNotifier::changed, this, [&] {
                const TransferItemsInfo &info = m_queue->state();
                if (info.allFinished() &&
                    std::any_of(info.items.cbegin(), info.items.cend(),
                                [](const TransferItemPtr &item) { return !item->isCompleted; }))
                    falseEnds.append(
                        QStringLiteral("%1/%2").arg(info.totalCompleteCount).arg(info.totalCount));
            });
        m_queue->clearTransferItems();
        m_queue->addTransferItems(items);
        QCOMPARE(m_queue->state().totalCount, 4);
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().allFinished(), 60000);
        disconnect(watch);
        QVERIFY2(falseEnds.isEmpty(), qPrintable(falseEnds.join(QLatin1Char(' '))));
        const TransferItemsInfo &info = m_queue->state();
        QCOMPARE(info.totalErrorCount, 1);
        QCOMPARE(info.totalCompleteCount, 4);
        for (const TransferItemPtr &item : info.items)
            QCOMPARE(item->isSuccess, item->refusal.isEmpty());
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(contentsOf(dst(QStringLiteral("b%1.bin").arg(i))),
                     QByteArray(512 * 1024, char('0' + i)));
        QCOMPARE(QDir(dst("")).entryList(QDir::Files).size(), 3);
    }

    // A stop sends no further delete, follows the one already sent to its end, and then says
    // how many files went and how many are left, as the disk has them.
    void stoppedDeleteCountsWhatTheDiskHolds() {
        constexpr int kFiles = 30;
        for (int i = 0; i < kFiles; ++i)
            RcloneServer::writeFile(dst(QStringLiteral("d%1.txt").arg(i, 2, 10, QLatin1Char('0'))),
                                    "d");
        QList<CompareDeleteItemNotifier::PlannedDelete> deletes;
        for (const CompactFileItem &entry : QCoro::waitFor(listed("dst", ""))) {
            const CompareItemPtr row = CompareItem::make(entry, entry);
            deletes.append({CompareActions::deletedFileFor(*row, false, m_sides), row});
            QVERIFY(deletes.last().file);
        }
        QCOMPARE(deletes.size(), kFiles);
        m_deleter->takeCompleted();
        m_deleter->takeStopped();
        // The stop comes as soon as the first delete's job is known.
        QMetaObject::Connection stopAtFirst = connect(
            m_deleter, &CompareDeleteItemNotifier::jobFollowed, this, [&] { m_deleter->stop(); },
            Qt::SingleShotConnection);
        QCoro::waitFor(m_deleter->deleteRows(deletes, false));
        disconnect(stopAtFirst);
        QTRY_VERIFY2_WITH_TIMEOUT(m_deleter->state().stopped.has_value(),
                                  qPrintable(QStringLiteral("busy %1, %2 ended, %3 on disk")
                                                 .arg(m_deleter->state().isLoading)
                                                 .arg(m_deleter->state().completed.size())
                                                 .arg(QDir(dst("")).entryList(QDir::Files).size())),
                                  20000);
        const std::optional<StoppedDeletes> stopped = m_deleter->takeStopped();
        QVERIFY(stopped);
        QVERIFY(!m_deleter->state().isLoading);
        const int left = int(QDir(dst("")).entryList(QDir::Files).size());
        QCOMPARE(stopped->total, kFiles);
        QCOMPARE(stopped->left(), left);
        QCOMPARE(stopped->deleted, kFiles - left);
        // Only the delete under way when the stop came was sent.
        QCOMPARE(left, kFiles - 1);
        const QList<CompletedDelete> done = m_deleter->takeCompleted();
        QCOMPARE(done.size(), 1);
        QVERIFY(done.first().success);
        QVERIFY(!QFile::exists(dst(done.first().row->rightItem->Name)));
    }

    void deleteThatNeverStartedIsFailed() {
        RcloneServer::writeFile(dst("a.txt"), "a");
        const CompareItemPtr row = leftOnlyRows("dst", "").first();
        ConnectionInfo dead = m_server.connection("dead");
        dead.remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneServer::freePort());
        API::setConnectionSource([dead] { return std::optional(dead); });
        m_deleter->takeCompleted();
        QCoro::waitFor(m_deleter->addTransferItem(
            {CompareActions::deletedFileFor(*row, false, m_sides)}, row, false));
        m_server.useForRequests();
        QVERIFY(!m_deleter->state().isLoading);
        const QList<CompletedDelete> done = m_deleter->takeCompleted();
        QCOMPARE(done.size(), 1);
        QVERIFY(!done.first().success);
        QVERIFY(!done.first().error.isEmpty());
        QVERIFY(QFile::exists(dst("a.txt")));
    }

    // The rows of a run with hashes, copied right after the left side was pointed elsewhere: a
    // file of equal size and time with other content is transferred, a file whose name the right
    // holds in another Unicode form replaces that file, and every copy lands where the run found
    // its row, never below the side's new folder.
    void copyTransfersWhatTheRowShows() {
        const QDateTime sameTime(QDate(2024, 1, 1), QTime(10, 0));
        const auto write = [&](const QString &path, const QByteArray &contents) {
            RcloneServer::writeFile(path, contents);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(sameTime, QFileDevice::FileModificationTime));
        };
        write(src("content.txt"), "aaaa");
        write(dst("content.txt"), "bbbb");
        const QString nfc = QString::fromUtf8("caf\u00e9.txt");
        const QString nfd = QString::fromUtf8("cafe\u0301.txt");
        write(src(nfc), "left version");
        write(dst(nfd), "right");
        write(src("photos/deep/d.txt"), "d");

        CompareSession session;
        session.setLeft("src", "");
        session.setRight("dst", "");
        session.setUseHashes(true);
        QCoro::waitFor(runOnce(&session));
        QVERIFY(session.runHashType().has_value());
        // The folder button on the left picks "photos"; the rows still show the old run.
        session.setLeft("src", "photos");
        QVERIFY(session.sidesChangedSinceRun());

        m_queue->clearTransferItems();
        QStringList queued;
        for (const CompareItemPtr &row : session.compareItems()) {
            std::optional<TransferItemPtr> item =
                CompareActions::transferItemFor(row, true, session.runSides());
            if (!item)
                continue;
            (*item)->hashType = session.runHashType();
            queued.append(row->leftItem->Path);
            m_queue->addTransferItem(*item);
        }
        queued.sort();
        QStringList expected{"content.txt", nfc, "photos/deep/d.txt"};
        expected.sort();
        QCOMPARE(queued, expected);
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().allFinished(), 30000);
        QCOMPARE(m_queue->state().totalErrorCount, 0);
        for (const TransferItemPtr &item : m_queue->state().items) {
            QVERIFY(item->isSuccess);
            // Read back from the destination before the row may turn equal.
            QVERIFY(item->written.has_value());
            QCOMPARE(item->written->Hash, item->row->leftItem->Hash);
        }
        QCOMPARE(contentsOf(dst("content.txt")), QByteArray("aaaa"));
        QCOMPARE(QDir(dst("")).entryList({"caf*"}, QDir::Files), QStringList({nfd}));
        QCOMPARE(contentsOf(dst(nfd)), QByteArray("left version"));
        QCOMPARE(contentsOf(dst("photos/deep/d.txt")), QByteArray("d"));
        QVERIFY(!QFileInfo::exists(dst("deep")));
        // rclone was told to transfer whatever the times say.
        QVERIFY(m_server.logText().contains("IgnoreTimes"));
    }

    // With one side alone ignoring case, rows pair names as written, as `rclone check` from that
    // side does (it folds case only for a destination that ignores it). A copy onto the
    // case-sensitive side writes the file under its own name beside the other spelling, as
    // `rclone copy` that way does; a copy onto the side that ignores case is refused where it
    // would land on a file the row did not pair it with, and names that file.
    void copyFollowsTheDestinationsCaseRule_data() {
        QTest::addColumn<bool>("leftIgnoresCase");
        QTest::newRow("left ignores case") << true;
        QTest::newRow("right ignores case") << false;
    }

    void copyFollowsTheDestinationsCaseRule() {
        QFETCH(bool, leftIgnoresCase);
        const QString insensitiveDir = leftIgnoresCase ? m_server.srcDir() : m_server.dstDir();
        const QString sensitiveDir = leftIgnoresCase ? m_server.dstDir() : m_server.srcDir();
        const QJsonObject local{{"name", "nocase"},
                                {"type", "local"},
                                {"parameters", QJsonObject{{"case_insensitive", "true"}}}};
        int status = 0;
        m_server.call("config/create", local, &status);
        QCOMPARE(status, 200);
        const QJsonObject alias{
            {"name", "folded"},
            {"type", "alias"},
            {"parameters", QJsonObject{{"remote", "nocase:" + insensitiveDir}}}};
        m_server.call("config/create", alias, &status);
        QCOMPARE(status, 200);
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
        const QString insensitive = "folded";
        const QString sensitive = leftIgnoresCase ? "dst" : "src";
        RcloneServer::writeFile(insensitiveDir + "/Docs/p.txt", "insensitive side");
        RcloneServer::writeFile(insensitiveDir + "/Docs/n.txt", "new there");
        RcloneServer::writeFile(sensitiveDir + "/docs/p.txt", "sensitive side");
        RcloneServer::writeFile(sensitiveDir + "/docs/q.txt", "q");

        QProcess check;
        check.start("rclone", {"check", "--combined", "-", "--config", m_server.configPath(),
                               insensitive + ":", sensitive + ":"});
        QVERIFY(check.waitForFinished(60000));
        QStringList expected =
            QString::fromUtf8(check.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        expected.sort();
        QCOMPARE(expected,
                 QStringList({"+ Docs/n.txt", "+ Docs/p.txt", "- docs/p.txt", "- docs/q.txt"}));

        CompareSession session;
        session.setLeft(leftIgnoresCase ? insensitive : sensitive, "");
        session.setRight(leftIgnoresCase ? sensitive : insensitive, "");
        QCoro::waitFor(runOnce(&session));
        QStringList rows;
        for (const CompareItemPtr &row : session.compareItems()) {
            if (row->isDir)
                continue;
            const bool onInsensitive =
                leftIgnoresCase ? row->leftItem.has_value() : row->rightItem.has_value();
            QVERIFY(!(row->leftItem && row->rightItem));
            rows.append((onInsensitive ? "+ " : "- ") +
                        (row->leftItem ? row->leftItem->Path : row->rightItem->Path));
        }
        rows.sort();
        QCOMPARE(rows, expected);

        // Every row copied each way it can go.
        for (const bool toInsensitive : {false, true}) {
            const bool toRight = toInsensitive != leftIgnoresCase;
            const SideSpellings spellings = session.spellingsOn(!toRight);
            m_queue->clearTransferItems();
            for (const CompareItemPtr &row : session.compareItems())
                if (auto item = CompareActions::transferItemFor(row, toRight, session.runSides(),
                                                                spellings))
                    m_queue->addTransferItem(*item);
            QCOMPARE(m_queue->state().items.size(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().allFinished(), 30000);
            QStringList failed;
            for (const TransferItemPtr &item : m_queue->state().items)
                if (!item->isSuccess)
                    failed.append(item->error);
            if (toInsensitive)
                QCOMPARE(
                    failed,
                    QStringList({AppLocalizations::of().compareCopyWouldReplace("Docs/p.txt")}));
            else
                QCOMPARE(failed, QStringList());
        }
        QCOMPARE(contentsOf(insensitiveDir + "/Docs/p.txt"), QByteArray("insensitive side"));
        QCOMPARE(contentsOf(insensitiveDir + "/docs/q.txt"), QByteArray("q"));
        QCOMPARE(contentsOf(sensitiveDir + "/docs/p.txt"), QByteArray("sensitive side"));
        QCOMPARE(contentsOf(sensitiveDir + "/Docs/p.txt"), QByteArray("insensitive side"));
        QCOMPARE(contentsOf(sensitiveDir + "/Docs/n.txt"), QByteArray("new there"));
        m_server.call("config/delete", QJsonObject{{"name", "folded"}});
        m_server.call("config/delete", QJsonObject{{"name", "nocase"}});
    }

    // A name that is not UTF-8 and its valid look-alike (rclone lists both with U+FFFD) stay two
    // rows, whichever way the tree is listed; neither can be deleted from here, as a delete by
    // that name reaches both, and the one whose name is not UTF-8 is not copied either (rclone
    // would read the other). The valid one copies as it is.
    void lookAlikeNamesStayApart_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("in one go") << int(CompareWalk::ListingMode::recursive);
        QTest::newRow("folder by folder") << int(CompareWalk::ListingMode::folderByFolder);
    }

    void lookAlikeNamesStayApart() {
        QFETCH(int, mode);
        const QByteArray badName = QFile::encodeName(m_server.srcDir()) + "/sub/a\xff.txt";
        RcloneServer::writeFile(src("sub/keep.txt"), "k");
        {
            const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "bad", 3), 3);
            ::close(fd);
        }
        const QString lookAlike = QString::fromUtf8("a\uFFFD.txt");
        RcloneServer::writeFile(src("sub/" + lookAlike), "good!");

        CompareSession session;
        session.comparator().setListingMode(CompareWalk::ListingMode(mode));
        session.setLeft("src", "");
        session.setRight("dst", "");
        QCoro::waitFor(runOnce(&session));
        QList<CompareItemPtr> rows;
        for (const CompareItemPtr &row : session.compareItems())
            if (!row->isDir && row->leftItem && row->leftItem->Name == lookAlike)
                rows.append(row);
        QCOMPARE(rows.size(), 2);
        std::sort(rows.begin(), rows.end(), [](const CompareItemPtr &a, const CompareItemPtr &b) {
            return a->leftItem->nameNotUtf8 > b->leftItem->nameNotUtf8;
        });
        const CompareItemPtr notUtf8 = rows.at(0);
        const CompareItemPtr valid = rows.at(1);
        QVERIFY(notUtf8->leftItem->nameNotUtf8);
        QCOMPARE(notUtf8->leftItem->Size, 3);
        QVERIFY(!valid->leftItem->nameNotUtf8);
        QVERIFY(valid->leftItem->sharesNameWithNotUtf8);
        QCOMPARE(valid->leftItem->Size, 5);

        // Deleting: the valid one is refused before anything is asked, the other by the delete.
        const CompareSides &sides = session.runSides();
        QCOMPARE(CompareActions::deleteRefusal(*valid, true),
                 AppLocalizations::of().compareNameSharedWithNotUtf8(lookAlike));
        QCOMPARE(CompareActions::deleteRefusal(*notUtf8, true), QString());
        const FileItemPtr file = CompareActions::deletedFileFor(*notUtf8, true, sides);
        QVERIFY(file && file->nameNotUtf8);
        m_deleter->takeCompleted();
        QCoro::waitFor(m_deleter->addTransferItem({file}, notUtf8, true));
        QTRY_COMPARE(m_deleter->state().completed.size(), 1);
        const CompletedDelete done = m_deleter->takeCompleted().constFirst();
        QVERIFY(!done.success);
        QCOMPARE(done.error, AppLocalizations::of().entryNameNotUtf8(lookAlike));
        QVERIFY(QFile::exists(QFile::decodeName(badName)));
        QCOMPARE(contentsOf(src("sub/" + lookAlike)), QByteArray("good!"));

        // Copying: only the valid one goes, with its own contents.
        m_queue->clearTransferItems();
        for (const CompareItemPtr &row : rows)
            m_queue->addTransferItem(*CompareActions::transferItemFor(row, true, sides));
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->state().allFinished(), 30000);
        for (const TransferItemPtr &item : m_queue->state().items) {
            const bool refused = item->row == notUtf8;
            QCOMPARE(item->isSuccess, !refused);
            if (refused)
                QCOMPARE(item->error, AppLocalizations::of().entryNameNotUtf8(lookAlike));
        }
        QCOMPARE(QDir(dst("sub")).entryList(QDir::Files), QStringList({lookAlike}));
        QCOMPARE(contentsOf(dst("sub/" + lookAlike)), QByteArray("good!"));
    }
};

NIMBARA_TEST_MAIN(TestCompareJobs)
#include "test_compare_jobs.moc"
