#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_store.h"
#include "core/jobs/job_transfer.h"
#include "support/await_task.h"
#include "support/isolated_environment.h"

#include "core/db/db_test_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's runtime has it; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// A kB figure of this process from /proc/self/status ("VmHWM", "VmRSS").
qint64 statusKb(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The heap in use in kB where AddressSanitizer counts it, -1 elsewhere. Under the sanitizer the
// resident size also holds its padding round every allocation, its shadow and the freed memory it
// holds back: several times what the program itself holds.
qint64 heapInUseKb() {
#ifdef __SANITIZE_ADDRESS__
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return -1;
#endif
}

// Starts the peak resident size over from the present one; false where the kernel does not let.
bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// An export file of `count` jobs written in pieces: parents, each tenth record a child of the
// parent before it (which lists it) when `children` is set; every parent titled `title`, or "Job
// <n>" when empty. Its size in bytes.
qint64 writeBigFile(const QString &path, int count, const QString &title, bool children) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    JobOptions options = JobOptions::newJob();
    options.excludeRules = {QStringLiteral("*.iso"), QStringLiteral("cache/**")};
    const std::string config = nlohmann::json(options.toJsonText().toStdString()).dump();
    QByteArray piece = "[";
    int parent = 0;
    for (int i = 1; i <= count; ++i) {
        const bool child = children && i % 10 == 0;
        if (!child)
            parent = i;
        const QString name =
            title.isEmpty() ? QStringLiteral("Job %1").arg(child ? parent : i) : title;
        piece += QStringLiteral(
                     "{\"id\":%1,\"title\":%2,\"type\":9,\"lastUpdated\":\"2026-01-02 03:04:05\","
                     "\"lastExecution\":\"\",\"created\":\"2026-01-02 03:04:05\","
                     "\"srcRemote\":\"src\",\"srcPath\":\"in/%1\",\"dstRemote\":\"dst\","
                     "\"dstPath\":\"out/%1\",\"configJson\":%3,\"anotherAddTargetList\":%4,"
                     "\"isChildJob\":%5,\"parentId\":%6,\"connectionName\":\"Embedded Rclone\"}")
                     .arg(i)
                     .arg(QString::fromStdString(nlohmann::json(name.toStdString()).dump()),
                          QString::fromStdString(config),
                          child                           ? QStringLiteral("null")
                          : children && (i + 1) % 10 == 0 ? QStringLiteral("\"[%1]\"").arg(i + 1)
                                                          : QStringLiteral("\"[]\""),
                          child ? QStringLiteral("\"true\"") : QStringLiteral("\"false\""),
                          child ? QStringLiteral("\"%1\"").arg(parent) : QStringLiteral("null"))
                     .toUtf8();
        piece += i == count ? "]" : ",";
        if (piece.size() > (1 << 20) || i == count) {
            if (file.write(piece) != piece.size())
                return -1;
            piece.clear();
        }
    }
    return file.size();
}

qint64 countOf(const QString &sql) {
    return awaitTask(AppDatabase::instance()->run(
        [sql](QSqlDatabase &c) { return DbStatement::scalar(c, sql).toLongLong(); }));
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
        QCOMPARE(first.storedIds.size(), 4);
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
            QVERIFY(job.id.valueOr(0) != parent || first.storedIds.first() == parent);
        }
        parentTitles.sort();
        QCOMPARE(parentTitles, (QStringList{"Music", "Music (1)", "Photos", "Photos (1)"}));
        for (qint64 id : second.storedIds) {
            const Job job = awaitTask(Job::get(id));
            if (job.title.valueOr(QString()) == QLatin1String("Photos (1)"))
                QCOMPARE(JobStore::childIdsOf(job)->size(), 2);
        }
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

    // Big files (1,000 jobs of one title once took 9.4 s and 2,000 took 96.5 s; 100,000 distinct
    // jobs 537 s: the time printed shows it): the file is read in pieces away from the window's
    // thread, which keeps turning; the memory at the peak stays within a bound of the file's size
    // (a 200 MB file once peaked at 738 MB); everything is stored, titles unique and children
    // linked. Under the address sanitizer, which slows every allocation, a fifth of the jobs.
    void bigFiles_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("children");
        QTest::newRow("20,000 jobs of one title") << 20000 << "Nightly" << false;
        QTest::newRow("100,000 distinct jobs, a tenth of them extra destinations")
            << 100000 << "" << true;
    }

    void bigFiles() {
        QFETCH(int, count);
        if (heapInUseKb() >= 0)
            count /= 5;
        QFETCH(QString, title);
        QFETCH(bool, children);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("jobs.json"));
        const qint64 size = writeBigFile(path, count, title, children);
        QVERIFY(size > 0);
        // A job of that title is stored already: every imported one needs a number.
        if (!title.isEmpty())
            storeFamily(title, {});

        // The window's thread: the longest it went without turning while the import ran.
        QElapsedTimer sinceTurn;
        qint64 longestStall = 0;
        QTimer turns;
        // Where the sanitizer counts the heap, its peak is sampled at every turn.
        const qint64 heapBefore = heapInUseKb();
        qint64 heapPeak = heapBefore;
        QObject::connect(&turns, &QTimer::timeout, &turns, [&] {
            longestStall = std::max(longestStall, sinceTurn.restart());
            heapPeak = std::max(heapPeak, heapInUseKb());
        });
        const qint64 before = statusKb("VmRSS:");
        const bool peakReset = resetPeakMemory();
        QElapsedTimer clock;
        clock.start();
        sinceTurn.start();
        turns.start(10);
        auto progress = std::make_shared<JobTransfer::ImportProgress>();
        const JobTransfer::ImportResult result =
            awaitTask(JobTransfer::importFile(path, QDateTime::currentDateTime(), progress));
        turns.stop();
        const qint64 elapsed = clock.elapsed();
        const qint64 peakGrowthKb =
            heapBefore >= 0 ? std::max(heapPeak, heapInUseKb()) - heapBefore
                            : statusKb("VmHWM:") - (peakReset ? before : statusKb("VmHWM:"));
        qInfo("%d jobs, %lld bytes: %lld ms, longest stall %lld ms, peak growth %lld kB%s", count,
              size, elapsed, longestStall, peakGrowthKb, peakReset ? "" : " (peak not reset)");

        QVERIFY2(!result.problem, qPrintable(result.problem ? result.problem->detail : QString()));
        QCOMPARE(result.storedIds.size(), count);
        QCOMPARE(progress->recordsStored.load(), count);
        QCOMPARE(progress->bytesRead.load(), size);
        // The window's thread kept turning: an import on it would hold it the whole time.
        QVERIFY2(longestStall < std::max<qint64>(1500, elapsed / 4),
                 qPrintable(QStringLiteral("%1 of %2 ms").arg(longestStall).arg(elapsed)));
        // The records once, not a document tree beside the text: under twice the file's size.
        QVERIFY2(peakGrowthKb * 1024 < 2 * size, qPrintable(QString::number(peakGrowthKb)));

        const qint64 parents = children ? count - count / 10 : count;
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM job WHERE isChildJob = 'false'")),
                 parents + (title.isEmpty() ? 0 : 1));
        QCOMPARE(countOf(QStringLiteral(
                     "SELECT COUNT(DISTINCT title) FROM job WHERE isChildJob = 'false'")),
                 parents + (title.isEmpty() ? 0 : 1));
        if (!title.isEmpty()) {
            QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM job WHERE title = '%1 (%2)'")
                                 .arg(title)
                                 .arg(count)),
                     qint64(1));
        }
        if (children) {
            // Each child names the new id of its parent, whose list names the child.
            QCOMPARE(countOf(QStringLiteral(
                         "SELECT COUNT(*) FROM job c JOIN job p ON c.parentId = CAST(p.id AS TEXT) "
                         "WHERE c.isChildJob = 'true' AND p.anotherAddTargetList = "
                         "'[' || c.id || ']'")),
                     qint64(count / 10));
        }
    }

    // A cancel while the jobs are being stored, as a quit sends it, ends the import before its
    // end and rolls all of them back (the time it took is printed). Under the address sanitizer,
    // a fifth of the jobs.
    void cancelRollsBackAtOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("jobs.json"));
        const int count = heapInUseKb() >= 0 ? 20000 : 100000;
        QVERIFY(writeBigFile(path, count, QString(), false) > 0);
        storeFamily(QStringLiteral("Kept"), {});
        auto progress = std::make_shared<JobTransfer::ImportProgress>();
        auto importing = JobTransfer::importFile(path, QDateTime::currentDateTime(), progress);
        std::optional<JobTransfer::ImportResult> result;
        auto watch = [&]() -> QCoro::Task<> { result = co_await std::move(importing); };
        auto watching = watch();
        QTRY_VERIFY_WITH_TIMEOUT(progress->recordsStored.load() > 1000 || result, 120000);
        QVERIFY2(!result, "the import ended before it could be cancelled");
        QElapsedTimer clock;
        clock.start();
        JobTransfer::cancelAllImports();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
        qInfo("ended %lld ms after the cancel, %d of %d stored by then", clock.elapsed(),
              progress->recordsStored.load(), count);
        QVERIFY(result->problem);
        QCOMPARE(int(result->problem->kind), int(JobTransfer::ImportProblem::Kind::cancelled));
        QVERIFY(result->storedIds.isEmpty());
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM job")), qint64(1));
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
        QCOMPARE(result.storedIds.size(), 3);
        const Job parent = awaitTask(Job::get(result.storedIds.at(0)));
        const Job child = awaitTask(Job::get(result.storedIds.at(1)));
        const Job orphan = awaitTask(Job::get(result.storedIds.at(2)));
        QCOMPARE(*JobStore::childIdsOf(awaitTask(Job::get(parent.id.valueOr(0)))),
                 QList<qint64>{child.id.valueOr(0)});
        QVERIFY(!awaitTask(Job::get(orphan.id.valueOr(0))).parentId.hasValue());
        QVERIFY(awaitTask(Job::get(orphan.id.valueOr(0))).created.hasValue());
    }
};

NIMBARA_TEST_MAIN(TestJobTransfer)
#include "test_job_transfer.moc"
