/*
 * Tests how finished transfer groups and their file rows are stored, looked up, listed and deleted
 * in the application database. makeGroup() and makeItem() build records with fixed values; a
 * typical test saves them through the coroutine API, run to its end with QCoro::waitFor, and reads
 * them back through the same API or with raw SQL through scalar(). The tests share one database,
 * which init() resets before each of them, so exact row counts can be checked. Several tests rest
 * on one rule: a run is known by session id, job id and start time together, and a difference in
 * one of them makes a separate row.
 */
#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/db/db_transferred_item.h"
#include "support/isolated_environment.h"

#include "db_test_helpers.h"

#include <QCoro/QCoroTask>

using namespace dbtest;

namespace {

// The id is left unset, as for a group not saved yet. A test that compares the whole record with a
// stored row has to fill in the id that insert() returned first.
DbJobGroupInfo makeGroup(const QString &session, const QString &name, const QString &startTime) {
    DbJobGroupInfo group;
    group.sessionId = session;
    group.jobGroupIdString = name;
    group.srcRemote = QStringLiteral("gdrive:photos");
    group.srcPath = QString();
    group.dstRemote = QStringLiteral("/home/me/photos");
    group.dstPath = QString();
    group.setJobGroupTypeEnum(JobGroupType::copy);
    group.startTime = startTime;
    group.bytes = 2048;
    group.totalBytes = 4096;
    // 512.5, like 3.25 below, has an exact binary form, so it can be compared with == after the
    // trip through the database.
    group.speed = 512.5;
    group.transfers = 2;
    group.totalTransfers = 4;
    group.transferTime = 3.25;
    group.errors = 0;
    group.isCancelJob = false;
    group.visible = true;
    return group;
}

// jobGroupInfoId is left unset. Tests that call DbTransferredItem::insert() directly set it
// themselves, while saveFinishedGroup() is handed the items without it and ties them to its group.
DbTransferredItem makeItem(const QString &name, const QString &startedAt) {
    DbTransferredItem item;
    item.error = QString();
    item.name = name;
    item.size = 1024;
    item.bytes = 1024;
    item.checked = false;
    item.started_at = startedAt;
    item.completed_at = startedAt;
    item.original_group_field = QStringLiteral("job/5");
    return item;
}

// Keeps the order of the list, so one comparison checks both which rows came back and how they
// were sorted. An item without a name gives an empty string and still counts.
QStringList names(const QList<DbTransferredItem> &items) {
    QStringList list;
    for (const DbTransferredItem &item : items)
        list << item.name.valueOr(QString());
    return list;
}

// A field's value() is an optional, so expected values are wrapped the same way. Where a literal
// would deduce int, the type is spelled out, as in v<qint64>(3).
template <typename T> std::optional<T> v(T value) {
    return value;
}

// Both texts have the same fixed width with the largest unit first, so their order as text is also
// their order in time.
const QString kMorning = QStringLiteral("2024-06-01T09:00:00.000");
const QString kNoon = QStringLiteral("2024-06-01T12:00:00.000");

} // namespace

class TestTransferGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each data row, so a row left
    // by one case can't reach the next one's getAll().first() or size checks.
    void init() { resetDatabase(); }

    void groupRoundTrip() {
        DbJobGroupInfo group = makeGroup("s1", "job/5", kMorning);
        // visible and isCancelJob get the opposite of what columnDefaults() finds for unset
        // columns (true and false). If insert() dropped either of them, the default would show up
        // here instead.
        group.visible = false;
        group.isCancelJob = true;
        group.errors = 2;
        group.lastError = QStringLiteral("operation not permitted");
        group.deletes = qint64(3);
        group.deletedDirs = qint64(1);
        const qint64 id = QCoro::waitFor(DbJobGroupInfo::insert(group));
        QVERIFY(id > 0);
        // Goes past the record class to the stored form: SQLite joins the two columns into one
        // text, which reads 0/1 only if the booleans are kept as the numbers 0 and 1.
        QCOMPARE(scalar(QStringLiteral("SELECT visible || '/' || isCancelJob FROM JobGroupInfo"))
                     .toString(),
                 QStringLiteral("0/1"));
        group.id = id;
        const auto stored = QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/5", "s1"));
        QVERIFY(stored);
        QCOMPARE(*stored, group);
        QCOMPARE(stored->visible.value(), v(false));
        // Both halves of the lookup have to match: the right job id in another session finds
        // nothing, nor does another job id in the right session.
        QVERIFY(!QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/5", "s2")));
        QVERIFY(!QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/6", "s1")));

        // A partial record: only id, errors and visible are set. The speed of 512.5 checked at the
        // end shows that update() leaves the columns of unset fields as they were.
        DbJobGroupInfo change;
        change.id = id;
        change.errors = 3;
        change.visible = true;
        QCOMPARE(QCoro::waitFor(DbJobGroupInfo::update(change)), 1);
        // The table holds a single row, so this id matches nothing. update() reports the number of
        // rows changed, and a missing row is a count of 0, not an error.
        change.id = id + 100;
        QCOMPARE(QCoro::waitFor(DbJobGroupInfo::update(change)), 0);
        const auto updated = QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/5", "s1"));
        QCOMPARE(updated->errors.value(), v<qint64>(3));
        QCOMPARE(updated->visible.value(), v(true));
        QCOMPARE(updated->speed.value(), v(512.5));
    }

    void columnDefaults() {
        // Only the session, job id and start time are given. Whatever else the checks below find
        // was filled in by the database, not by the record.
        DbJobGroupInfo bare;
        bare.sessionId = QStringLiteral("s");
        bare.jobGroupIdString = QStringLiteral("job/1");
        bare.startTime = kMorning;
        QCoro::waitFor(DbJobGroupInfo::insert(bare));
        const DbJobGroupInfo stored = QCoro::waitFor(DbJobGroupInfo::getAll()).first();
        QCOMPARE(stored.visible.value(), v(true));
        QCOMPARE(stored.isCancelJob.value(), v(false));
        QCOMPARE(stored.bytes.value(), v<qint64>(0));
        QCOMPARE(stored.speed.value(), v(0.0));
        // A field has three states: unset, set to null and set to a value. After reading a row, a
        // NULL column is set and null, and the enum accessor turns that into no value at all.
        QVERIFY(stored.jobGroupType.isSet() && stored.jobGroupType.isNull());
        QCOMPARE(stored.jobGroupTypeEnum(), std::nullopt);
    }

    void derivedAccessors_data() {
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<int>("expected"); // -1: none as no value at all
        // Type texts match by exact case: "Copy" gives copy, while "copy" below falls to none just
        // like the unknown "Mirror". A null text is a different result from none, hence the extra
        // -1.
        QTest::addRow("Copy") << "Copy" << int(JobGroupType::copy);
        QTest::addRow("New Folder") << "New Folder" << int(JobGroupType::newFolder);
        QTest::addRow("lower case") << "copy" << int(JobGroupType::none);
        QTest::addRow("unknown") << "Mirror" << int(JobGroupType::none);
        QTest::addRow("null") << QString() << -1;
    }

    void derivedAccessors() {
        QFETCH(QString, typeText);
        QFETCH(int, expected);
        DbJobGroupInfo group = makeGroup("s", "job/1", kMorning);
        // makeGroup() has already set the type to copy, so the null row has to clear it
        // explicitly; skipping the assignment would store a copy group.
        if (typeText.isNull())
            group.jobGroupType.setNull();
        else
            group.jobGroupType = typeText;
        QCoro::waitFor(DbJobGroupInfo::insert(group));
        const DbJobGroupInfo stored = QCoro::waitFor(DbJobGroupInfo::getAll()).first();
        const std::optional<JobGroupType> kind = stored.jobGroupTypeEnum();
        if (expected < 0)
            QVERIFY(!kind);
        else
            QCOMPARE(kind, std::optional(JobGroupType(expected)));
    }

    void timesParse() {
        // No row is stored in this test; the accessors work on the record's text alone. An unset
        // field and a text that can't be parsed both give no value.
        DbJobGroupInfo group;
        QVERIFY(!group.startTimeAsDateTime());
        group.startTime = QStringLiteral("not a time");
        QVERIFY(!group.startTimeAsDateTime());
        const QDateTime when(QDate(2024, 6, 1), QTime(9, 30, 15, 250));
        group.setStartTimeAsDateTime(when);
        // The setter writes milliseconds and no zone suffix for a local time. Without the .250 the
        // comparison on the next line would fail.
        QCOMPARE(group.startTime.value(), v(QStringLiteral("2024-06-01T09:30:15.250")));
        QCOMPARE(group.startTimeAsDateTime(), std::optional(when));

        DbTransferredItem item;
        item.started_at = QStringLiteral("2024-06-01T07:30:15.123Z");
        item.completed_at.setNull();
        // The trailing Z marks the text as UTC. QDateTime compares instants, so on a machine
        // outside UTC reading 07:30 as local time would fail here.
        QCOMPARE(item.startedAtAsDateTime(),
                 std::optional(QDateTime(QDate(2024, 6, 1), QTime(7, 30, 15, 123), Qt::UTC)));
        QVERIFY(!item.completedAtAsDateTime());
    }

    void itemsInStartOrder() {
        // The two groups share session and start time and differ only in job id, which is enough
        // for two separate rows. The files go in as c, a, b with starts at 3, 1 and 2 seconds, so
        // the expected a, b, c can't be the order of insertion.
        const qint64 group =
            QCoro::waitFor(DbJobGroupInfo::insert(makeGroup("s", "job/1", kMorning)));
        const qint64 other =
            QCoro::waitFor(DbJobGroupInfo::insert(makeGroup("s", "job/2", kMorning)));
        for (const auto &[name, at] :
             QList<QPair<QString, QString>>{{"c", "2024-06-01T09:00:03.000"},
                                            {"a", "2024-06-01T09:00:01.000"},
                                            {"b", "2024-06-01T09:00:02.000"}}) {
            DbTransferredItem item = makeItem(name, at);
            item.jobGroupInfoId = group;
            QVERIFY(QCoro::waitFor(DbTransferredItem::insert(item)) > 0);
        }
        // Starts an hour before the others but belongs to the other group. If the query didn't
        // filter by group, z would come first in the list below.
        DbTransferredItem stray = makeItem("z", "2024-06-01T08:00:00.000");
        stray.jobGroupInfoId = other;
        stray.checked = true;
        QCoro::waitFor(DbTransferredItem::insert(stray));

        const QList<DbTransferredItem> items =
            QCoro::waitFor(DbTransferredItem::getAllByJobGroupInfoDbId(group));
        QCOMPARE(names(items), (QStringList{"a", "b", "c"}));
        QCOMPARE(items[0].checked.value(), v(false));
        QCOMPARE(items[0].size.value(), v<qint64>(1024));
        // The id alone is enough to fetch a group's files; the rest of the record stays unset.
        DbJobGroupInfo record;
        record.id = other;
        const auto otherItems = QCoro::waitFor(record.getTransferredItems());
        QCOMPARE(names(otherItems), QStringList{"z"});
        QCOMPARE(otherItems[0].checked.value(), v(true));

        // The two counts belong together: 3 rows go with the first group, and the 1 left for
        // deleteAll() is the other group's z, so the first call didn't reach beyond its group.
        QCOMPARE(QCoro::waitFor(DbTransferredItem::deleteAllByJobGroupInfoDbId(group)), 3);
        QCOMPARE(QCoro::waitFor(DbTransferredItem::deleteAll()), 1);
    }

    void unsavedGroupHasNoItemsWithoutOpening() {
        // Relies on init() leaving the database closed. The same check at the end shows that a
        // group without an id is answered with an empty list before the database is touched.
        QVERIFY(!AppDatabase::instance()->isOpen());
        const DbJobGroupInfo unsaved = makeGroup("s", "job/1", kMorning);
        QCOMPARE(QCoro::waitFor(unsaved.getTransferredItems()).size(), 0);
        QVERIFY(!AppDatabase::instance()->isOpen());
    }

    void savingTheSameRunAgainUpdatesIt() {
        const qint64 first = QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(
                                                makeGroup("s1", "job/5", kMorning),
                                                {makeItem("a", "2024-06-01T09:00:01.000"),
                                                 makeItem("b", "2024-06-01T09:00:02.000")}))
                                 .value();
        // Same session, job id and start time as the first save, so it is the same run. Its
        // transfers go from 2 to 3, and its file list holds c in place of a and b.
        DbJobGroupInfo again = makeGroup("s1", "job/5", kMorning);
        again.transfers = 3;
        const qint64 second = QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(
                                                 again, {makeItem("c", "2024-06-01T09:00:03.000")}))
                                  .value();
        QCOMPARE(second, first);
        const QList<DbJobGroupInfo> all = QCoro::waitFor(DbJobGroupInfo::getAll());
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].transfers.value(), v<qint64>(3));
        QCOMPARE(names(QCoro::waitFor(all[0].getTransferredItems())), QStringList{"c"});
        // Counts the whole table, not just this group's files: a and b have to be deleted, not
        // merely cut loose from the group.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM TransferredItem")).toInt(), 1);
    }

    // The server numbers jobs from 1 again after each start: a later run's job/5 (next process
    // run, or a restarted server in the same run) must not replace the earlier run's job/5.
    void laterRunsKeepEarlierGroups_data() {
        QTest::addColumn<QString>("laterSession");
        QTest::addColumn<QString>("laterStart");
        // The rows change session and start time, then the session alone, then the start time
        // alone. Either difference must be enough to keep the two runs apart.
        QTest::addRow("next process run") << "s2" << kNoon;
        QTest::addRow("next process run, same start text") << "s2" << kMorning;
        QTest::addRow("server restarted in the same run") << "s1" << kNoon;
    }

    void laterRunsKeepEarlierGroups() {
        QFETCH(QString, laterSession);
        QFETCH(QString, laterStart);
        const qint64 earlier =
            QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(makeGroup("s1", "job/5", kMorning),
                                                             {makeItem("old.txt", kMorning)}))
                .value();
        const qint64 later = QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(
                                                makeGroup(laterSession, "job/5", laterStart),
                                                {makeItem("new.txt", laterStart)}))
                                 .value();
        QVERIFY(later != earlier);

        const QList<DbJobGroupInfo> all = QCoro::waitFor(DbJobGroupInfo::getAll());
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].id.value(), v(later)); // newest first
        QCOMPARE(all[1].id.value(), v(earlier));
        QCOMPARE(names(QCoro::waitFor(all[1].getTransferredItems())), QStringList{"old.txt"});
        QCOMPARE(names(QCoro::waitFor(all[0].getTransferredItems())), QStringList{"new.txt"});

        // The plain lookup finds the latest row of that run; with a start time, exactly that one.
        const auto latest =
            QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/5", laterSession));
        QCOMPARE(latest->id.value(), v(later));
        // In the restarted server case both rows are job/5 of s1, and the start time is all that
        // tells them apart.
        const auto exact =
            QCoro::waitFor(DbJobGroupInfo::getByJobGroupIdString("job/5", "s1", kMorning));
        QCOMPARE(exact->id.value(), v(earlier));

        // The plain insert replaces only a row of the very same run.
        const qint64 replaced =
            QCoro::waitFor(DbJobGroupInfo::insert(makeGroup("s1", "job/5", kMorning)));
        // Still two rows, but with a new id in place of the earlier one: insert() replaces the
        // matching row, whereas saveFinishedGroup() keeps its id, as
        // savingTheSameRunAgainUpdatesIt() shows.
        QCOMPARE(QCoro::waitFor(DbJobGroupInfo::getAll()).size(), 2);
        QVERIFY(replaced != earlier);
    }

    void loadingAllAtOnceMatchesGroupByGroup() {
        // Each group covers one case: 0 has files with no error set, 1 has two failed files, 2 is
        // hidden and 3 has no files. The bulk reads must agree with the reads group by group in
        // all of them.
        for (int g = 0; g < 4; ++g) {
            DbJobGroupInfo group = makeGroup("s", QStringLiteral("job/%1").arg(g), kMorning);
            group.visible = g != 2;
            QList<DbTransferredItem> items;
            // Counts down, so files are saved in the reverse of their start order and the reader
            // has to sort them.
            for (int i = 3; i > 0; --i) {
                items << makeItem(QStringLiteral("g%1-%2").arg(g).arg(i),
                                  QStringLiteral("2024-06-01T09:00:0%1.000").arg(i));
                // Failed files in group 1; no error text at all in group 0.
                if (g == 1 && i != 2)
                    items.last().error = QStringLiteral("denied");
                // A default DbField is unset, which differs from the null text makeItem() puts
                // there. Both must count as not failed.
                if (g == 0)
                    items.last().error = DbField<QString>();
            }
            QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(
                group, g == 3 ? QList<DbTransferredItem>() : items));
        }
        const QList<StoredTransferGroup> all =
            QCoro::waitFor(DbJobGroupInfo::getAllWithTransferredItems());
        const QList<DbJobGroupInfo> groups = QCoro::waitFor(DbJobGroupInfo::getAll());
        QCOMPARE(all.size(), groups.size());
        for (int i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].group, groups[i]);
            QCOMPARE(all[i].items, QCoro::waitFor(groups[i].getTransferredItems()));
        }
        // Groups come newest first, so index 0 is job/3, 1 is job/2, 2 is job/1 and 3 is job/0.
        QCOMPARE(names(all[1].items), (QStringList{"g2-1", "g2-2", "g2-3"}));
        QCOMPARE(all[0].items.size(), 0);

        const QList<StoredTransferGroup> visible =
            QCoro::waitFor(DbJobGroupInfo::getAllWithTransferredItems(true));
        QCOMPARE(visible.size(), 3);
        for (const StoredTransferGroup &stored : visible)
            QVERIFY(stored.group.jobGroupIdString.value() != v(QStringLiteral("job/2")));

        // Read without files: the same groups, and what their files would tell.
        for (bool visibleOnly : {false, true}) {
            const QList<StoredTransferGroup> full =
                QCoro::waitFor(DbJobGroupInfo::getAllWithTransferredItems(visibleOnly));
            const QList<StoredTransferGroup> counted =
                QCoro::waitFor(DbJobGroupInfo::getAllWithFileCounts(visibleOnly));
            QCOMPARE(counted.size(), full.size());
            for (int i = 0; i < counted.size(); ++i) {
                QCOMPARE(counted[i].group, full[i].group);
                QVERIFY(counted[i].items.isEmpty());
                QCOMPARE(counted[i].hasFiles, !full[i].items.isEmpty());
                // Counts by hand what getAllWithFileCounts() should have counted: an unset, null
                // or empty error adds 0, a text adds 1. For job/1, files 1 and 3 are denied and
                // file 2 isn't, which makes 2.
                qint64 failed = 0;
                for (const DbTransferredItem &item : full[i].items)
                    failed += item.error.valueOr(QString()).isEmpty() ? 0 : 1;
                QCOMPARE(counted[i].failedFiles, failed);
            }
        }
        const QList<StoredTransferGroup> counted =
            QCoro::waitFor(DbJobGroupInfo::getAllWithFileCounts());
        QCOMPARE(counted[2].group.jobGroupIdString.value(), v(QStringLiteral("job/1")));
        QCOMPARE(counted[2].failedFiles, qint64(2));
        QVERIFY(!counted[0].hasFiles);
    }

    void deleteAllEmptiesBothTables() {
        QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(makeGroup("s", "job/1", kMorning),
                                                         {makeItem("a", kMorning)}));
        // A file row whose group is gone already still goes.
        onDatabase([](QSqlDatabase &c) {
            // With enforcement on, SQLite would refuse a file row for group 999, which doesn't
            // exist. The setting belongs to the connection, so it is switched back on before the
            // connection is used again.
            DbStatement::exec(c, QStringLiteral("PRAGMA foreign_keys = OFF"));
            DbStatement::exec(c, QStringLiteral("INSERT INTO TransferredItem (jobGroupInfoId, "
                                                "name) VALUES (999, 'orphan')"));
            DbStatement::exec(c, QStringLiteral("PRAGMA foreign_keys = ON"));
        });
        QCoro::waitFor(DbJobGroupInfo::deleteAll());
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM JobGroupInfo")).toInt(), 0);
        // The orphan has no group row whose deletion could cascade to it, so a count of 0 means
        // the file table was cleared in its own right.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM TransferredItem")).toInt(), 0);
    }
};

// The class with Q_OBJECT sits in a .cpp file, so the generated .moc has to be included below it,
// once the class is fully declared.
NIMBARA_TEST_MAIN(TestTransferGroups)
#include "test_transfer_groups.moc"
