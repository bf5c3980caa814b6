/*
 * Checks the job, history and mount tables by writing rows through the coroutine calls of Job,
 * History and Mount, blocking on each with QCoro::waitFor, and comparing what is read back. Record
 * fields have three states, unset, null and holding a value, and many checks turn on the
 * difference: on update an unset field leaves its column alone while a null clears it. Tables are
 * reset before each run, so tests may count rows and reuse ids freely. Failures are covered as
 * well: some calls throw DatabaseError, while others answer with -1, an empty list or no record.
 */
#include "core/base/app_log.h"
#include "core/db/database_error.h"
#include "core/db/db_job_group_info.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/db/mount.h"
#include "support/isolated_environment.h"

#include "db_test_helpers.h"

#include <QCoro/QCoroTask>

using namespace dbtest;

namespace {

// Leaves id, parentId, created, lastUpdated and lastExecution unset, so insert chooses the id and
// a test can tell which columns it filled itself. isChildJob is text, "true" or "false", not a
// truth value.
Job makeJob(const QString &title, const QString &connection = QStringLiteral("Embedded Rclone")) {
    Job job;
    job.title = title;
    job.type = 9;
    job.srcRemote = QStringLiteral("gdrive");
    job.srcPath = QStringLiteral("photos");
    job.dstRemote = QStringLiteral("local");
    job.dstPath = QStringLiteral("/backup");
    job.configJson = QStringLiteral("{\"enableScheduling\":false}");
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = QStringLiteral("false");
    job.connectionName = connection;
    return job;
}

// The start time is plain text and isn't parsed here, so tests can pass an odd value such as "x".
// The id stays unset and comes back from insert.
History makeRun(qint64 jobId, const QString &startTime) {
    History run;
    run.jobId = jobId;
    run.startTime = startTime;
    run.status = QStringLiteral("completed");
    run.executionType = 0;
    return run;
}

// QCOMPARE wants the same type on both sides, and a field's value() is an optional, so expected
// values are wrapped too. Integer literals need the type spelled out, as in v<qint64>(9), because
// a bare 9 would give an optional of int.
template <typename T> std::optional<T> v(T value) {
    return value;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init and the slots ending in _data, which
// supply rows to the test of the same name. Because this Q_OBJECT class lives in a .cpp file, the
// moc output has to be included at the end, after the class is complete.
class TestJobTables : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and again before each data row, so a data-driven test that
    // inserts rows starts afresh every time.
    void init() { resetDatabase(); }

    // Reading converts stored values of another kind to the field's kind.
    void readingConvertsKinds_data() {
        // A whole SELECT statement; its column alias decides which record field receives the
        // value.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // History: jobId integer, startTime text, elapsedTime integer; DbJobGroupInfo: speed real,
        // visible truth value.
        QTest::addRow("real to integer rounds") << "SELECT 12.6 AS jobId"
                                                << "jobId=13";
        QTest::addRow("text to integer parses") << "SELECT ' 42' AS jobId"
                                                << "jobId=42";
        // Text that isn't a number must give a null, not 0, and the field still counts as set. An
        // unset field would be left out of the result and the comparison would fail.
        QTest::addRow("bad text to integer is null") << "SELECT 'abc' AS jobId"
                                                     << "jobId=null";
        QTest::addRow("integer to text") << "SELECT 42 AS startTime"
                                         << "startTime=42";
        QTest::addRow("real to text") << "SELECT 1.5 AS startTime"
                                      << "startTime=1.5";
        QTest::addRow("null stays null, set") << "SELECT NULL AS status"
                                              << "status=null";
        QTest::addRow("text to real") << "SELECT '2.25' AS speed"
                                      << "speed=2.25";
        QTest::addRow("integer to truth") << "SELECT 2 AS visible"
                                          << "visible=true";
        QTest::addRow("zero to truth") << "SELECT 0 AS visible"
                                       << "visible=false";
        // The text is read as a value here: '0' is false although the string isn't empty.
        QTest::addRow("text zero to truth") << "SELECT '0' AS visible"
                                            << "visible=false";
    }

    void readingConvertsKinds() {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        // Prints a field as name=value. The order of the tests matters: the optional may be
        // dereferenced only once hasValue() has ruled out the null case.
        const auto describe = [](const char *name, const auto &field) -> QString {
            if (!field.isSet())
                return {};
            if (!field.hasValue())
                return QString::fromLatin1(name) + QStringLiteral("=null");
            return QString::fromLatin1(name) + QLatin1Char('=') +
                   QVariant::fromValue(*field.value()).toString();
        };
        // The data row doesn't say which record owns the alias, so the same statement is read as
        // both types and the fields that came out set are joined. With "SELECT 12.6 AS jobId" the
        // History pass yields jobId=13 and the other pass must add nothing, which also shows that
        // fields without a matching column stay unset.
        const QString found = onDatabase([&](QSqlDatabase &c) {
            QStringList parts;
            for (const History &row : DbStatement::select<History>(c, expression)) {
                History::visitFields(row, [&](const char *name, const auto &field) {
                    if (field.isSet())
                        parts << describe(name, field);
                });
            }
            for (const DbJobGroupInfo &row : DbStatement::select<DbJobGroupInfo>(c, expression)) {
                DbJobGroupInfo::visitFields(row, [&](const char *name, const auto &field) {
                    // These two names are already reported by the History pass; a second entry
                    // with a different text would survive the removal of duplicates. QByteArray
                    // makes this a comparison of contents, where two plain char pointers would be
                    // compared by address.
                    if (field.isSet() && QByteArray(name) != "startTime" &&
                        QByteArray(name) != "status")
                        parts << describe(name, field);
                });
            }
            parts.removeDuplicates();
            return parts.join(QLatin1Char(','));
        });
        QCOMPARE(found, expected);
    }

    void jobRoundTripAndPartialUpdate() {
        Job job = makeJob(QStringLiteral("Photos"));
        const qint64 id = QCoro::waitFor(Job::insert(job));
        QVERIFY(id > 0);
        // insert reports the new id through its return value, so the local copy gets it here
        // before the two records are compared.
        job.id = id;
        QCOMPARE(QCoro::waitFor(Job::get(id)), [&] {
            Job all = job;
            // Read rows set every column, also the NULL ones.
            all.lastUpdated.setNull();
            all.lastExecution.setNull();
            all.created.setNull();
            all.parentId.setNull();
            return all;
        }());

        // Unset fields are left alone; a set null clears the column.
        Job change;
        // The id picks the row and the other set fields say what to write: title gets a new value,
        // configJson becomes NULL, and srcRemote and type, being unset, must keep theirs.
        change.id = id;
        change.title = QStringLiteral("Photos 2");
        change.configJson.setNull();
        QCoro::waitFor(Job::update(change));
        const Job stored = QCoro::waitFor(Job::get(id));
        QCOMPARE(stored.title.value(), v(QStringLiteral("Photos 2")));
        QVERIFY(stored.configJson.isSet() && stored.configJson.isNull());
        QCOMPARE(stored.srcRemote.value(), v(QStringLiteral("gdrive")));
        QCOMPARE(stored.type.value(), v<qint64>(9));

        // An insert with an existing id replaces that row.
        Job replacement;
        // Unlike update, this replaces the whole row: srcRemote was "gdrive" and ends up null
        // because the replacement doesn't set it. Passing a partly filled record with a known id
        // to insert therefore loses the other columns.
        replacement.id = id;
        replacement.title = QStringLiteral("Replaced");
        QCOMPARE(QCoro::waitFor(Job::insert(replacement)), id);
        const Job replaced = QCoro::waitFor(Job::get(id));
        QCOMPARE(replaced.title.value(), v(QStringLiteral("Replaced")));
        QVERIFY(replaced.srcRemote.isNull());

        // One row, not two, shows that the replacement took the place of the old job.
        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 1);
        QCoro::waitFor(Job::remove(id));
        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 0);
    }

    // Job::get answers an unknown id with an empty record rather than an optional, so callers must
    // look at the id to see whether anything was found. History::getHistory and Mount::getMount
    // return an optional instead.
    void missingJobGivesEmptyRecord() {
        const Job none = QCoro::waitFor(Job::get(404));
        QCOMPARE(none, Job());
        const nlohmann::ordered_json json = none.toJson();
        // All 15 keys are written even when no field is set, with null as the value. The first and
        // last keys are checked because ordered_json keeps insertion order, where the plain json
        // type would sort the keys.
        QCOMPARE(json.size(), size_t(15));
        QCOMPARE(QString::fromStdString(json.begin().key()), QStringLiteral("id"));
        QCOMPARE(QString::fromStdString((--json.end()).key()), QStringLiteral("connectionName"));
        for (const auto &item : json.items())
            QVERIFY(item.value().is_null());

        // This job isn't stored; toJson works from the record alone. An unset field such as
        // parentId comes out as null, just like one set to null.
        Job job = makeJob(QStringLiteral("J"));
        job.id = 3;
        const nlohmann::ordered_json full = job.toJson();
        QCOMPARE(full["id"].get<qint64>(), 3);
        QCOMPARE(full["title"].get<std::string>(), std::string("J"));
        QVERIFY(full["parentId"].is_null());
    }

    // Parent and child are tied together in two ways. getChildJobs follows the ids listed in the
    // parent's anotherAddTargetList, while deleteChildJobs goes by the parentId and isChildJob
    // columns of the child rows. The test fills the two separately to show which one each call
    // uses.
    void childJobs() {
        const qint64 parent = QCoro::waitFor(Job::insert(makeJob(QStringLiteral("parent"))));
        Job child = makeJob(QStringLiteral("child a"));
        child.isChildJob = QStringLiteral("true");
        const qint64 a = QCoro::waitFor(Job::insert(child));
        child.title = QStringLiteral("child b");
        const qint64 b = QCoro::waitFor(Job::insert(child));
        QCoro::waitFor(Job::updateParentId(a, parent));
        QCoro::waitFor(Job::updateParentId(b, parent));
        // The parent id is passed as a number but read back as text, hence QString::number.
        QCOMPARE(QCoro::waitFor(Job::get(a)).parentId.value(), v(QString::number(parent)));
        // Removing b leaves its id dangling in the list built next.
        QCoro::waitFor(Job::remove(b));

        Job withList = QCoro::waitFor(Job::get(parent));
        // With ids 2 and 3 this gives "[2, 3]". The list is changed in this local record only; the
        // stored parent still holds "[]".
        withList.anotherAddTargetList = QStringLiteral("[%1, %2]").arg(a).arg(b);
        const QList<Job> children = QCoro::waitFor(Job::getChildJobs(withList));
        QCOMPARE(children.size(), 2);
        QCOMPARE(children[0].title.value(), v(QStringLiteral("child a")));
        // A listed id without a row keeps its place as an empty Job, so the result lines up with
        // the list by position and callers must expect empty entries.
        QCOMPARE(children[1], Job());

        // One element that isn't a number empties the whole result, even though job a exists and
        // is listed first.
        withList.anotherAddTargetList = QStringLiteral("[%1, \"x\"]").arg(a);
        QCOMPARE(QCoro::waitFor(Job::getChildJobs(withList)).size(), 0);
        // Valid JSON that isn't a list is treated differently from a bad element: it throws
        // instead of giving an empty result.
        withList.anotherAddTargetList = QStringLiteral("{\"a\": 1}");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(Job::getChildJobs(withList)));
        // Three forms of "no list" follow: an empty text, a null field and no parent record at
        // all. Each must give an empty result without throwing.
        withList.anotherAddTargetList = QString();
        QCOMPARE(QCoro::waitFor(Job::getChildJobs(withList)).size(), 0);
        withList.anotherAddTargetList.setNull();
        QCOMPARE(QCoro::waitFor(Job::getChildJobs(withList)).size(), 0);
        QCOMPARE(QCoro::waitFor(Job::getChildJobs(std::nullopt)).size(), 0);

        // Only child rows of that parent go; a non-child row with the same parentId stays.
        Job notChild = makeJob(QStringLiteral("not a child"));
        // makeJob left isChildJob at "false", so this row matches the parent but not the child
        // condition.
        notChild.parentId = QString::number(parent);
        const qint64 kept = QCoro::waitFor(Job::insert(notChild));
        // The reverse case: isChildJob is still "true" from above, but the parent differs. The id
        // in child was never filled in, so this insert adds a new row.
        child.title = QStringLiteral("other parent's child");
        child.parentId = QString::number(parent + 100);
        const qint64 other = QCoro::waitFor(Job::insert(child));
        // Job a goes although the stored parent's list is still "[]", which shows that deletion
        // doesn't depend on that list.
        QCoro::waitFor(Job::deleteChildJobs(parent));
        QCOMPARE(QCoro::waitFor(Job::get(a)), Job());
        QCOMPARE(QCoro::waitFor(Job::get(kept)).id.value(), v(kept));
        QCOMPARE(QCoro::waitFor(Job::get(other)).id.value(), v(other));
    }

    void jobNameUniqueness_data() {
        QTest::addColumn<QString>("title");
        // Ids are known only after the rows are inserted, so the data holds a choice that the test
        // turns into an id.
        QTest::addColumn<int>("idChoice"); // 0 none, 1 own id, 2 another id
        QTest::addColumn<bool>("unique");
        QTest::addRow("new job, taken title") << "Photos" << 0 << false;
        QTest::addRow("new job, free title") << "Music" << 0 << true;
        // Titles are compared with case, so "photos" is free while "Photos" is taken.
        QTest::addRow("new job, other case") << "photos" << 0 << true;
        QTest::addRow("edited job, own title") << "Photos" << 1 << true;
        // The id belongs to the job titled "Other", so the "Photos" row is a different job and the
        // title counts as taken.
        QTest::addRow("another job, taken title") << "Photos" << 2 << false;
    }

    void jobNameUniqueness() {
        QFETCH(QString, title);
        QFETCH(int, idChoice);
        QFETCH(bool, unique);
        const qint64 own = QCoro::waitFor(Job::insert(makeJob(QStringLiteral("Photos"))));
        const qint64 another = QCoro::waitFor(Job::insert(makeJob(QStringLiteral("Other"))));
        // The id names the job being edited, whose own title must not count against it. No id
        // means a job that isn't stored yet, so any row with that title is a clash.
        const std::optional<qint64> id =
            idChoice == 0 ? std::nullopt : std::optional<qint64>(idChoice == 1 ? own : another);
        QCOMPARE(QCoro::waitFor(Job::isJobNameUnique(title, id)), unique);
    }

    void jobsFollowTheirConnection() {
        QCoro::waitFor(Job::insert(makeJob(QStringLiteral("a"), QStringLiteral("NAS"))));
        QCoro::waitFor(Job::insert(makeJob(QStringLiteral("b"), QStringLiteral("NAS"))));
        QCoro::waitFor(Job::insert(makeJob(QStringLiteral("c"), QStringLiteral("nas"))));
        QCoro::waitFor(
            Job::updateConnectionName(QStringLiteral("NAS"), QStringLiteral("Home NAS")));
        QStringList names;
        for (const Job &job : QCoro::waitFor(Job::getAll()))
            names << *job.connectionName.value();
        // Connection names match by exact case: both "NAS" jobs are renamed and "nas" is left
        // alone. The list also fixes the order in which getAll returns the rows, here the order of
        // insertion.
        QCOMPARE(names, (QStringList{"Home NAS", "Home NAS", "nas"}));
        QCoro::waitFor(Job::deleteJobByConnectionName(QStringLiteral("Home NAS")));
        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 1);
    }

    void historyQueries() {
        const qint64 first =
            QCoro::waitFor(History::insert(makeRun(1, QStringLiteral("2024-05-01T10:00:00.000"))));
        // Inserted later but with an earlier start time, so that ordering by id and ordering by
        // start time give different answers.
        const qint64 second =
            QCoro::waitFor(History::insert(makeRun(1, QStringLiteral("2023-01-01T10:00:00.000"))));
        QCoro::waitFor(History::insert(makeRun(2, QStringLiteral("2024-01-01T10:00:00.000"))));
        QVERIFY(first > 0 && second > first);

        // Latest means highest id, not latest start.
        QCOMPARE(QCoro::waitFor(History::getLatestHistoryOfJob(1)).id.value(), v(second));
        // No runs gives an empty History here, whereas getHistory below gives no value for an
        // unknown id.
        QCOMPARE(QCoro::waitFor(History::getLatestHistoryOfJob(9)), History());
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(1)).size(), 2);
        QVERIFY(!QCoro::waitFor(History::getHistory(999)));

        // startTime is left unset in this update, and the check below expects the original text to
        // survive.
        History done;
        done.id = first;
        done.status = QStringLiteral("error");
        done.failureDetails = QStringLiteral("quota exceeded");
        done.elapsedTime = 61;
        QCoro::waitFor(History::update(done));
        const std::optional<History> stored = QCoro::waitFor(History::getHistory(first));
        QVERIFY(stored);
        QCOMPARE(stored->status.value(), v(QStringLiteral("error")));
        QCOMPARE(stored->startTime.value(), v(QStringLiteral("2024-05-01T10:00:00.000")));
        QCOMPARE(stored->elapsedTime.value(), v<qint64>(61));

        // Moves the runs of job 1 to job 5. From there the count goes from 2 to 1 with the single
        // remove and to 0 with deleteAll, while the one run of job 2 stays untouched throughout.
        QCoro::waitFor(History::updateJobId(1, 5));
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(5)).size(), 2);
        QCoro::waitFor(History::remove(first));
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(5)).size(), 1);
        QCoro::waitFor(History::deleteAll(5));
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(5)).size(), 0);
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(2)).size(), 1);
    }

    void historyDateRange_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("expected");
        // An invalid QDateTime stands for a missing bound; the test turns it into nullopt.
        const QDateTime none;
        // Without bounds nothing is filtered, so even the runs before 2000 and after the start of
        // 2100 appear.
        QTest::addRow("no bounds")
            << none << none
            << QStringList{"1999-12-31T23:59:59.000", "2000-01-01T00:00:00.000",
                           "2024-03-01T12:00:00.000", "2100-01-01T00:00:00.000",
                           "2100-01-01T00:00:00.001"};
        // Giving one bound brings in a default for the other. Here the end becomes
        // 2100-01-01T00:00:00.000, so the run exactly at that moment is kept and the one a
        // millisecond later is dropped.
        QTest::addRow("from only, to 2100 inclusive")
            << QDateTime(QDate(2024, 3, 1), QTime(12, 0)) << none
            << QStringList{"2024-03-01T12:00:00.000", "2100-01-01T00:00:00.000"};
        // The missing start becomes 2000-01-01T00:00:00.000, which drops the run one second
        // earlier. The end at 11:59 drops the one at 12:00.
        QTest::addRow("to only, from 2000 inclusive")
            << none << QDateTime(QDate(2024, 3, 1), QTime(11, 59))
            << QStringList{"2000-01-01T00:00:00.000"};
        QTest::addRow("both bounds included")
            << QDateTime(QDate(2000, 1, 1), QTime(0, 0))
            << QDateTime(QDate(2024, 3, 1), QTime(12, 0))
            << QStringList{"2000-01-01T00:00:00.000", "2024-03-01T12:00:00.000"};
    }

    void historyDateRange() {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, expected);
        // The starts are inserted out of order, on both sides of each limit.
        for (const char *start :
             {"2024-03-01T12:00:00.000", "1999-12-31T23:59:59.000", "2100-01-01T00:00:00.000",
              "2000-01-01T00:00:00.000", "2100-01-01T00:00:00.001"}) {
            QCoro::waitFor(History::insert(makeRun(1, QString::fromLatin1(start))));
        }
        // Lies inside most of the ranges but belongs to job 2, so it would show up as an extra
        // entry if the job filter were lost.
        QCoro::waitFor(History::insert(makeRun(2, QStringLiteral("2024-03-01T12:00:00.000"))));
        QStringList found;
        for (const History &run : QCoro::waitFor(History::getHistoryOfJobWithDateRange(
                 1, from.isValid() ? std::optional(from) : std::nullopt,
                 to.isValid() ? std::optional(to) : std::nullopt))) {
            found << *run.startTime.value();
        }
        // Sorting takes the order of the query out of the comparison. The texts share one
        // fixed-width format, so sorting them as strings also sorts them by time.
        found.sort();
        QCOMPARE(found, expected);
    }

    void mountStatusAndLookup() {
        Mount mount;
        // A new Mount already carries a status, unlike a new Job, whose fields start unset. This
        // matters for partial updates further down.
        QCOMPARE(mount.status.value(), v(QStringLiteral("configured")));
        mount.rcloneInfo = QStringLiteral("{\"displayName\":\"Embedded Rclone\"}");
        mount.remoteName = QStringLiteral("gdrive");
        mount.remotePath = QStringLiteral("photos");
        mount.mountPoint = QStringLiteral("/mnt/photos");
        mount.autoMount = 1;
        const qint64 id = QCoro::waitFor(Mount::insert(mount));
        QVERIFY(id > 0);
        std::optional<Mount> stored = QCoro::waitFor(Mount::getMount(id));
        QVERIFY(stored);
        QCOMPARE(stored->status.value(), v(QStringLiteral("configured")));
        QCOMPARE(stored->networkMode.value(), v<qint64>(0)); // column default
        QCOMPARE(stored->autoMount.value(), v<qint64>(1));

        // An explicit null status must still come back as "configured". This mount differs from
        // the first in its mount point too, which gives the lookup below two close candidates.
        Mount nullStatus = mount;
        nullStatus.mountPoint = QStringLiteral("/mnt/other");
        nullStatus.status.setNull();
        const qint64 second = QCoro::waitFor(Mount::insert(nullStatus));
        QCOMPARE(QCoro::waitFor(Mount::getMount(second))->status.value(),
                 v(QStringLiteral("configured")));

        // Both stored mounts share the info, remote name and remote path, so the mount point has
        // to decide which one is found.
        const auto found = QCoro::waitFor(
            Mount::findByMountConfig(*mount.rcloneInfo.value(), QStringLiteral("gdrive"),
                                     QStringLiteral("photos"), QStringLiteral("/mnt/photos")));
        QVERIFY(found);
        QCOMPARE(found->id.value(), v(id));
        // Differs from the lookup above only in the capital P, so the remote path is matched by
        // case.
        QVERIFY(!QCoro::waitFor(
            Mount::findByMountConfig(*mount.rcloneInfo.value(), QStringLiteral("gdrive"),
                                     QStringLiteral("Photos"), QStringLiteral("/mnt/photos"))));

        Mount change;
        change.id = id;
        // A fresh Mount has "configured" as its status, and update writes the fields that are set.
        // Without this line a change to the cache mode would also overwrite the mount's current
        // status.
        change.status.unset();
        change.vfsCacheMode = QStringLiteral("full");
        QCoro::waitFor(Mount::update(change));
        stored = QCoro::waitFor(Mount::getMount(id));
        QCOMPARE(stored->vfsCacheMode.value(), v(QStringLiteral("full")));
        QCOMPARE(stored->remoteName.value(), v(QStringLiteral("gdrive")));

        QCOMPARE(QCoro::waitFor(Mount::getAll()).size(), 2);
        QCoro::waitFor(Mount::remove(second));
        QCOMPARE(QCoro::waitFor(Mount::getAll()).size(), 1);
        QVERIFY(!QCoro::waitFor(Mount::getMount(second)));
    }

    void mountStatusUpdates_data() {
        QTest::addColumn<QString>("status");
        // "-" is passed on as nullopt, which is not the same as an empty text.
        QTest::addColumn<QString>("details");   // "-" for none
        QTest::addColumn<QString>("lastError"); // "<null>" for NULL
        // Without details the new status decides what happens to the old error: "mounted" clears
        // it and "error" keeps it. Where details are given, as in the last two rows, they replace
        // it.
        QTest::addRow("mounted clears the error") << "mounted"
                                                  << "-"
                                                  << "<null>";
        QTest::addRow("error without details keeps it") << "error"
                                                        << "-"
                                                        << "old failure";
        QTest::addRow("error with details sets it") << "error"
                                                    << "Mount command failed"
                                                    << "Mount command failed";
        QTest::addRow("unmounted with details sets it") << "unmounted"
                                                        << "gone"
                                                        << "gone";
    }

    void mountStatusUpdates() {
        QFETCH(QString, status);
        QFETCH(QString, details);
        QFETCH(QString, lastError);
        Mount mount;
        mount.remoteName = QStringLiteral("r");
        // Starting with an error in place makes "kept", "cleared" and "replaced" three distinct
        // outcomes.
        mount.lastError = QStringLiteral("old failure");
        const qint64 id = QCoro::waitFor(Mount::insert(mount));
        QCoro::waitFor(Mount::updateStatus(
            id, status, details == QLatin1String("-") ? std::nullopt : std::optional(details)));
        const Mount stored = *QCoro::waitFor(Mount::getMount(id));
        QCOMPARE(stored.status.value(), v(status));
        // valueOr turns a null into the marker used in the data, so a cleared error can be
        // compared as text like the others.
        QCOMPARE(stored.lastError.valueOr(QStringLiteral("<null>")), lastError);
    }

    // History.insert and the mount operations answer with failure values, silently.
    void failureValues() {
        QCoro::waitFor(database());
        // With both tables gone, the calls below fail with real SQL errors.
        onDatabase([](QSqlDatabase &c) {
            DbStatement::exec(c, QStringLiteral("DROP TABLE history"));
            DbStatement::exec(c, QStringLiteral("DROP TABLE mounts"));
        });
        // Emptied after the setup, so that the count at the end covers just the calls below.
        AppLogger::instance()->clear();
        QCOMPARE(QCoro::waitFor(History::insert(makeRun(1, QStringLiteral("x")))), -1);
        // Reading a job's history throws, while inserting a run reports the same missing table as
        // -1; callers of History need to handle both.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(History::getHistoryOfJob(1)));
        Mount mount;
        mount.id = 1;
        QCOMPARE(QCoro::waitFor(Mount::insert(mount)), -1);
        // An empty list is also what a table without mounts gives, so a caller can't tell a
        // failure from the result alone.
        QCOMPARE(QCoro::waitFor(Mount::getAll()).size(), 0);
        QVERIFY(!QCoro::waitFor(Mount::getMount(1)));
        QVERIFY(!QCoro::waitFor(Mount::findByMountConfig("a", "b", "c", "d")));
        // These three calls return nothing to check; they pass by not throwing, and the log check
        // that follows shows they were silent as well.
        QCoro::waitFor(Mount::update(mount));
        QCoro::waitFor(Mount::remove(1));
        QCoro::waitFor(Mount::updateStatus(1, QStringLiteral("mounted")));
        QCOMPARE(AppLogger::instance()->size(), 0);
    }
};

NIMBARA_TEST_MAIN(TestJobTables)
#include "test_job_tables.moc"
