/*
 * Checks how transfer jobs and their files become the rows the lists show: status, figures, order
 * and filtering. Most tests fill a JobGroupInfo by hand and turn it into TransferJob rows with
 * groupRow, fileRow or buildRows. The others build the whole chain, where a
 * CoreTransferredNotifier holds the groups, a JobTransferNotifier keeps their rows and a model
 * shows them. Where history is read, groups are stored before the notifier is created, and
 * waitForHistory comes before the first look at the rows. In-place updates are measured against
 * buildRows, which makes all rows afresh from the same groups.
 */
#include "core/base/file_size_formatter.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_transfer_notifier.h"
#include "core/jobs/run_history_model.h"
#include "core/jobs/transfer_row.h"
#include "core/jobs/transfer_rows_model.h"
#include "core/model/connection_info.h"
#include "core/model/job_group_info.h"
#include "support/isolated_environment.h"

#include "core/db/db_test_helpers.h"
#include <QCoroTask>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// The number goes into the group id as "job/7", the form by which tests later find a job's number
// or a stored group again. The group starts now and has no source or destination path.
JobGroupInfoPtr makeGroup(JobGroupType type, qint64 jobId = 1) {
    return std::make_shared<JobGroupInfo>(
        QStringLiteral("job/%1").arg(jobId), QStringLiteral("src:a"), QString(),
        QStringLiteral("dst:b"), QString(), type, QDateTime::currentDateTime(), true);
}

// Start and completion lie exactly one second apart, so the file's speed in bytes per second
// equals its byte count: 200 bytes give 200.
TransferredItem file(const QString &name, qint64 size, qint64 bytes, const QString &error = {}) {
    TransferredItem item;
    item.name = name;
    item.size = size;
    item.bytes = bytes;
    item.error = error;
    item.started_at = QStringLiteral("2024-01-01T00:00:00.000");
    item.completed_at = QStringLiteral("2024-01-01T00:00:01.000");
    return item;
}

} // namespace

class TestTransferRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileRowStatus_data();
    void fileRowStatus();
    void groupRowStatus_data();
    void groupRowStatus();
    void runningGroupFollowsItsFiles_data();
    void runningGroupFollowsItsFiles();
    void remainingTime_data();
    void remainingTime();
    void columnTexts();
    void rowsOfGroups();
    void jobGroupCounters();
    void modelFollowsFilter();
    void finishedGroupPercentage_data();
    void finishedGroupPercentage();
    void storedFailureKeepsReasonAndProgress();
    void jobNumberTellsRunsApart();
    void groupChangeRebuildsOnlyItsRows();
    void groupsChangingTogetherKeepTheirRows_data();
    void groupsChangingTogetherKeepTheirRows();
    void deleteRowsSayWhatWasAsked_data();
    void deleteRowsSayWhatWasAsked();
    void aRunningHistoryRowReadsItsJob();
    void aBuiltRowKeepsTheStatusItWasBuiltWith();
};

// The cases differ in type, finish state, bytes and error text, since the label follows from these
// together. The same zero bytes read "Queued" while the group runs and "Failed" once it has
// finished, unless the file itself is empty.
void TestTransferRows::fileRowStatus_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("isError");

    const int copy = int(JobGroupType::copy);
    const int move = int(JobGroupType::move);
    QTest::newRow("nothing yet, running")
        << copy << false << qint64(10) << qint64(0) << QString() << "Queued" << false;
    QTest::newRow("nothing moved, finished")
        << copy << true << qint64(10) << qint64(0) << QString() << "Failed" << false;
    QTest::newRow("empty file copied")
        << copy << true << qint64(0) << qint64(0) << QString() << "Success" << false;
    QTest::newRow("half way") << copy << false << qint64(10) << qint64(5) << QString() << "Running"
                              << false;
    // All bytes are accounted for but the speed is zero, which for a sync means the file was
    // already there.
    QTest::newRow("sync without speed") << int(JobGroupType::sync) << true << qint64(1000)
                                        << qint64(1000) << QString() << "No Changes" << false;
    // Moved on the server: no byte went through the program, but the file was moved.
    QTest::newRow("move without speed")
        << move << true << qint64(1000) << qint64(1000) << QString() << "Success" << false;
    // The error text takes the place of the label, with its first letter made upper case, and
    // isError is set; the plain "Failed" above leaves isError false.
    QTest::newRow("error text") << copy << true << qint64(10) << qint64(3)
                                << QStringLiteral("disk full") << "Disk full" << true;
}

void TestTransferRows::fileRowStatus() {
    QFETCH(int, type);
    QFETCH(bool, finished);
    QFETCH(qint64, size);
    QFETCH(qint64, bytes);
    QFETCH(QString, error);
    QFETCH(QString, label);
    QFETCH(bool, isError);
    auto group = makeGroup(JobGroupType(type));
    group->isFinished = finished;
    TransferredItem item = file(QStringLiteral("a/x.txt"), size, bytes, error);
    // Equal times span no duration, so no speed can be worked out. The "without speed" cases
    // depend on this.
    item.started_at = item.completed_at; // no measurable speed
    // Two files, so the row keeps its own (zero) speed rather than the group's.
    TransferJob row = JobTransferNotifier::fileRow(group, item, 2);
    QCOMPARE(row.getStatusInfo().label, label);
    QCOMPARE(row.getStatusInfo().isError, isError);
}

// Each case gives the label of a finished group. An outcome such as stopped or failed must win
// over the byte count, and a group that counted nothing is judged by its type.
void TestTransferRows::groupRowStatus_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<qint64>("errors");
    QTest::addColumn<bool>("failedByStatus");
    QTest::addColumn<bool>("canceled");
    // A saved job's run whose end step has not run yet.
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("label");

    QTest::newRow("delete, nothing counted") << int(JobGroupType::delete_) << qint64(0) << qint64(0)
                                             << false << false << false << "Success";
    // A folder moved within one remote: rclone renames it and counts nothing.
    QTest::newRow("move, nothing counted") << int(JobGroupType::move) << qint64(0) << qint64(0)
                                           << false << false << false << "Success";
    QTest::newRow("sync, nothing to do") << int(JobGroupType::sync) << qint64(0) << qint64(0)
                                         << false << false << false << "No Changes";
    QTest::newRow("copy with bytes") << int(JobGroupType::copy) << qint64(10) << qint64(0) << false
                                     << false << false << "Success";
    QTest::newRow("errors") << int(JobGroupType::copy) << qint64(10) << qint64(2) << false << false
                            << false << "Failed";
    // Two errors were counted as well, yet the stop decides the label.
    QTest::newRow("canceled") << int(JobGroupType::copy) << qint64(10) << qint64(2) << false << true
                              << false << "Stopped";
    // Stopped as its last file was done: rclone counted no error, the history says stopped.
    QTest::newRow("canceled, no errors counted")
        << int(JobGroupType::copy) << qint64(10) << qint64(0) << false << true << false
        << "Stopped";
    QTest::newRow("job/status failed, no errors counted")
        << int(JobGroupType::copy) << qint64(0) << qint64(0) << true << false << false << "Failed";
    // Not "Success" while its end step may still fail it (an explorer transfer shows its end at
    // once: the job monitor's tests).
    QTest::newRow("copy with bytes, end step pending")
        << int(JobGroupType::copy) << qint64(10) << qint64(0) << false << false << true
        << "Running";
    // A pending end step can only hold back a good result; errors already counted show as "Failed"
    // without waiting for it.
    QTest::newRow("errors, end step pending")
        << int(JobGroupType::copy) << qint64(10) << qint64(2) << false << false << true << "Failed";
}

void TestTransferRows::groupRowStatus() {
    QFETCH(int, type);
    QFETCH(qint64, totalBytes);
    QFETCH(qint64, errors);
    QFETCH(bool, failedByStatus);
    QFETCH(bool, canceled);
    QFETCH(bool, pending);
    QFETCH(QString, label);
    auto group = makeGroup(JobGroupType(type));
    group->isFinished = true;
    group->completionPending = pending;
    // The case stands for a saved job's run, so the group needs a saved job id beside the pending
    // flag.
    if (pending)
        group->savedJobId = 7;
    group->totalBytes = totalBytes;
    group->errors = errors;
    group->failedByStatus = failedByStatus;
    group->isCancelJob = canceled;
    // With no file counted, totalBytes is what separates "Success" from "No Changes": a copy of 10
    // bytes did something, a sync of 0 did not.
    group->transfers = 0;
    QCOMPARE(JobTransferNotifier::groupRow(group).getStatusInfo().label, label);

    // The same group is put back to running with its error and cancel marks still set. These must
    // not show before the end: bytes alone choose between "Queued" at 0 and "Running" at 5.
    group->isFinished = false;
    group->bytes = 0;
    QCOMPARE(JobTransferNotifier::groupRow(group).getStatusInfo().label, QStringLiteral("Queued"));
    group->bytes = 5;
    QCOMPARE(JobTransferNotifier::groupRow(group).getStatusInfo().label, QStringLiteral("Running"));
}

// Statistics and file reports reach the group separately, so either may be ahead of the other. The
// row must show the file as soon as one of them knows of it, without counting it twice.
void TestTransferRows::runningGroupFollowsItsFiles_data() {
    QTest::addColumn<qint64>("statsBytes");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("size");

    // The file's report arrived before the job's statistics counted it.
    QTest::newRow("file done, no statistics yet") << qint64(0) << false << false << "Running"
                                                  << "1/1"
                                                  << "5 B";
    // Both sources know the same 5 bytes. The size is 5 B, not 10 B, because the two are not added
    // up.
    QTest::newRow("statistics ahead of the file") << qint64(5) << false << false << "Running"
                                                  << "1/1"
                                                  << "5 B";
    // A check moves nothing and is not part of what the job transfers.
    QTest::newRow("only a check") << qint64(0) << true << false << "Queued"
                                  << ""
                                  << "0 B";
    // A finished job's statistics are whole: its files are not added in.
    QTest::newRow("finished, statistics stand") << qint64(0) << false << true << "No Changes"
                                                << ""
                                                << "0 B";
}

void TestTransferRows::runningGroupFollowsItsFiles() {
    QFETCH(qint64, statsBytes);
    QFETCH(bool, checked);
    QFETCH(bool, finished);
    QFETCH(QString, label);
    QFETCH(QString, files);
    QFETCH(QString, size);
    auto group = makeGroup(JobGroupType::sync);
    group->bytes = statsBytes;
    group->totalBytes = statsBytes;
    group->isFinished = finished;
    TransferredItem done = file(QStringLiteral("a.txt"), 5, checked ? 0 : 5);
    done.checked = checked;
    // Appended straight to the list, so the job's own counters stay as set above and the row can
    // learn of this file only from its report.
    group->transferredByName.append(done);
    const TransferJob row = JobTransferNotifier::groupRow(group);
    QCOMPARE(row.getStatusInfo().label, label);
    QCOMPARE(row.getFiles(), files);
    QCOMPARE(row.displaySize(), size);
}

void TestTransferRows::remainingTime_data() {
    QTest::addColumn<qint64>("left");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    // 3600000000 bytes at 100 a second take 36000000 seconds, which is 10000 hours and more than
    // the 8760 of a year.
    QTest::newRow("a year or more") << qint64(3600000000) << 100.0 << QStringLiteral("∞");
    QTest::newRow("one hour one minute one second")
        << qint64(3661) << 1.0 << QStringLiteral("01:01:01");
    // Without a speed there is nothing to divide by, so a dash stands in for the time.
    QTest::newRow("no speed") << qint64(100) << 0.0 << QStringLiteral("-");
    // One hour short of 365 days is still written out, with hours running past 99 instead of
    // turning into days.
    QTest::newRow("8759 hours") << qint64(8759LL * 3600) << 1.0 << QStringLiteral("8759:00:00");
}

void TestTransferRows::remainingTime() {
    QFETCH(qint64, left);
    QFETCH(double, speed);
    QFETCH(QString, text);
    TransferJob row;
    row.totalBytes = left;
    row.bytes = 0;
    row.speed = speed;
    QCOMPARE(row.getRemainingTime(), text);
}

// One row is changed step by step, so later checks also see the fields set before them.
void TestTransferRows::columnTexts() {
    TransferJob row;
    row.speed = 1536;
    // The units step by 1024, not 1000: 1536 / 1024 is 1.50.
    QCOMPARE(row.displaySpeed(), QStringLiteral("1.50 kB/s"));
    row.speed = -5;
    // A negative speed is shown as zero.
    QCOMPARE(row.displaySpeed(), QStringLiteral("0.00 B/s"));
    row.jobType = QStringLiteral("Delete");
    row.receivedFiles = 4;
    // A delete row shows just the number done, without a total; other types show done and total,
    // as below.
    QCOMPARE(row.getFiles(), QStringLiteral("4"));
    row.jobType = QStringLiteral("Copy");
    row.totalFiles = 5;
    QCOMPARE(row.getFiles(), QStringLiteral("4/5"));
    row.dstRemotePath = QStringLiteral("//server/share");
    row.srcRemotePath = QStringLiteral(":local");
    // One leading slash of two is dropped, and the colon in front of a remote's name below goes
    // too.
    QCOMPARE(row.getDstRemotePath(), QStringLiteral("/server/share"));
    QCOMPARE(row.getSrcRemotePath(), QStringLiteral("local"));
    row.totalBytes = 200;
    row.bytes = 50;
    QCOMPARE(row.displayPercentage(), QStringLiteral("25%"));
    QCOMPARE(row.getProgress(), 0.25);
    row.isFinish = true;
    // The bytes still stand at 50 of 200. A finished row without a failure reads as complete
    // whatever its byte count says.
    QCOMPARE(row.displayPercentage(), QStringLiteral("100%"));
}

// Rows come out as one flat list, each group followed by its files. Hidden groups give none, so
// the six are 1 + 3 for the second group and 1 + 1 for the third.
void TestTransferRows::rowsOfGroups() {
    auto hidden = makeGroup(JobGroupType::copy, 1);
    hidden->visible = false;
    hidden->putTransferred(file(QStringLiteral("h"), 1, 1));

    auto three = makeGroup(JobGroupType::sync, 2);
    three->isFinished = true;
    // 100, 200 and 300 bytes over one second each.
    three->putTransferred(file(QStringLiteral("a"), 100, 100));
    three->putTransferred(file(QStringLiteral("b"), 200, 200));
    three->putTransferred(file(QStringLiteral("c"), 300, 300));
    // Reported transferred since: the in-progress entry goes for good.
    three->transferredList.append(file(QStringLiteral("a"), 100, 50));

    auto single = makeGroup(JobGroupType::copy, 3);
    single->speed = 42;
    single->putTransferred(file(QStringLiteral("only"), 10, 10));

    QList<TransferJob> rows = JobTransferNotifier::buildRows({hidden, three, single});
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.at(0).jobId, qint64(2));
    // The finished group's own speed was never set; 200 is the mean of its files' 100, 200 and
    // 300.
    QCOMPARE(rows.at(0).speed, 200.0);
    // Building rows is not read-only: it takes the outdated in-progress entry out of the group
    // itself.
    QVERIFY(three->transferredList.isEmpty());
    QCOMPARE(rows.at(4).jobId, qint64(3));
    // A group's only file takes the group's speed. By its own times it would read 10.
    QCOMPARE(rows.at(5).speed, 42.0);

    three->isExpanded = false;
    rows = JobTransferNotifier::buildRows({three});
    QCOMPARE(rows.size(), 1);
    // Folded, the group gives its own row alone, and the speed reads 0 instead of the mean of its
    // files.
    QCOMPARE(rows.at(0).speed, 0.0);
}

void TestTransferRows::jobGroupCounters() {
    // A copy expects one file from the start, while a sync cannot know yet whether it will
    // transfer anything.
    QCOMPARE(makeGroup(JobGroupType::copy)->totalTransfers, qint64(1));
    QCOMPARE(makeGroup(JobGroupType::sync)->totalTransfers, qint64(0));

    auto group = makeGroup(JobGroupType::delete_);
    StatsItem stats;
    stats.deletes = 3;
    stats.deletedDirs = 2;
    stats.transfers = 9;
    stats.totalBytes = 99;
    stats.errors = 1;
    group->updateStats(stats);
    QCOMPARE(group->transfers, qint64(3));
    // In a delete group the fields carry other figures: transfers holds the 3 deleted files and
    // totalBytes the 2 deleted folders. The 9 and 99 in the same statistics are passed over.
    QCOMPARE(group->totalBytes, qint64(2));
    stats.errors.reset();
    group->updateStats(stats);
    // Statistics without an error count leave the known one standing; a missing value is not a
    // zero.
    QCOMPARE(group->errors, qint64(1));

    group->transferTime = 3725.9;
    // The fraction is cut off, not rounded: 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    QCOMPARE(group->transferTimeDisplay(), QStringLiteral("01:02:05"));
    group->transferTime = 360000;
    // Hours do not wrap after a day and may take three digits.
    QCOMPARE(group->transferTimeDisplay(), QStringLiteral("100:00:00"));
    group->transferTime = 0;
    QCOMPARE(group->transferTimeDisplay(), QStringLiteral("00:00:00"));

    // One in-progress entry per name, first-seen time kept; ignored once reported transferred.
    TransferredItem seen = file(QStringLiteral("x"), 10, 1);
    seen.started_at = QStringLiteral("first");
    group->addTransferredItem(seen);
    seen.started_at = QStringLiteral("second");
    seen.bytes = 5;
    group->addTransferredItem(seen);
    QCOMPARE(group->transferredList.size(), 1);
    QCOMPARE(group->transferredList.first().started_at,
             std::optional<QString>(QStringLiteral("first")));
    QCOMPARE(group->transferredList.first().bytes, std::optional<qint64>(5));
    // Reporting the file leaves its in-progress entry in the list, still at 5 bytes. The later
    // item with 10 bytes is refused because the name is now known as transferred.
    group->putTransferred(seen);
    group->addTransferredItem(file(QStringLiteral("x"), 10, 10));
    QCOMPARE(group->transferredList.first().bytes, std::optional<qint64>(5));

    // At most 100 reported files, least recently reported first; a repeat moves to the end.
    auto many = makeGroup(JobGroupType::copy);
    for (int i = 0; i < 150; ++i)
        many->putTransferred(file(QStringLiteral("f%1").arg(i), 1, 1));
    QCOMPARE(many->transferredByName.size(), 100);
    // Of f0 to f149 the first fifty have been pushed out.
    QCOMPARE(many->transferredByName.first().name, std::optional<QString>(QStringLiteral("f50")));
    // f60 is still among the hundred kept, so reporting it again moves it and pushes nothing out.
    many->putTransferred(file(QStringLiteral("f60"), 1, 1));
    QCOMPARE(many->transferredByName.last().name, std::optional<QString>(QStringLiteral("f60")));
    QCOMPARE(many->transferredByName.size(), 100);
}

// Runs the chain from group to table and switches the filter over the same three rows. Both groups
// and single files are tested against it by their own status.
void TestTransferRows::modelFollowsFilter() {
    // Each object here is given a pointer to the one before it. Declared in this order, they are
    // destroyed from the model backwards, so none outlives what it points to.
    JobGroupManager groups;
    CoreTransferredNotifier transferred(&groups, nullptr, false);
    JobTransferNotifier rows(&transferred);
    TransferRowsModel model(&rows);
    // Checks the model's row signals and indexes by itself whenever the filter changes the rows.
    QAbstractItemModelTester tester(&model);

    auto running = makeGroup(JobGroupType::copy, 1);
    running->bytes = 5;
    auto failed = makeGroup(JobGroupType::copy, 2);
    failed->isFinished = true;
    failed->errors = 1;
    failed->lastError = QStringLiteral("boom");
    failed->putTransferred(file(QStringLiteral("f"), 10, 3, QStringLiteral("boom")));
    // The groups go in before coreTransferred is called, which is given only a job number to find
    // them by.
    QCoro::waitFor(groups.addJobGroupInfo(running));
    QCoro::waitFor(groups.addJobGroupInfo(failed));
    QCoro::waitFor(transferred.coreTransferred(
        1, ConnectionInfo(false, false, QString(), QStringLiteral("http://127.0.0.1:1"))));
    QCoro::waitFor(transferred.coreTransferred(
        2, ConnectionInfo(false, false, QString(), QStringLiteral("http://127.0.0.1:1"))));
    // One row for the running group, which has no files, and two for the failed one and its file.
    QCOMPARE(model.rowCount(), 3);

    rows.setFilter(TransfersFilter::running);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, TransferRowsModel::StatusColumn)).toString(),
             QStringLiteral("Running"));
    rows.setFilter(TransfersFilter::failedOrCanceled);
    // The failed group and its file both pass: the group shows "Failed", the file its own error
    // text.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, TransferRowsModel::StatusColumn)).toString(),
             QStringLiteral("Failed"));
    QCOMPARE(model.data(model.index(1, TransferRowsModel::StatusColumn)).toString(),
             QStringLiteral("Boom"));
    rows.setFilter(TransfersFilter::success);
    QCOMPARE(model.rowCount(), 0);
}

NIMBARA_TEST_MAIN(TestTransferRows)
// Only a success reads as complete; a failure, stopped job or a stored failure whose reason is
// not known shows the share it moved.
void TestTransferRows::finishedGroupPercentage_data() {
    QTest::addColumn<qint64>("errors");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("canceled");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<QString>("percentage");
    QTest::newRow("success") << qint64(0) << QString() << false << qint64(400) << qint64(400)
                             << "100%";
    QTest::newRow("failed with its reason")
        << qint64(1) << "operation not permitted" << false << qint64(100) << qint64(400) << "25%";
    QTest::newRow("failed, reason not known")
        << qint64(1) << QString() << false << qint64(100) << qint64(400) << "25%";
    // With a total of zero there is no share to work out, and the row must read 0% instead of
    // dividing by it.
    QTest::newRow("failed before a byte moved")
        << qint64(1) << "operation not permitted" << false << qint64(0) << qint64(0) << "0%";
    QTest::newRow("stopped") << qint64(1) << "context canceled" << true << qint64(200)
                             << qint64(400) << "50%";
}

// The group has no files, so the percentage rests on its own figures alone: 100 of 400 bytes give
// 25% when it failed, 200 of 400 give 50% when it was stopped.
void TestTransferRows::finishedGroupPercentage() {
    QFETCH(qint64, errors);
    QFETCH(QString, reason);
    QFETCH(bool, canceled);
    QFETCH(qint64, bytes);
    QFETCH(qint64, totalBytes);
    QFETCH(QString, percentage);
    auto group = makeGroup(JobGroupType::copy);
    group->isFinished = true;
    group->errors = errors;
    group->lastError = reason;
    group->isCancelJob = canceled;
    group->bytes = bytes;
    group->totalBytes = totalBytes;
    QCOMPARE(JobTransferNotifier::groupRow(group).displayPercentage(), percentage);
}

// A failed group stored by one run and read by the next keeps rclone's reason and the share it
// moved; a success keeps no reason.
void TestTransferRows::storedFailureKeepsReasonAndProgress() {
    // The number of groups read back is checked below, so groups stored by other tests must be
    // gone.
    dbtest::resetDatabase();
    auto failed = makeGroup(JobGroupType::copy, 7);
    failed->isFinished = true;
    failed->errors = 1;
    failed->lastError = QStringLiteral("operation not permitted");
    failed->bytes = 100;
    failed->totalBytes = 400;
    auto fine = makeGroup(JobGroupType::copy, 8);
    fine->isFinished = true;
    fine->bytes = fine->totalBytes = 400;
    // An error that a retry got over leaves its text behind although errors stays 0; it must not
    // come back as the reason of a success.
    fine->lastError = QStringLiteral("a retried error");
    QVERIFY(QCoro::waitFor(CoreTransferredNotifier::storeGroup(failed)));
    QVERIFY(QCoro::waitFor(CoreTransferredNotifier::storeGroup(fine)));

    // A new manager knows nothing of the two groups above, so what is read can only come from the
    // database.
    JobGroupManager groups;
    const QList<JobGroupInfoPtr> read =
        QCoro::waitFor(CoreTransferredNotifier::readStoredGroups(&groups));
    QCOMPARE(read.size(), 2);
    for (const JobGroupInfoPtr &group : read) {
        const TransferJob row = JobTransferNotifier::groupRow(group);
        // The groups are told apart by id, so the test does not depend on the order in which they
        // are read.
        if (group->jobGroupIdString == QLatin1String("job/7")) {
            QCOMPARE(row.getStatusInfo().label, QStringLiteral("Failed"));
            QCOMPARE(row.getStatusInfo().getStatusExplain(),
                     QStringLiteral("Operation not permitted"));
            QCOMPARE(row.displayPercentage(), QStringLiteral("25%"));
        } else {
            QCOMPARE(group->lastError, QString());
            QCOMPARE(row.displayPercentage(), QStringLiteral("100%"));
        }
    }
}

// The server numbers jobs from 1 again after every start: the number says when the job ran.
void TestTransferRows::jobNumberTellsRunsApart() {
    // The day is passed in, which keeps the result the same on whatever date the test runs.
    const QDate today(2026, 12, 15);
    TransferJob row;
    row.jobId = 42;
    QCOMPARE(row.getJobNumber(today), QStringLiteral("#42"));
    row.startTime = QDateTime(today, QTime(14, 5, 9));
    // A run of the same day is told apart by its time; one from an earlier day shows the date in
    // its place.
    QCOMPARE(row.getJobNumber(today), QStringLiteral("#42 \u00b7 14:05:09"));
    row.startTime = QDateTime(today.addDays(-1), QTime(14, 5, 9));
    QCOMPARE(row.getJobNumber(today), QStringLiteral("#42 \u00b7 2026-12-14"));
    // Cut off before the server numbered it.
    row.jobId = 0;
    // Number 0 stands for no number, so the date is shown alone, without "#0".
    QCOMPARE(row.getJobNumber(today), QStringLiteral("2026-12-14"));
}

// A change of one group in place (expanding it) rebuilds its rows alone and says which group
// changed; the rows are the same as a full rebuild's.
void TestTransferRows::groupChangeRebuildsOnlyItsRows() {
    dbtest::resetDatabase();
    for (int id = 1; id <= 3; ++id) {
        auto group = makeGroup(JobGroupType::copy, id);
        group->isFinished = true;
        // Start times one second apart fix the order of the list, newest first: job 3, then 2,
        // then 1.
        group->startTime = QDateTime::currentDateTime().addSecs(-100 + id);
        group->putTransferred(file(QStringLiteral("f%1a").arg(id), 10, 10));
        group->putTransferred(file(QStringLiteral("f%1b").arg(id), 10, 10));
        QVERIFY(QCoro::waitFor(CoreTransferredNotifier::storeGroup(group)));
    }
    JobGroupManager groups;
    CoreTransferredNotifier notifier(&groups);
    JobTransferNotifier rows(&notifier);
    QCoro::waitFor(notifier.waitForHistory());
    // Three rows, not nine: groups read from history start folded.
    QCOMPARE(rows.rows().size(), 3);

    QSignalSpy changed(&rows, &JobTransferNotifier::changed);
    QSignalSpy updated(&rows, &JobTransferNotifier::groupsUpdated);
    // The middle group has a neighbour on each side, so rows put in or taken out at the wrong
    // place would show.
    const JobGroupInfoPtr middle = notifier.state().at(1);
    notifier.toggleExpand(middle);
    // The file rows may arrive after the call returns, so the check waits for them: the group's
    // own row and two files.
    QTRY_COMPARE(rows.visibleRowsOf(middle).size(), 3);
    // changed stands for a full rebuild. It has to stay silent, since one group's change is to be
    // told through groupsUpdated.
    QCOMPARE(changed.count(), 0);
    QVERIFY(updated.count() >= 1);
    // Unfolding may send more than one update, but none may name another group.
    for (const QList<QVariant> &signal : updated)
        QCOMPARE(signal.at(0).value<QList<JobGroupInfoPtr>>(), QList<JobGroupInfoPtr>{middle});
    const QList<TransferJob> whole = JobTransferNotifier::buildRows(notifier.state());
    QCOMPARE(rows.rows().size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        QCOMPARE(rows.rows().at(i).name, whole.at(i).name);
        QCOMPARE(rows.rows().at(i).group, whole.at(i).group);
    }
    // The group above the unfolded one keeps its single row.
    QCOMPARE(rows.visibleRowsOf(notifier.state().at(0)).size(), 1);

    // Folding needs nothing read from the database, so the rows are checked straight after the
    // call.
    notifier.toggleExpand(middle);
    QCOMPARE(rows.rows().size(), 3);
    QCOMPARE(changed.count(), 0);
}

#include "test_transfer_rows.moc"

void TestTransferRows::groupsChangingTogetherKeepTheirRows_data() {
    // One letter per group, newest first. initial: '+' unfolded, '-' folded. change: 'c' fold,
    // 'e' unfold, 'g' one more file, 'h' hidden, 'f' figures only, '.' not in the call.
    QTest::addColumn<QString>("initial");
    // The two texts have one letter for each group, at the same position, and their length sets
    // how many groups are created.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("bottomUp");

    QTest::newRow("two unfolded fold at once") << "++"
                                               << "cc" << false;
    QTest::newRow("every unfolded folds, folded between") << "+-+-+"
                                                          << "c.c.c" << false;
    // The groups hold 2, 4 and 3 files from the top, so the rows go from 3 + 1 + 4 to 1 + 1 + 5.
    // The last block moves from row 4 to row 2 while it grows, and an update using its old start
    // would write to the wrong place.
    QTest::newRow("fold, then a later one grows") << "+-+"
                                                  << "c.g" << false;
    QTest::newRow("unfold, then a later one folds") << "-++"
                                                    << "e.c" << false;
    QTest::newRow("first hidden, the rest change") << "+++"
                                                   << "hcg" << false;
    QTest::newRow("every kind in one call") << "+-+-+-"
                                            << "cegfh." << false;
    // The same changes listed in reverse must give the same rows, so the result may not depend on
    // the order of the list sent.
    QTest::newRow("every kind, listed bottom-up") << "+-+-+-"
                                                  << "cegfh." << true;
    QTest::newRow("unfolding all below a fold") << "+---"
                                                << "ceee" << false;
    QTest::newRow("the last group only") << "++++"
                                         << "...c" << false;
}

// Changes several groups, sends them as one update and compares the result row by row with a full
// rebuild. Each group that grows or shrinks moves the blocks below it, so positions noted before
// the update no longer hold.
void TestTransferRows::groupsChangingTogetherKeepTheirRows() {
    QFETCH(QString, initial);
    QFETCH(QString, change);
    QFETCH(bool, bottomUp);
    dbtest::resetDatabase();
    const qsizetype count = initial.size();
    for (qsizetype id = 1; id <= count; ++id) {
        auto group = makeGroup(JobGroupType::copy, id);
        group->isFinished = true;
        // Higher ids start later, so the group created last stands first in the list.
        group->startTime = QDateTime::currentDateTime().addSecs(-1000 + id);
        // Blocks of different sizes, so a stale start lands inside another block or past the end.
        for (qsizetype f = 0; f <= id % 3 + 1; ++f)
            group->putTransferred(file(QStringLiteral("g%1/f%2").arg(id).arg(f), 10, 10));
        QVERIFY(QCoro::waitFor(CoreTransferredNotifier::storeGroup(group)));
    }
    JobGroupManager manager;
    CoreTransferredNotifier notifier(&manager);
    JobTransferNotifier rows(&notifier);
    TransferRowsModel model(&rows);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCoro::waitFor(notifier.waitForHistory());
    const QList<JobGroupInfoPtr> groups = notifier.state();
    QCOMPARE(groups.size(), count);
    for (const JobGroupInfoPtr &group : groups) {
        // The files are read in first, because the folding state is set by hand below and an
        // unfolded group needs its files to give rows.
        QCoro::waitFor(notifier.readStoredFiles(group));
        QVERIFY(!group->transferredByName.isEmpty());
    }
    for (qsizetype i = 0; i < count; ++i)
        groups.at(i)->isExpanded = initial.at(i) == u'+';
    // Setting isExpanded directly sends no signal, so the rows have to be built once to match the
    // starting state.
    rows.rebuild();

    QList<JobGroupInfoPtr> call;
    for (qsizetype i = 0; i < count; ++i) {
        const JobGroupInfoPtr &group = groups.at(i);
        switch (change.at(i).unicode()) {
        case 'c':
            group->isExpanded = false;
            break;
        case 'e':
            group->isExpanded = true;
            break;
        case 'g':
            group->isExpanded = true;
            // "late" cannot clash with the names f0, f1 and so on, so the group gains a file
            // instead of updating one.
            group->putTransferred(file(QStringLiteral("g%1/late").arg(i), 10, 10));
            break;
        case 'h':
            group->visible = false;
            break;
        case 'f':
            group->bytes += 1;
            break;
        default:
            // A group marked '.' skips the append below and is not part of the update.
            continue;
        }
        call.append(group);
    }
    if (bottomUp)
        std::reverse(call.begin(), call.end());
    // As the list's publish timer sends them: several groups in one in-place update.
    Q_EMIT notifier.groupsUpdated(call);

    const QList<TransferJob> whole = JobTransferNotifier::buildRows(notifier.state());
    QCOMPARE(rows.rows().size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const TransferJob &got = rows.rows().at(i);
        const TransferJob &want = whole.at(i);
        // Group, kind and name together place a row. The message gives the first row that is out
        // of place, which is where the update went wrong.
        QVERIFY2(
            got.group == want.group && got.isChild == want.isChild && got.name == want.name,
            qPrintable(
                QStringLiteral("row %1: %2 where %3 belongs").arg(i).arg(got.name, want.name)));
        QCOMPARE(got.isExpanded, want.isExpanded);
        // Finds an 'f' change that was left out: there the number of rows stays the same and only
        // the figures differ.
        QCOMPARE(got.bytes, want.bytes);
    }
    // The rows of one group are looked up through their stored position, so this catches a wrong
    // start even where the full list is right. A hidden group must give 0.
    for (const JobGroupInfoPtr &group : groups) {
        qsizetype own = 0;
        for (const TransferJob &row : whole)
            own += row.group == group ? 1 : 0;
        QCOMPARE(rows.visibleRowsOf(group).size(), own);
    }
    QCOMPARE(model.rowCount(), rows.visibleRows().size());

    // The next update works from the corrected rows too.
    notifier.collapseGroups(groups);
    const QList<TransferJob> folded = JobTransferNotifier::buildRows(notifier.state());
    QCOMPARE(rows.rows().size(), folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i)
        QCOMPARE(rows.rows().at(i).group, folded.at(i).group);
}

// The destination column must tell a folder delete from a file delete by what was asked for, not
// by how many files were counted or reported.
void TestTransferRows::deleteRowsSayWhatWasAsked_data() {
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<qint64>("counted");
    QTest::addColumn<bool>("filesReported");
    QTest::addColumn<QString>("destination");
    // However far rclone's counts and reports had got when the row was read.
    QTest::newRow("files, none counted yet") << QString() << qint64(0) << false << "(Delete)";
    QTest::newRow("files, three counted") << QString() << qint64(3) << false << "(Delete)";
    QTest::newRow("files, reported") << QString() << qint64(3) << true << "(Delete)";
    QTest::newRow("folder, one counted") << "old" << qint64(1) << false << "(Folder deleted)";
    QTest::newRow("folder, reported") << "old" << qint64(2) << true << "(Folder deleted)";
}

void TestTransferRows::deleteRowsSayWhatWasAsked() {
    QFETCH(QString, folderName);
    QFETCH(qint64, counted);
    QFETCH(bool, filesReported);
    QFETCH(QString, destination);
    JobGroupInfoPtr group = makeGroup(JobGroupType::delete_);
    // The source path is what marks a folder delete; it is empty when files were picked.
    group->srcPath = folderName;
    group->transfers = counted;
    group->isFinished = true;
    if (filesReported)
        group->putTransferred(file(QStringLiteral("a.txt"), 0, 0));
    QCOMPARE(JobTransferNotifier::groupRow(group).getDstRemotePath(), destination);
}

// A run's history row is stored with no figures until the run ends: while it runs, the row reads
// them from the job the program follows for it, as they grow; other runs keep their own.
void TestTransferRows::aRunningHistoryRowReadsItsJob() {
    JobGroupManager groups;
    CoreTransferredNotifier live(&groups, nullptr, false);
    RunHistoryModel model(1, nullptr, &live);
    History running;
    running.id = qint64(5);
    running.jobId = qint64(42);
    running.status = QStringLiteral("running");
    running.numBytes = qint64(0);
    running.numFiles = qint64(0);
    running.elapsedTime = qint64(0);
    // Copied from the running row, so it belongs to the same job 42 and differs by id, status and
    // figures.
    History earlier = running;
    earlier.id = qint64(4);
    earlier.status = QStringLiteral("completed");
    earlier.numBytes = qint64(100);
    earlier.numFiles = qint64(1);
    History otherJob = running;
    otherJob.id = qint64(6);
    // Still running, but for a job that no followed group belongs to.
    otherJob.jobId = qint64(43);
    model.setRows({running, earlier, otherJob});

    JobGroupInfoPtr group = makeGroup(JobGroupType::copy, 7);
    // This is what ties the group to the history row: savedJobId 42 matches the row's jobId. The 7
    // is the number of the running job and plays no part in the match.
    group->savedJobId = qint64(42);
    QCoro::waitFor(live.showGroup(group));
    // Created after the group is first shown, so only the update with the new figures can fill it.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    group->bytes = 3 * 1048576;
    group->transfers = 2;
    group->transferTime = 4;
    // The figures were changed in the group directly; showing it again is what passes them on to
    // the model.
    QCoro::waitFor(live.showGroup(group));
    QVERIFY(!changed.isEmpty());
    const auto text = [&](int row, int column) {
        return model.data(model.index(row, column)).toString();
    };
    QCOMPARE(text(0, RunHistoryModel::totalSize), FileSizeFormatter::readableFileSize(3 * 1048576));
    QCOMPARE(text(0, RunHistoryModel::files), QStringLiteral("2"));
    QCOMPARE(text(0, RunHistoryModel::timeSpent), QStringLiteral("00:00:04"));
    // Sorting needs the plain number, since sizes compared as text would put "10" before "9".
    QCOMPARE(model.data(model.index(0, RunHistoryModel::totalSize), RunHistoryModel::kSortRole)
                 .toLongLong(),
             qint64(3 * 1048576));
    // This run belongs to job 42 too, but it has ended and keeps its stored count instead of the
    // group's 2.
    QCOMPARE(text(1, RunHistoryModel::files), QStringLiteral("1"));
    // Running, but with no followed job of its own, so it stays at the stored 0 and takes nothing
    // from job 42.
    QCOMPARE(text(2, RunHistoryModel::files), QStringLiteral("0"));
}

// The list shows rows some time after they were built, while their group changes on. A row reads
// the status it was built with: a copied empty folder's row built while its folder was being made
// read "No Changes" once the step had ended but before its count reached a new row.
void TestTransferRows::aBuiltRowKeepsTheStatusItWasBuiltWith() {
    auto group = makeGroup(JobGroupType::copy);
    group->isFinished = true;
    group->completionPending = true;
    // The row shares the group by pointer, so later changes to the group are within its reach. The
    // label must nevertheless stay as it is now.
    const TransferJob built = JobTransferNotifier::groupRow(group);
    QCOMPARE(built.getStatusInfo().label, QStringLiteral("Running"));

    group->transfers = 1;
    group->totalTransfers = 1;
    group->completionPending = false;
    QCOMPARE(built.getStatusInfo().label, QStringLiteral("Running"));
    // A row built after the change does see it: one file counted and no step pending.
    QCOMPARE(JobTransferNotifier::groupRow(group).getStatusInfo().label, QStringLiteral("Success"));

    // A file row too: one built before its group ended stays queued, not failed.
    auto running = makeGroup(JobGroupType::copy, 2);
    // With 0 of 5 bytes moved the file is queued while the group runs; a row built after the group
    // ended would read "Failed".
    const TransferJob fileBuilt =
        JobTransferNotifier::fileRow(running, file(QStringLiteral("a.txt"), 5, 0), 2);
    running->isFinished = true;
    QCOMPARE(fileBuilt.getStatusInfo().label, QStringLiteral("Queued"));
}
