#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_store.h"
#include "core/jobs/job_transfer.h"
#include "support/await_task.h"
#include "support/isolated_environment.h"

#include "core/db/db_test_helpers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using nimbara::test::awaitTask;

namespace {

Job transferJob(const QString &title, const QString &dstPath) {
    Job job;
    job.title = title;
    job.type = 9;
    job.srcRemote = QStringLiteral("src");
    job.srcPath = QStringLiteral("in");
    job.dstRemote = QStringLiteral("dst");
    job.dstPath = dstPath;
    job.configJson = JobOptions::newJob().toJsonText();
    job.connectionName = QStringLiteral("Embedded Rclone");
    job.created = QStringLiteral("2026-01-02 03:04:05");
    job.lastUpdated = QStringLiteral("2026-01-02 03:04:05");
    return job;
}

qint64 storeFamily(const QString &title, const QStringList &extras) {
    JobStore::SaveRequest request;
    request.parent = transferJob(title, QStringLiteral("out"));
    for (const QString &path : extras)
        request.children.append({transferJob(title, path), std::nullopt});
    return awaitTask(JobStore::saveJob(request));
}

JobTransfer::ImportResult importText(const QByteArray &text) {
    return awaitTask(JobTransfer::importJobs(text, QDateTime::currentDateTime()));
}

} // namespace

// The job export file and its import into a database: ids remapped, links rebuilt, titles kept
// unique, and a file that does not hold valid jobs stores nothing.
class TestJobTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { dbtest::resetDatabase(); }

    void exportNames_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("refused");
        QTest::newRow("kept") << "jobs.json"
                              << "jobs.json" << false;
        QTest::newRow("case counts") << "jobs.JSON"
                                     << "jobs.JSON.json" << false;
        QTest::newRow("appended") << " backup "
                                  << "backup.json" << false;
        QTest::newRow("blanks") << "   "
                                << "" << false;
        QTest::newRow("parent folder") << "../jobs"
                                       << "" << true;
        QTest::newRow("folder part") << "a/b.json"
                                     << "" << true;
        QTest::newRow("dot dot") << ".."
                                 << "" << true;
    }

    void exportNames() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        const auto name = JobTransfer::exportFileName(typed);
        QCOMPARE(!name.has_value(), refused);
        if (name)
            QCOMPARE(*name, expected);
    }

    void stampedName() {
        const QDateTime at(QDate(2024, 5, 17), QTime(8, 30, 5, 123));
        QCOMPARE(JobTransfer::stampedFileName(at),
                 QStringLiteral("rclone_jobs_2024-05-17_08-30-05-123.json"));
    }

    // An export read back into a fresh database restores every job and its links; read again it
    // adds copies with "(1)" titles linked to the copies of their destinations.
    void exportThenImportTwice() {
        const qint64 parent =
            storeFamily(QStringLiteral("Photos"), {QStringLiteral("two"), QStringLiteral("three")});
        storeFamily(QStringLiteral("Music"), {});
        const QList<Job> before = awaitTask(Job::getAll());
        const QByteArray text = JobTransfer::exportText(before);
        const auto array = nlohmann::ordered_json::parse(text.toStdString());
        QCOMPARE(array.size(), size_t(4));
        QCOMPARE(QString::fromStdString(array.at(0).begin().key()), QStringLiteral("id"));
        QVERIFY(!text.contains(' ') || text.contains("Photos"));
        QCOMPARE(array.at(0).size(), size_t(15));

        dbtest::resetDatabase();
        JobTransfer::ImportResult first = importText(text);
        QVERIFY(!first.problem);
        QCOMPARE(first.stored.size(), 4);
        JobTransfer::ImportResult second = importText(text);
        QVERIFY(!second.problem);

        const QList<Job> all = awaitTask(Job::getAll());
        QCOMPARE(all.size(), 8);
        QStringList parentTitles;
        for (const Job &job : all) {
            if (job.isChildJob.valueOr(QString()) == QLatin1String("true")) {
                const qint64 owner = job.parentId.valueOr(QString()).toLongLong();
                const Job parentRow = awaitTask(Job::get(owner));
                QVERIFY(JobStore::childIdsOf(parentRow)->contains(job.id.valueOr(0)));
                QCOMPARE(job.title.valueOr(QString()), QStringLiteral("Photos"));
                continue;
            }
            parentTitles.append(job.title.valueOr(QString()));
            QVERIFY(job.id.valueOr(0) != parent || first.stored.first().id.valueOr(0) == parent);
        }
        parentTitles.sort();
        QCOMPARE(parentTitles, (QStringList{"Music", "Music (1)", "Photos", "Photos (1)"}));
        for (const Job &job : second.stored)
            if (job.title.valueOr(QString()) == QLatin1String("Photos (1)"))
                QCOMPARE(JobStore::childIdsOf(job)->size(), 2);
    }

    // A file that is not a list of valid jobs stores nothing.
    void refusedFiles_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("record");
        const QByteArray good = JobTransfer::exportText({[] {
            Job job = transferJob(QStringLiteral("Good"), QStringLiteral("out"));
            job.id = 5;
            job.anotherAddTargetList = QStringLiteral("[]");
            job.isChildJob = QStringLiteral("false");
            return job;
        }()});
        const QByteArray goodRecord = good.mid(1, good.size() - 2);
        QTest::newRow("not json") << QByteArray("not json") << 0 << 0;
        QTest::newRow("not an array") << QByteArray("{}") << 1 << 0;
        QTest::newRow("record not an object") << QByteArray("[" + goodRecord + ",3]") << 2 << 2;
        QTest::newRow("id as text")
            << QByteArray("[" + goodRecord +
                          ",{\"id\":\"7\",\"type\":9,\"title\":\"X\",\"configJson\":\"{}\"}]")
            << 2 << 2;
        QTest::newRow("unknown type")
            << QByteArray("[{\"id\":1,\"type\":3,\"title\":\"X\",\"configJson\":\"{}\"}]") << 2
            << 1;
        QTest::newRow("options not readable")
            << QByteArray("[{\"id\":1,\"type\":9,\"title\":\"X\",\"configJson\":\"{"
                          "\\\"transfers\\\":\\\"4\\\"}\"}]")
            << 2 << 1;
        QTest::newRow("parent without a title")
            << QByteArray("[{\"id\":1,\"type\":9,\"title\":\"\",\"configJson\":\"{}\"}]") << 2 << 1;
    }

    void refusedFiles() {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(int, record);
        const JobTransfer::ImportResult result = importText(text);
        QVERIFY(result.problem);
        QCOMPARE(int(result.problem->kind), kind);
        QCOMPARE(result.problem->record, record);
        QVERIFY(awaitTask(Job::getAll()).isEmpty());
    }

    // A destination whose parent is not in the file belongs to no one; a parent's list names
    // only destinations that were imported as its own.
    void orphansAndStaleLinks() {
        const QByteArray text = "[{\"id\":10,\"type\":9,\"title\":\"P\",\"configJson\":\"{}\","
                                "\"anotherAddTargetList\":\"[11,99]\",\"isChildJob\":\"false\"},"
                                "{\"id\":11,\"type\":9,\"title\":\"P\",\"configJson\":\"{}\","
                                "\"isChildJob\":\"true\",\"parentId\":\"10\"},"
                                "{\"id\":12,\"type\":9,\"title\":\"Q\",\"configJson\":\"{}\","
                                "\"isChildJob\":\"true\",\"parentId\":\"77\"}]";
        const JobTransfer::ImportResult result = importText(text);
        QVERIFY(!result.problem);
        QCOMPARE(result.stored.size(), 3);
        const Job parent = result.stored.at(0);
        const Job child = result.stored.at(1);
        const Job orphan = result.stored.at(2);
        QCOMPARE(*JobStore::childIdsOf(awaitTask(Job::get(parent.id.valueOr(0)))),
                 QList<qint64>{child.id.valueOr(0)});
        QVERIFY(!awaitTask(Job::get(orphan.id.valueOr(0))).parentId.hasValue());
        QVERIFY(awaitTask(Job::get(orphan.id.valueOr(0))).created.hasValue());
    }
};

NIMBARA_TEST_MAIN(TestJobTransfer)
#include "test_job_transfer.moc"
