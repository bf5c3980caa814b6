/*
 * Drives the API client against a live rclone server started once for the whole run, and checks
 * both what the calls return and what changes on disk. initTestCase() starts the server and
 * installs the connection that calls use when they are given none; init() empties the logs and
 * both folders before each test. Calls that start a job return its id, which waitForJob() polls
 * until the end, and only then are the folders compared. The server itself is not restarted
 * between tests, so its job ids, transfer history and log carry over.
 */
#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/model/file_item.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"
#include "core/rc/app_context.h"
#include "core/remotes/providers.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace nimbara::test;
using Json = nlohmann::ordered_json;

// The client against a real rclone rcd: request forms, answers and job life cycles.
class TestApi : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    // Set once in initTestCase(). Tests that need other credentials change a copy, since the later
    // tests rely on this one still being valid.
    ConnectionInfo m_connection;

    // A substring search over the messages of the application log. init() clears that log, so a
    // match comes from the running test, though not necessarily from its latest call.
    bool logHas(const QString &text) const {
        for (const AppLogEntry &e : AppLogger::instance()->entries())
            if (e.message.contains(text))
                return true;
        return false;
    }

    // Follows a job with job/status until the server says it finished.
    JobStatus waitForJob(qint64 id) {
        // 200 rounds with 50 ms between them give a job at least 10 seconds, plus the time of the
        // requests. qWait() keeps the event loop turning meanwhile. A status without a finished
        // value counts as still running.
        for (int i = 0; i < 200; ++i) {
            const JobStatus status = QCoro::waitFor(API::getJobStatus(id));
            if (status.finished.value_or(false))
                return status;
            QTest::qWait(50);
        }
        // Giving up raises no failure here: the caller gets a default status, and its own checks
        // on success or finished have to notice.
        return {};
    }

    // Folders are listed too, despite the name, while hidden entries are not. The names are
    // sorted, so an expected list must be written in sorted order. A folder that does not exist
    // gives an empty list.
    QStringList filesIn(const QString &dir) const {
        QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        // The limit is 64 KiB per second for the whole server. The few bytes the other tests copy
        // hardly feel it, but stopCancelsARunningJob() depends on it. If this check fails, Qt Test
        // runs none of the test functions.
        QVERIFY(m_server.start({QStringLiteral("--bwlimit"), QStringLiteral("64k")}));
        m_connection = ConnectionInfo(false, false, QStringLiteral("test"), m_server.url(),
                                      m_server.user(), m_server.password(), true);
        // The source captures a copy of its own, so it does not refer to this object or to later
        // changes of m_connection.
        const ConnectionInfo connection = m_connection;
        API::setConnectionSource([connection] { return std::optional(connection); });
    }

    // The source is held by API, not by this object, so it is taken out explicitly once the last
    // test has run.
    void cleanupTestCase() { API::setConnectionSource({}); }

    // Runs before every test function. Tests read the newest call with state().first() and compare
    // whole folder listings, so leftovers from an earlier test would break them.
    void init() {
        apiCallLogProvider()->clear();
        AppLogger::instance()->clear();
        QDir(m_server.srcDir()).removeRecursively();
        QDir(m_server.dstDir()).removeRecursively();
        // The folders must be there again before a test starts: the running server's src and dst
        // remotes point at them.
        QDir().mkpath(m_server.srcDir());
        QDir().mkpath(m_server.dstDir());
    }

    void versionTestReadsOsAndVersion() {
        const GetVersionResult result =
            QCoro::waitFor(API::getVersion(m_connection, AppContext::instance()));
        // isWorking() asks for more than an answer: the next test gets one and is still not
        // working.
        QVERIFY(result.isWorking());
        QVERIFY(!result.message);
        QCOMPARE(result.os, QStringLiteral("linux"));
        QVERIFY(result.rcloneVersion.startsWith(QStringLiteral("v1.")));
        const auto log = apiCallLogProvider()->state();
        // Exactly one entry: a version question is logged once, with its outcome, not once at the
        // start and again at the end.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().operation, QStringLiteral("getVersion"));
        QCOMPARE(log.first().status, OperationStatus::success);
    }

    void versionTestWithWrongPasswordIsAnsweredButNotWorking() {
        ConnectionInfo wrong = m_connection;
        wrong.password = QStringLiteral("not-the-password");
        const GetVersionResult result =
            QCoro::waitFor(API::getVersion(wrong, AppContext::instance()));
        // success only says that the server answered, here with 401. A refused connection would
        // give false and status 0, so callers must use isWorking() to learn whether the server is
        // usable.
        QVERIFY(result.success);
        QCOMPARE(result.statusCode, 401);
        QVERIFY(!result.isWorking());
        QCOMPARE(result.os, QStringLiteral("N/A"));
        QCOMPARE(apiCallLogProvider()->state().first().message, QStringLiteral("Status Code: 401"));
        // No line of the log may carry the password that was tried.
        for (const AppLogEntry &e : AppLogger::instance()->entries())
            QVERIFY(!e.message.contains(QStringLiteral("not-the-password")));
    }

    void listAndStatDecodeIntoFileItems() {
        RcloneServer::writeFile(m_server.srcDir() + "/docs/a.txt", "hello");
        RcloneServer::writeFile(m_server.srcDir() + "/b.bin", "");
        Json opt = Json::object();
        opt["showOrigIDs"] = true;
        opt["showHash"] = false;
        Json body = Json::object();
        // The bare remote name goes through prepareFs(), while the stat request below spells out
        // "src:" itself. The empty remote that follows means the root of that file system.
        body["fs"] = API::prepareFs(QStringLiteral("src")).toStdString();
        body["remote"] = "";
        body["opt"] = opt;
        const API::Reply reply = QCoro::waitFor(API::post(QStringLiteral("operations/list"), body));
        QCOMPARE(reply.status, 200);
        const Json answer = jsonfields::parse(reply.body);
        QList<FileItemPtr> items;
        for (const Json &entry : answer["list"])
            items << FileItem::fromJson(entry);
        // Only the top level is listed: b.bin and docs, but not docs/a.txt.
        QCOMPARE(items.size(), 2);
        // The order of the server's list is not relied on. Sorting by name puts b.bin at index 0
        // and docs at index 1 for the checks below.
        std::sort(items.begin(), items.end(),
                  [](const FileItemPtr &a, const FileItemPtr &b) { return a->Name < b->Name; });
        QCOMPARE(items[0]->Name, QStringLiteral("b.bin"));
        QCOMPARE(items[0]->Size, 0);
        QVERIFY(!items[0]->IsDir);
        QCOMPARE(items[1]->Name, QStringLiteral("docs"));
        QVERIFY(items[1]->IsDir);
        // A folder has size -1, which keeps it apart from an empty file such as b.bin with its 0.
        QCOMPARE(items[1]->Size, -1);
        QVERIFY(!items[1]->Dirty);

        Json stat = Json::object();
        stat["fs"] = "src:";
        stat["remote"] = "docs/a.txt";
        const API::Reply statReply =
            QCoro::waitFor(API::post(QStringLiteral("operations/stat"), stat));
        QCOMPARE(statReply.status, 200);
        // operations/stat wraps its single entry in "item", where operations/list gives an array
        // in "list"; the same decoder reads both. Size 5 is the length of "hello".
        const FileItemPtr item = FileItem::fromJson(jsonfields::parse(statReply.body)["item"]);
        QCOMPARE(item->Path, QStringLiteral("docs/a.txt"));
        QCOMPARE(item->Size, 5);
    }

    void requestsCarryBasicAuthAndJson() {
        // rclone refuses a body without the JSON content type and a request without credentials;
        // an answer at all proves both. A connection without account sends "Basic " alone.
        ConnectionInfo noAccount = m_connection;
        // Switches the account off in the copy only. The user and password are still in it, so the
        // bare header below shows that the flag decides, not empty fields.
        noAccount.useAccount = false;
        QCOMPARE(API::httpHeader(noAccount).first().second, QByteArray("Basic "));
        const API::Reply refused =
            QCoro::waitFor(API::post(QStringLiteral("core/version"), Json::object(),
                                     API::RequestOptions{noAccount, true, std::nullopt}));
        QCOMPARE(refused.status, 401);
        // No connection is passed, so this call takes the one from the source set in
        // initTestCase() and succeeds where the request above was refused.
        QStringList remotes = QCoro::waitFor(API::fetchRemoteItems());
        remotes.sort();
        QCOMPARE(remotes, QStringList({"dst", "local", "mem", "src"}));
    }

    void configCommands() {
        const Json details = QCoro::waitFor(API::fetchRemoteDetails(QStringLiteral("src")));
        QVERIFY(details["type"] == "alias");
        QVERIFY(details["remoteName"] == "src");
        // 1.60 has no config/paths: a failure value and an error line.
        QCOMPARE(QCoro::waitFor(API::getConfigPath()), QString());
        // The empty path alone does not tell a caller why it is missing; the status is found only
        // in the log.
        QVERIFY(logHas(QStringLiteral("Failed to fetch config path. Status Code: 404")));

        auto *providers = Providers::instance();
        // The spy must exist before init() runs, or the signal would be missed. One load has to
        // announce itself exactly once.
        QSignalSpy changed(providers, &Providers::providersChanged);
        QCoro::waitFor(providers->init());
        QCOMPARE(changed.size(), 1);
        QVERIFY(!providers->isLoading());
        const auto it = std::find_if(providers->providers().cbegin(), providers->providers().cend(),
                                     [](const ProviderItem &p) { return p.name == "alias"; });
        // A failed check leaves the test function, so the iterator is not dereferenced when alias
        // is missing.
        QVERIFY(it != providers->providers().cend());
        QVERIFY(!it->options.isEmpty());
    }

    void fsInfoAboutSizeAndLink() {
        RcloneServer::writeFile(m_server.srcDir() + "/d/x.txt", "12345");
        RcloneServer::writeFile(m_server.srcDir() + "/d/y.txt", "123");
        const auto info = QCoro::waitFor(API::getFsInfo(QStringLiteral("src")));
        QVERIFY(info);
        // hashes and features are optional in the answer, so each is tested for presence before it
        // is searched.
        QVERIFY(info->hashes && info->hashes->contains(QStringLiteral("md5")));
        QVERIFY(info->features && info->features->contains(QStringLiteral("PublicLink")));

        const RemoteAbout about = QCoro::waitFor(API::fetchRemoteAbout(QStringLiteral("src")));
        // A failed request gives -1 here, so a positive value shows that real figures were read.
        QVERIFY(about.free > 0);

        const auto size = QCoro::waitFor(API::getSize(QStringLiteral("src"), QStringLiteral("/d")));
        // Bytes first, then files: "12345" and "123" make 5 + 3 = 8 bytes in 2 files. The leading
        // slash of "/d" does no harm.
        QCOMPARE(size, std::optional(API::SizeResult{8, 2}));
        qint64 counted = 0;
        // The lambda refers to the local counter, so the sink must not stay installed beyond this
        // function. It adds up, because the count may be reported in more than one part.
        API::setFileCountSink([&counted](qint64 n) { counted += n; });
        QCOMPARE(QCoro::waitFor(API::getTotalSize(QStringLiteral("src:d"))),
                 std::optional<qint64>(2));
        API::setFileCountSink({});
        QCOMPARE(counted, 2);

        // The local backend has no public links: the request fails, giving the empty text.
        QCOMPARE(
            QCoro::waitFor(API::getPublicLink(QStringLiteral("src"), QStringLiteral("d/x.txt"))),
            std::optional(QString()));
        // 1.60 has no core/du.
        QVERIFY(!QCoro::waitFor(API::getDiskUsage(QStringLiteral("/"))));
    }

    void mkdirWithoutAsyncAnswersWithoutJobId() {
        const qint64 id = QCoro::waitFor(
            API::createDirectoryJob(QStringLiteral("dst"), QStringLiteral("new/inner"),
                                    JobGroupType::newFolder, AppContext::instance()));
        // 0 means done without a job, a positive number is a job to follow, and -1 is a failure.
        // With 0 there is nothing to wait for, so the folder can be checked at once.
        QCOMPARE(id, 0);
        QVERIFY(QFileInfo(m_server.dstDir() + "/new/inner").isDir());
        const auto entry = apiCallLogProvider()->state().first();
        // The label in the call log comes from the JobGroupType that was passed, here newFolder.
        QCOMPARE(entry.operation, QStringLiteral("New Folder"));
        QCOMPARE(entry.status, OperationStatus::success);

        const qint64 rm = QCoro::waitFor(API::deleteEmptyDirectoryJob(
            QStringLiteral("dst"), QStringLiteral("new/inner"), AppContext::instance()));
        QCOMPARE(rm, 0);
        QVERIFY(!QFileInfo::exists(m_server.dstDir() + "/new/inner"));
    }

    void copyAndMoveSingleFiles() {
        RcloneServer::writeFile(m_server.srcDir() + "/one.txt", "one");
        RcloneServer::writeFile(m_server.srcDir() + "/two.txt", "two");
        const qint64 copy = QCoro::waitFor(API::copyFileJob(
            QStringLiteral("src"), QStringLiteral("/one.txt"), QStringLiteral("dst"),
            QStringLiteral("/copied.txt"), true, JobGroupType::copy, AppContext::instance()));
        // A positive id only shows that the copy was started. The folder is compared after
        // waitForJob(), as the file may not be there before.
        QVERIFY(copy > 0);
        QVERIFY(waitForJob(copy).success.value_or(false));
        QCOMPARE(filesIn(m_server.dstDir()), QStringList({"copied.txt"}));

        // The copy used paths with a leading slash and a bare "dst"; the move uses paths without
        // one and "dst:". Both spellings must reach the same place.
        const qint64 move = QCoro::waitFor(API::moveFileJob(
            QStringLiteral("src"), QStringLiteral("two.txt"), QStringLiteral("dst:"),
            QStringLiteral("moved.txt"), JobGroupType::move, AppContext::instance()));
        QVERIFY(move > 0);
        QVERIFY(waitForJob(move).success.value_or(false));
        QCOMPARE(filesIn(m_server.srcDir()), QStringList({"one.txt"}));
        QCOMPARE(filesIn(m_server.dstDir()), QStringList({"copied.txt", "moved.txt"}));
    }

    void deleteMultipleFilesDeletesExactlyThose() {
        // The first three names are the ones to delete, and each is also a valid filter pattern.
        // Read as patterns, "*" would match everything in the folder, "r[1].pdf" would match
        // r1.pdf, and "{a,b}.txt" would match a.txt and b.txt. The other names are there to reveal
        // such a mistake.
        const QStringList names{"*",     "r[1].pdf", "{a,b}.txt",   "r1.pdf", "a.txt",
                                "b.txt", "x",        "back\\slash", "q?"};
        for (const QString &n : names)
            RcloneServer::writeFile(m_server.srcDir() + "/box/" + n, "data");
        // Files named "*" one level below and one level above the folder catch a rule that is not
        // tied to box itself.
        RcloneServer::writeFile(m_server.srcDir() + "/box/deeper/*", "keep");
        RcloneServer::writeFile(m_server.srcDir() + "/*", "keep");
        const qint64 id = QCoro::waitFor(API::deleteMultipleFilesJob(
            QStringLiteral("src"), QStringLiteral("box"),
            {"box/*", "box/r[1].pdf", "box/{a,b}.txt"}, AppContext::instance()));
        QVERIFY(id > 0);
        QVERIFY(waitForJob(id).success.value_or(false));
        // Nine files less the three deleted leave six, and the folder deeper makes seven entries.
        QCOMPARE(filesIn(m_server.srcDir() + "/box"),
                 QStringList({"a.txt", "b.txt", "back\\slash", "deeper", "q?", "r1.pdf", "x"}));
        QVERIFY(QFileInfo::exists(m_server.srcDir() + "/box/deeper/*"));
        QVERIFY(QFileInfo::exists(m_server.srcDir() + "/*"));
        QVERIFY(m_server.logText().contains(QStringLiteral("MaxDepth:2")));

        // An empty list sends nothing at all.
        const int before = int(m_server.calledCommands().size());
        QCOMPARE(QCoro::waitFor(API::deleteMultipleFilesJob(QStringLiteral("src"),
                                                            QStringLiteral("box"), {}, nullptr)),
                 0);
        QCOMPARE(m_server.calledCommands().size(), before);
    }

    void purgeRemovesAFolder() {
        RcloneServer::writeFile(m_server.srcDir() + "/gone/a/b.txt", "x");
        const qint64 id = QCoro::waitFor(
            API::deleteDirectoryJob(QStringLiteral("src"), QStringLiteral("gone"), nullptr));
        // Unlike the removal of an empty folder, which answers 0, a purge runs as a job and has to
        // be waited for before the disk is checked.
        QVERIFY(id > 0);
        QVERIFY(waitForJob(id).success.value_or(false));
        QVERIFY(!QFileInfo::exists(m_server.srcDir() + "/gone"));
    }

    void syncCopyFollowedToTheEnd() {
        RcloneServer::writeFile(m_server.srcDir() + "/f/1.txt", "1111");
        RcloneServer::writeFile(m_server.srcDir() + "/f/skip.log", "22");
        RcloneServer::writeFile(m_server.srcDir() + "/f/empty.txt", "");
        API::SyncOptions options;
        options.excludeRule = QStringList{"*.log"};
        // The files lie directly in f, so this depth excludes nothing; it is set to be found again
        // in the server's log below.
        options.maxDepth = 3;
        options.transfers = 0; // brought up to what rclone accepts
        const qint64 id =
            QCoro::waitFor(API::syncCopyJob(QStringLiteral("src:f"), QStringLiteral("dst:g"),
                                            JobGroupType::copy, AppContext::instance(), options));
        QVERIFY(id > 0);
        const JobStatus status = waitForJob(id);
        QCOMPARE(status.id, id);
        QVERIFY(status.success.value_or(false));
        QCOMPARE(status.group, std::optional(QStringLiteral("job/%1").arg(id)));
        // skip.log is held back by the exclude rule, while the empty file is copied like any
        // other.
        QCOMPARE(filesIn(m_server.dstDir() + "/g"), QStringList({"1.txt", "empty.txt"}));
        QVERIFY(m_server.logText().contains(QStringLiteral("Transfers:1")));
        QVERIFY(m_server.logText().contains(QStringLiteral("MaxDepth:3")));

        const StatsItem stats = QCoro::waitFor(API::coreStatsJob(id));
        // These figures belong to this job alone: 1.txt with 4 bytes and empty.txt with 0 make two
        // transfers and 4 bytes. The 2 bytes of skip.log do not appear.
        QCOMPARE(stats.transfers, std::optional<qint64>(2));
        QCOMPARE(stats.bytes, std::optional<qint64>(4));
        QCOMPARE(stats.errors, std::optional<qint64>(0));

        const QList<TransferredItem> done = QCoro::waitFor(API::fetchTransferredJob(id));
        QCOMPARE(done.size(), 2);
        for (const TransferredItem &t : done) {
            QCOMPARE(t.group, std::optional(QStringLiteral("job/%1").arg(id)));
            QCOMPARE(t.error, std::optional(QString()));
            // The empty file's 0 bytes become its size, so it never reads as failed.
            QCOMPARE(t.bytes, t.size);
        }
        // -1 asks for the transfers of all jobs instead of one. Earlier tests may have added their
        // own on the same server, so only a lower bound can be checked.
        QVERIFY(QCoro::waitFor(API::fetchTransferredJob(-1)).size() >= 2);
    }

    void syncSyncSendsExcludeListAndDeletesExtras() {
        RcloneServer::writeFile(m_server.srcDir() + "/s/keep.txt", "k");
        RcloneServer::writeFile(m_server.dstDir() + "/s/extra.txt", "e");
        const qint64 id =
            QCoro::waitFor(API::syncSyncJob(QStringLiteral("src:s"), QStringLiteral("dst:s"),
                                            JobGroupType::sync, nullptr, API::SyncOptions{}, true));
        QVERIFY(id > 0);
        QVERIFY(waitForJob(id).success.value_or(false));
        // extra.txt existed only at the destination. Its removal is what sets a sync apart from a
        // copy, which would have left it there.
        QCOMPARE(filesIn(m_server.dstDir() + "/s"), QStringList({"keep.txt"}));
        // The options hold no exclude rule, yet the list is sent, empty. syncCopyJob() without
        // rules sends an empty filter object instead.
        QVERIFY(m_server.logText().contains(QStringLiteral("ExcludeRule:[]")));
    }

    void stopCancelsARunningJob() {
        // The server crawls at its bandwidth limit, so this copy runs until it is stopped.
        QFile big(m_server.srcDir() + "/big.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        // resize() sets the length without writing data. At 64 KiB per second, 8 MiB would take
        // about 128 seconds, far longer than this test needs the copy to last.
        big.resize(8 * 1024 * 1024);
        big.close();
        const qint64 id = QCoro::waitFor(API::copyFileJob(
            QStringLiteral("src"), QStringLiteral("big.bin"), QStringLiteral("dst"),
            QStringLiteral("big.bin"), true, JobGroupType::copy, nullptr));
        QVERIFY(id > 0);
        // Waits until the job's figures name a file under way, so that the stop hits a copy in
        // progress and not one that is still being set up.
        QTRY_VERIFY(QCoro::waitFor(API::coreStatsJob(id)).transferring.has_value());
        QVERIFY(!QCoro::waitFor(API::getJobStatus(id)).finished.value_or(true));

        // True says that the server accepted the stop, not that the job has ended, hence the wait
        // that follows.
        QVERIFY(QCoro::waitFor(API::cancelJob(id)));
        QVERIFY(logHas(QStringLiteral("Job %1 cancelled").arg(id)));
        const JobStatus status = waitForJob(id);
        // The fallbacks are chosen so that a missing value fails the check: finished falls back to
        // false, success to true. A stopped job must be reported as ended and not successful.
        QVERIFY(status.finished.value_or(false));
        QVERIFY(!status.success.value_or(true));

        QVERIFY(!QCoro::waitFor(API::cancelJob(999999)));
        QVERIFY(logHas(QStringLiteral("Failed to cancel job. Status Code: 500")));
    }

    void unknownJobStatusIsAFinishedFailure() {
        const JobStatus status = QCoro::waitFor(API::getJobStatus(424242));
        QCOMPARE(status.id, 424242);
        // A refusal is a definite answer, so the job counts as finished and a loop such as
        // waitForJob() ends. A timeout or an unreadable body leaves finished false instead,
        // because the job may still be running.
        QVERIFY(status.finished.value_or(false));
        QVERIFY(!status.success.value_or(true));
        QCOMPARE(status.error,
                 std::optional(QStringLiteral("Failed to get job status. Status Code: 500")));
        QVERIFY(logHas(QStringLiteral("Failed to get job 424242 status. Status Code: 500")));
    }

    void coreCommandDryRuns() {
        RcloneServer::writeFile(m_server.srcDir() + "/c/new.txt", "n");
        API::CommandRun run;
        run.src = QStringLiteral("src:c");
        run.dst = QStringLiteral("dst:c");
        run.dryRun = true;
        // The command does not share the server's loaded configuration, so it needs the file's
        // path to know the src and dst remotes.
        run.configPath = m_server.configPath();
        const QString output = QCoro::waitFor(
            API::runSyncJobWithCoreCommand(run, JobGroupType::sync, AppContext::instance()));
        // The dry run must name the file it would copy, while the check on the disk below shows
        // that it copied nothing.
        QVERIFY2(output.contains(QStringLiteral("new.txt")), qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("\"level\"")));
        QVERIFY(!QFileInfo::exists(m_server.dstDir() + "/c/new.txt"));
        QCOMPARE(apiCallLogProvider()->state().first().status, OperationStatus::success);

        // No dry-run flag is passed here, yet the destination stays untouched: this call is a dry
        // run by itself.
        const QString copy = QCoro::waitFor(
            API::runCopyJobWithCoreCommand(QStringLiteral("src:c"), QStringLiteral("dst:c"),
                                           AppContext::instance(), {}, m_server.configPath()));
        QVERIFY(copy.contains(QStringLiteral("new.txt")));
        QVERIFY(!QFileInfo::exists(m_server.dstDir() + "/c/new.txt"));

        // The command runs without the server's config file; a local path needs none.
        const QString dedupe = QCoro::waitFor(API::dedupeWithCoreCommand(m_server.srcDir() + "/c"));
        QVERIFY(!dedupe.isEmpty());
    }

    void coreCommandErrorObjectCountsAsFailed() {
        QSignalSpy dialog(AppContext::instance(), &AppContext::networkErrorDialogRequested);
        API::CommandRun run;
        run.src = QStringLiteral("nosuchremote:x");
        run.dst = QStringLiteral("dst:c");
        run.dryRun = true;
        run.configPath = m_server.configPath();
        const QString output = QCoro::waitFor(
            API::runSyncJobWithCoreCommand(run, JobGroupType::sync, AppContext::instance()));
        // The command's error text is not handed to the caller as output; an empty string stands
        // for failure, and the details go to the call log.
        QCOMPARE(output, QString());
        const auto entry = apiCallLogProvider()->state().first();
        QCOMPARE(entry.level, QStringLiteral("ERROR"));
        QCOMPARE(entry.operation, QStringLiteral("Sync"));
        // Only success is ruled out, so the test does not depend on which kind of failure is
        // recorded.
        QVERIFY(entry.status != OperationStatus::success);
        QCOMPARE(dialog.size(), 1);
    }

    void mountsWhereFuseExists() {
        const Json types = QCoro::waitFor(API::fetchMountTypes());
        QVERIFY(types["mountTypes"].is_array());
        const Json options = QCoro::waitFor(API::fetchMountOptions());
        // The answer joins two questions: the vfs options and the mount types, which are added
        // under "mountTypes".
        QVERIFY(options.contains("vfs"));
        QVERIFY(options.contains("mountTypes"));
        QVERIFY(QCoro::waitFor(API::fetchMountList()).isEmpty());

        // The checks above need no FUSE and so run on every machine; only the real mount below is
        // skipped.
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")) ||
            QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            QSKIP("no FUSE here");
        const QString point = m_server.rootDir() + "/mnt";
        // The mount point must exist before anything can be mounted on it.
        QDir().mkpath(point);
        RcloneServer::writeFile(m_server.srcDir() + "/m.txt", "mounted");
        if (!QCoro::waitFor(API::mount(QStringLiteral("src:"), point, QString(), Json::object(),
                                       Json::object(), AppContext::instance())))
            QSKIP("FUSE is present but mounting is not permitted here");
        const QList<MountPoint> mounts = QCoro::waitFor(API::fetchMountList());
        QCOMPARE(mounts.size(), 1);
        QCOMPARE(mounts.first().mountPoint, point);
        // The mounted files may show up a little after the call returns, so this is tried
        // repeatedly.
        QTRY_VERIFY(QFileInfo::exists(point + "/m.txt"));
        QVERIFY(QCoro::waitFor(API::unmount(point, AppContext::instance())));
        // Nothing is mounted any more at this point, and unmounting everything must still succeed.
        // The newest log entry, checked next, is the one of this call.
        QVERIFY(QCoro::waitFor(API::unmountAllActiveMounts(AppContext::instance())));
        QCOMPARE(apiCallLogProvider()->state().first().operation, QStringLiteral("Unmount"));
    }
};

NIMBARA_TEST_MAIN(TestApi)
#include "test_api.moc"
