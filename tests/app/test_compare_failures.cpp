#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/compare/compare_actions.h"
#include "core/compare/compare_delete_item_notifier.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/files/file_operation_failures.h"
#include "core/files/file_operations.h"
#include "core/rc/app_context.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace nimbara::test;

Q_DECLARE_METATYPE(FileOperationFailure)

namespace {

CompactFileItem entryAt(const QString &path) {
    CompactFileItem entry;
    entry.Name = path.section(QLatin1Char('/'), -1);
    entry.Path = path;
    entry.ID = path;
    entry.ParentPath = path.section(QLatin1Char('/'), 0, -2);
    entry.Size = 4;
    entry.ModTime = QStringLiteral("2024-01-01T00:00:00Z");
    return entry;
}

FileItemPtr folderItem(const QString &remote, const QString &path) {
    FileItemPtr folder = FileItem::make(true, QString(), QString(), QString(), path, -1);
    folder->Remote = remote;
    return folder;
}

} // namespace

// A failed copy or delete is reported once: by the compare window on its row when the compare
// started it, by the shared failure dialog otherwise. Goes through the program's own wiring.
class TestCompareFailures : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    const CompareSides m_sides{"src", "", "dst", ""};

    QString src(const QString &path) const { return m_server.srcDir() + "/" + path; }
    QString dst(const QString &path) const { return m_server.dstDir() + "/" + path; }

    // Waits until the file operations handled the job's end (reported or not).
    bool jobHandled(qint64 jobId) {
        return QTest::qWaitFor(
            [&] { return jobId > 0 && !FileOperationFailures::instance()->isFollowed(jobId); },
            30000);
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<FileOperationFailure>();
        installAppWiring();
        startupHooks().applicationCreated();
        QVERIFY(m_server.start());
        m_server.useForRequests();
        TransferItemsNotifier::instance()->setPollInterval(std::chrono::milliseconds(100));
        CompareDeleteItemNotifier::instance()->setPollInterval(std::chrono::milliseconds(100));
    }

    void cleanupTestCase() { m_server.stop(); }

    void init() {
        for (const QString &dir : {m_server.srcDir(), m_server.dstDir()}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
        // A file on the left, a folder of its name on the right: every copy of it fails.
        RcloneServer::writeFile(src("same"), "file");
        RcloneServer::writeFile(dst("same/inside.txt"), "a folder of the same name");
    }

    void compareCopyFailureIsLeftToItsRow() {
        QSignalSpy reports(FileOperationFailures::instance(), &FileOperationFailures::failed);
        TransferItemsNotifier *queue = TransferItemsNotifier::instance();
        QSignalSpy followed(queue, &TransferItemsNotifier::jobFollowed);
        queue->clearTransferItems();
        const CompareItemPtr row = CompareItem::make(entryAt("same"), std::nullopt);
        queue->addTransferItem(*CompareActions::transferItemFor(row, true, m_sides));
        QTRY_VERIFY_WITH_TIMEOUT(queue->state().allFinished(), 30000);
        const TransferItemPtr item = queue->state().items.constFirst();
        QVERIFY(!item->isSuccess);
        QVERIFY(!item->error.isEmpty());
        QCOMPARE(followed.count(), 1);
        QCOMPARE(followed.constFirst().constFirst().toLongLong(), item->jobid);
        QVERIFY(jobHandled(item->jobid));
        QCOMPARE(reports.count(), 0);
        // The mark ends with its job.
        QVERIFY(!FileOperationFailures::instance()->isLeftToStarter(item->jobid));
    }

    // A delete the compare window follows is marked as soon as its id is known, and the mark
    // ends with the job. (A delete that fails on the server cannot be made here: deleting what is
    // not there succeeds.)
    void compareDeleteIsLeftToItsRow() {
        RcloneServer::writeFile(dst("old.txt"), "old");
        CompareDeleteItemNotifier *deleter = CompareDeleteItemNotifier::instance();
        deleter->takeCompleted();
        qint64 jobId = -1;
        bool markedAtOnce = false;
        const QMetaObject::Connection watch =
            connect(deleter, &CompareDeleteItemNotifier::jobFollowed, this, [&](qint64 id) {
                jobId = id;
                markedAtOnce = FileOperationFailures::instance()->isLeftToStarter(id);
            });
        const CompareItemPtr row = CompareItem::make(std::nullopt, entryAt("old.txt"));
        const FileItemPtr file = CompareActions::deletedFileFor(*row, false, m_sides);
        QVERIFY(file);
        deleter->addTransferItem({file}, row, false);
        QList<CompletedDelete> ended;
        QTRY_VERIFY_WITH_TIMEOUT(!(ended += deleter->takeCompleted()).isEmpty(), 30000);
        disconnect(watch);
        QVERIFY(ended.constFirst().success);
        QVERIFY(!QFile::exists(dst("old.txt")));
        QVERIFY(jobId > 0);
        QVERIFY(markedAtOnce);
        QVERIFY(jobHandled(jobId));
        QVERIFY(!FileOperationFailures::instance()->isLeftToStarter(jobId));
    }

    // The same failing copy started elsewhere still reaches the shared dialog, once.
    void otherFailuresAreStillReported() {
        QSignalSpy reports(FileOperationFailures::instance(), &FileOperationFailures::failed);
        FileItemPtr same = CompareActions::makeFileItemFromCompactItem(entryAt("same"), "src");
        auto copy = FileOperation::copyFileItems(AppContext::instance(), {same},
                                                 folderItem("dst", QString()));
        const FileOperationResult result = QCoro::waitFor(std::move(copy));
        QVERIFY(result.jobId > 0);
        QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 1, 30000);
        const auto failure = reports.constFirst().constFirst().value<FileOperationFailure>();
        QCOMPARE(failure.jobId, result.jobId);
        QCOMPARE(failure.names, QStringList{"same"});
        QVERIFY(!failure.error.isEmpty());
        QVERIFY(jobHandled(result.jobId));
        QCOMPARE(reports.count(), 1);
    }
};

NIMBARA_TEST_GUI_MAIN(TestCompareFailures)
#include "test_compare_failures.moc"
