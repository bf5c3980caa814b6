/*
 * Drives FileOperation against a local rclone server whose "src" and "dst" remotes are two folders
 * on disk, then checks the files, the returned result and what the job monitor holds. A typical
 * test writes files directly, lets entry() list them back as items, awaits the operation for its
 * job ids or refusals, and polls until the effect shows, because jobs go on after the call has
 * returned. The server, the monitor and the connection source are shared by the tests, and jobs of
 * an earlier test may still be ending, so reports are picked out by job id or name. A test that
 * points requests at another server has to point them back before it ends.
 */
#include "core/base/app_log.h"
#include "core/files/file_operation_failures.h"
#include "core/files/file_operations.h"
#include "core/files/folder_listing.h"
#include "core/files/unfinished_transfers.h"
#include "core/files/unicode_twins.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_transfer_notifier.h"
#include "core/jobs/run_leftovers.h"
#include "core/l10n/app_localizations.h"
#include "core/model/file_item.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"
#include "core/rc/app_context.h"
#include "core/settings/settings_controller.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/private_mounts.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace nimbara::test;

// The operations against a real rclone: what lands on disk, which jobs are registered with
// which folders to refresh, and what is refused before anything is sent.
class TestFileOperations : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    // The shared instance, not owned here. FileOperation is given the same pointer, so the tests
    // can read from it which jobs an operation registered and for which folders.
    JobStatusNotifier *m_monitor = nullptr;
    // False when the process could not get mounts of its own; failedCopyRemovesWhatItLeft then
    // skips itself with m_mountError as the reason.
    bool m_privateMounts = false;
    QString m_mountError;

    // Builds a folder item without asking the server, so it need not exist on disk; an empty path
    // stands for the top of the remote.
    static FileItemPtr root(const QString &remote, const QString &path = {}) {
        FileItemPtr item =
            FileItem::make(true, QStringLiteral("inode/directory"), QString(), remote, path, -1);
        // The fourth argument of make() is the item's name, so Remote is set apart. The item is
        // thus named after its remote, which for the local disk gives the name "/".
        item->Remote = remote;
        item->remoteItem = std::make_shared<RemoteItem>(remote, QStringLiteral("alias"));
        return item;
    }

    // The listed entry at path, linked to its folder as the views hold it.
    static FileItemPtr entry(const QString &remote, const QString &path) {
        // For "x/y" the folder is "x" and the name "y". Without a slash the position is -1: the
        // folder becomes the remote's top and mid(0) keeps the whole name.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        FileItemPtr folder = root(remote, slash < 0 ? QString() : path.left(slash));
        const QString name = path.mid(slash + 1);
        // The first entry of that name is returned. Where two entries read the same, as in
        // operationsOnALookAlikeReachOnlyIt, the folder has to be listed and searched by other
        // marks.
        for (const FileItemPtr &item : QCoro::waitFor(fetchChildFileItems(folder, false))) {
            if (item->Name == name) {
                return item;
            }
        }
        // An empty pointer tells the caller that the server does not list the name, which some
        // tests expect and others must check before using the item.
        return {};
    }

    // Without a path the result ends in "/", which the tests rely on when they append names to it.
    QString src(const QString &path = {}) const { return m_server.srcDir() + "/" + path; }
    QString dst(const QString &path = {}) const { return m_server.dstDir() + "/" + path; }

    static QStringList namesIn(const QString &dir) {
        // Hidden entries are included, so that a stray dot file also makes a comparison fail.
        QStringList names =
            QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        // Expected lists must be written in this order, which goes by character code: "1.txt"
        // before "a.txt", and "cafe" with a combining accent before the composed form, since "e"
        // is lower than U+00E9.
        names.sort();
        return names;
    }

    // Tells whether the monitor has given out this folder as one to reload. The text must match
    // exactly, as "dst:x" or, for the top of a remote, "dst:" with nothing after the colon.
    bool published(const QString &folder) const {
        for (const JobStatusItem &item : m_monitor->state()) {
            if (item.path == folder) {
                return true;
            }
        }
        return false;
    }

    // The server's calls without the monitor's polling of earlier jobs.
    QStringList operationCalls() const {
        // Order and repeats are kept, so a test can note the size, act, and look at the calls from
        // that index on. The monitor polls at moments of its own, and its calls would shift such
        // an index.
        QStringList calls = m_server.calledCommands();
        calls.removeAll(QStringLiteral("job/status"));
        calls.removeAll(QStringLiteral("core/stats"));
        calls.removeAll(QStringLiteral("core/transferred"));
        return calls;
    }

    // The calls that change storage. A refused operation sends none; what an earlier test's job
    // still asks while it ends (its listings, its statistics) is not this test's to count.
    QStringList writeCalls() const {
        // An "operations/" command missing from this list counts as a write, and so does whatever
        // starts with "sync/". A new reading command used by the program has to be added here, or
        // the refusal tests will see a change of storage.
        static const QStringList reads = {
            QStringLiteral("operations/list"),  QStringLiteral("operations/stat"),
            QStringLiteral("operations/about"), QStringLiteral("operations/fsinfo"),
            QStringLiteral("operations/size"),  QStringLiteral("operations/hashsum"),
            QStringLiteral("operations/check")};
        QStringList calls;
        for (const QString &command : m_server.calledCommands())
            if (command.startsWith(QLatin1String("sync/")) ||
                (command.startsWith(QLatin1String("operations/")) && !reads.contains(command)))
                calls.append(command);
        return calls;
    }

    // Whether the monitor completed the job and ended its loop: its figures are final.
    static bool completed(const QSignalSpy &ended, qint64 jobId) {
        // The signal's first argument is the job id, its second whether the job was completed;
        // both must fit. The spy has to exist before the operation is started, or a quick job's
        // end goes by unseen.
        return std::any_of(ended.cbegin(), ended.cend(), [jobId](const QList<QVariant> &args) {
            return args.at(0).toLongLong() == jobId && args.at(1).toBool();
        });
    }

    // The record of a copy of `name` from `src` into dst's `folder`.
    static UnfinishedTransfer copyRecord(qint64 jobId, qint64 registeredAt, const QString &name,
                                         const QString &folder, const QString &src) {
        // For the name "x.bin" and the folder "u" the target is "dst:u" and dstPath "u/x.bin";
        // with an empty folder they are "dst:" and "x.bin". A job id of 0 stands for a start that
        // was not answered. Callers add what only a folder or a sized file needs.
        UnfinishedTransfer record;
        record.pid = QCoreApplication::applicationPid();
        record.jobId = jobId;
        record.registeredAt = registeredAt;
        record.kind = JobGroupType::copy;
        record.names = {name};
        record.target = QStringLiteral("dst:") + folder;
        record.paths = {record.target};
        record.dst = record.target;
        record.src = src;
        record.dstRemote = QStringLiteral("dst");
        record.dstPath = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        return record;
    }

    // The record written as another program's, under that file name: this one's own records are
    // never settled. Its file; empty when it could not be written.
    static QString leftByAnotherProgram(const UnfinishedTransfer &record, const QString &name) {
        // Letting the program write the record first gives the text its real format and puts it in
        // the folder where the next start looks. The same text is then stored there under the
        // other name.
        const QString written = UnfinishedTransfers::write(record);
        QFile ours(written);
        if (written.isEmpty() || !ours.open(QIODevice::ReadOnly))
            return {};
        const QByteArray text = ours.readAll();
        ours.close();
        // The first file goes, so that the folder holds this record once.
        UnfinishedTransfers::remove(written);
        const QString left = QFileInfo(written).dir().filePath(name);
        RcloneServer::writeFile(left, text);
        return left;
    }

    static TransferJob rowOf(qint64 jobId) {
        // A job without a group yields a default row instead of a crash, so callers can poll the
        // row until its label is filled in.
        const JobGroupInfoPtr group =
            JobGroupManager::instance()->getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId));
        return group ? JobTransferNotifier::groupRow(group) : TransferJob();
    }

private Q_SLOTS:
    void initTestCase() {
        // Before rclone starts, so that it sees the small disks made here.
        m_privateMounts = enterPrivateMountNamespace(&m_mountError);
        QVERIFY(m_server.start());
        // From here on the program's own requests reach this server, which the listings made by
        // entry() also need.
        m_server.useForRequests(QStringLiteral("test"));
        m_monitor = JobStatusNotifier::instance();
        // Operations register their jobs with the monitor given here; without this step the tests
        // would look for job ids in one that was told nothing.
        FileOperation::setJobMonitor(m_monitor);
    }

    // An empty source takes the program's requests off the server before the test object that owns
    // it is destroyed.
    void cleanupTestCase() { API::setConnectionSource({}); }

    // Runs before each test and again before each row of a table, so every row starts with two
    // empty folders and cannot lean on files of the row before.
    void init() {
        AppLogger::instance()->clear();
        apiCallLogProvider()->clear();
        QDir(src()).removeRecursively();
        QDir(dst()).removeRecursively();
        QDir().mkpath(src());
        QDir().mkpath(dst());
        // These settings belong to the whole process, and uploadsAndHonoursTheShowSetting turns
        // the first one off; setting both here keeps that from reaching later tests.
        SettingsController::instance()->updateShowUploadJobs(true);
        SettingsController::instance()->updateShowDownloadJobs(true);
    }

    // Most names here mean something to rclone's filter patterns or its "remote:path" form. They
    // must be taken as plain names, for files and for folders.
    void copiesFilesAndFolders_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<QString>("targetPath");
        QTest::newRow("file into a subfolder") << "a.txt" << false << "x/y";
        QTest::newRow("folder into the root") << "docs" << true << "";
        QTest::newRow("star") << "*" << false << "x";
        // Read as a pattern, "[1].txt" matches "1.txt" and not itself, so a mistake would bring
        // the sibling file over in place of the chosen one.
        QTest::newRow("brackets") << "[1].txt" << false << "";
        // rclone ends a remote's name at the first colon, so this name must not be read as the
        // path "b c.txt" on a remote "a".
        QTest::newRow("colon and spaces") << "a:b c.txt" << false << "x";
        QTest::newRow("folder with glob characters") << "{a} [b]" << true << "x";
    }

    void copiesFilesAndFolders() {
        QFETCH(QString, name);
        QFETCH(bool, isDir);
        QFETCH(QString, targetPath);
        // For a folder row such as "docs" the file written is "docs/inner/f.txt", so that the copy
        // has to go more than one level deep; for a file row it is the name itself.
        const QString payload = isDir ? name + "/inner/f.txt" : name;
        RcloneServer::writeFile(src("in/" + payload), "data");
        RcloneServer::writeFile(src("in/1.txt"), "sibling"); // what a glob would also match
        QDir().mkpath(dst(targetPath));

        const FileItemPtr item = entry("src", "in/" + name);
        QVERIFY(item);
        // The target folder was made on disk just before, because entry() can only return what the
        // server lists.
        const FileItemPtr target = targetPath.isEmpty() ? root("dst") : entry("dst", targetPath);
        QVERIFY(target);
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::copyFileItems(AppContext::instance(), {item}, target));
        QVERIFY(!result.anyRefused());
        QVERIFY(result.jobId > 0);
        QVERIFY(m_monitor->isRegistered(result.jobId));
        // One path is registered, the target folder's: a copy changes nothing on the source side,
        // so nothing there needs a reload.
        QCOMPARE(m_monitor->pathsOf(result.jobId), QStringList{"dst:" + targetPath});

        const QString copied = dst(targetPath.isEmpty() ? payload : targetPath + "/" + payload);
        // The awaited call returns once the job has been started, not when it has ended, so the
        // file has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copied), 10000);
        QVERIFY(QFile::exists(src("in/" + payload)));
        QTRY_VERIFY_WITH_TIMEOUT(published("dst:" + targetPath), 10000);
        const QString targetDir = targetPath.isEmpty() ? dst() : dst(targetPath);
        // Looked at after the folder was published, so that a sibling copied late in the job would
        // be seen too.
        QCOMPARE(namesIn(targetDir).contains("1.txt"), false);
    }

    void copyRegistersItsSourceText() {
        RcloneServer::writeFile(src("d/one.txt"), "1");
        RcloneServer::writeFile(src("d/two.txt"), "2");
        const FileOperationResult two = QCoro::waitFor(FileOperation::copyFileItems(
            nullptr, {entry("src", "d/one.txt"), entry("src", "d/two.txt")}, root("dst")));
        // Two files make two jobs here, and jobId repeats the last of them. Code that needs to
        // follow the whole copy has to use jobIds.
        QCOMPARE(two.jobIds.size(), 2);
        QCOMPARE(two.jobId, two.jobIds.last());
        for (qint64 id : two.jobIds) {
            QVERIFY(id > 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("one.txt")) && QFile::exists(dst("two.txt")),
                                 10000);
    }

    // A local root's entries use plain paths as the fs of a sync job.
    void copiesFromTheLocalRoot() {
        RcloneServer::writeFile(src("local/f.txt"), "x");
        // Paths on the local root carry no leading slash: mid(1) turns "/tmp/s/local" into
        // "tmp/s/local".
        const FileItemPtr item = entry("/", src("local").mid(1));
        QVERIFY(item);
        // fsStringOf puts the slash back and returns the plain path, without the "remote:" form
        // other remotes get.
        QCOMPARE(FileOperation::fsStringOf("/", item->Path), src("local"));
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::copyFileItems(nullptr, {item}, root("dst")));
        QVERIFY(result.jobId > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("local/f.txt")), 10000);
    }

    // The reason passes through the table as an int, and the test compares it as one.
    void refusesFolderIntoItself_data() {
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<bool>("move");
        QTest::addColumn<int>("reason");
        QTest::newRow("copy into itself") << "a" << false << int(FileOperationRefusal::intoItself);
        QTest::newRow("copy into its subfolder")
            << "a/b/c" << false << int(FileOperationRefusal::intoItself);
        QTest::newRow("move into its subfolder")
            << "a/b" << true << int(FileOperationRefusal::intoItself);
        // An empty target path is the top of src, where "a" already lies. This has a reason of its
        // own, apart from intoItself.
        QTest::newRow("move where it is") << "" << true << int(FileOperationRefusal::alreadyThere);
    }

    void refusesFolderIntoItself() {
        QFETCH(QString, targetPath);
        QFETCH(bool, move);
        QFETCH(int, reason);
        RcloneServer::writeFile(src("a/b/c/f.txt"), "x");
        const FileItemPtr item = entry("src", "a");
        const FileItemPtr target = targetPath.isEmpty() ? root("src") : entry("src", targetPath);
        // Counted after the listings that entry() makes; the later comparison holds because
        // writeCalls() leaves reading calls out in any case.
        const int before = writeCalls().size();
        const FileOperationResult result =
            QCoro::waitFor(move ? FileOperation::moveFileItems(nullptr, {item}, target)
                                : FileOperation::copyFileItems(nullptr, {item}, target));
        // A refused operation has no job, which is told by -1; the reason is found in the refused
        // list.
        QCOMPARE(result.jobId, -1);
        QCOMPARE(result.refused.size(), 1);
        QCOMPARE(int(result.refused.first().reason), reason);
        // A move to the place where the entry already is may stay silent; the other reasons must
        // come with a text for the user.
        QVERIFY(!result.refusalText().isEmpty() ||
                reason == int(FileOperationRefusal::alreadyThere));
        // A request sent by mistake would need a moment to reach the server. Without the wait the
        // count could be compared before it arrives.
        QTest::qWait(200);
        QCOMPARE(writeCalls().size(), before);
        // A copy into its own subfolder would have put a new "a" next to f.txt here.
        QCOMPARE(namesIn(src("a/b/c")), QStringList{"f.txt"});
    }

    void movesAndRefreshesBothSides() {
        RcloneServer::writeFile(src("m/folder/deep/f.txt"), "f");
        RcloneServer::writeFile(src("m/[x]*.txt"), "g");
        RcloneServer::writeFile(src("m/keep.txt"), "k");
        QDir().mkpath(dst("t"));
        const FileOperationResult result = QCoro::waitFor(FileOperation::moveFileItems(
            nullptr, {entry("src", "m/folder"), entry("src", "m/[x]*.txt")}, entry("dst", "t")));
        // The folder and the file are moved by separate jobs, so the result holds two ids.
        QCOMPARE(result.jobIds.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(dst("t/folder/deep/f.txt")) && QFile::exists(dst("t/[x]*.txt")), 10000);
        // The emptied source folder is removed once the monitor saw the move end.
        QTRY_COMPARE_WITH_TIMEOUT(namesIn(src("m")), QStringList{"keep.txt"}, 15000);
        // A move changes two folders, so both the target and the source folder must be published,
        // or a view of one of them would go on showing old entries.
        QTRY_VERIFY_WITH_TIMEOUT(published("dst:t") && published("src:m"), 10000);
    }

    void deletesExactlyTheChosenEntries() {
        for (const char *name : {"*", "[1].txt", "1.txt", "a.txt", "a:b c.txt", "x"}) {
            RcloneServer::writeFile(src(QStringLiteral("del/") + name), "x");
        }
        // An rclone filter rule without a leading slash matches at any depth, so a delete by such
        // a rule would take this file along with del/[1].txt.
        RcloneServer::writeFile(src("del/sub/[1].txt"), "deeper, same name");
        RcloneServer::writeFile(src("del/gone/f.txt"), "x");
        // Differs from the chosen folder "gone" by one character, so a delete by the beginning of
        // the name would take it too.
        RcloneServer::writeFile(src("del/gone*/f.txt"), "x");

        const FileOperationResult result = QCoro::waitFor(FileOperation::deleteFileItems(
            AppContext::instance(), {entry("src", "del/*"), entry("src", "del/[1].txt"),
                                     entry("src", "del/a:b c.txt"), entry("src", "del/gone")}));
        QVERIFY(!result.anyRefused());
        // The three files share one job and the folder has its own, unlike a copy, where two files
        // get two jobs.
        QCOMPARE(result.jobIds.size(), 2);
        QCOMPARE(result.jobId, result.jobIds.last()); // the file deletion's
        // Both jobs name the folder: each reloads it at its own end.
        QCOMPARE(m_monitor->pathsOf(result.jobIds.first()), QStringList{"src:del"});
        QCOMPARE(m_monitor->pathsOf(result.jobId), QStringList{"src:del"});
        // What stays shows each wrong reading: "*" as a pattern would have emptied the folder, and
        // "[1].txt" as a pattern would have taken "1.txt".
        QTRY_COMPARE_WITH_TIMEOUT(namesIn(src("del")),
                                  (QStringList{"1.txt", "a.txt", "gone*", "sub", "x"}), 10000);
        QCOMPARE(namesIn(src("del/sub")), QStringList{"[1].txt"});
        QTRY_VERIFY_WITH_TIMEOUT(published("src:del"), 10000);
    }

    // Names a shell, a glob or a line-based protocol would take for something else: each is
    // deleted alone, its look-alikes stay.
    void deletesAHostileNameExactly_data() {
        // The others are files made beside the chosen one; they are what a wrong reading of the
        // name could hit, and they must be exactly what remains.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("others");
        // As rclone lists it (control characters shown as their symbols); empty: the name.
        QTest::addColumn<QString>("listed");
        QTest::newRow("-rf") << "-rf" << QStringList{"rf", "x"} << QString();
        QTest::newRow("--help") << "--help" << QStringList{"help", "-"} << QString();
        // As a pattern "?" matches any single character, so both "a" and "b" would go with it.
        QTest::newRow("?") << "?" << QStringList{"a", "b"} << QString();
        // On disk the name holds a real line break, but the listing shows U+240A in its place. The
        // item is found by the listed form and the delete must still reach the real name.
        QTest::newRow("newline") << "new\nline" << QStringList{"new", "line"}
                                 << QStringLiteral("new\u240Aline");
        // 251 letters and ".txt" make 255 bytes, the longest name common Linux file systems take.
        // The other file is one letter shorter, so a name cut by one letter would not go
        // unnoticed.
        QTest::newRow("255 bytes")
            << QString(251, QLatin1Char('n')) + ".txt"
            << QStringList{QString(250, QLatin1Char('n')) + ".txt"} << QString();
        // Trimming the name would turn " lead" into "lead" and delete the wrong file; the next row
        // does the same at the end of the name.
        QTest::newRow("leading space") << " lead" << QStringList{"lead"} << QString();
        QTest::newRow("trailing space") << "trail " << QStringList{"trail"} << QString();
        // The C++ escape stands for one backslash, which is part of the name and neither escapes
        // the "s" nor parts two folders.
        QTest::newRow("backslash") << "back\\slash" << QStringList{"back", "slash"} << QString();
    }

    void deletesAHostileNameExactly() {
        QFETCH(QString, name);
        QFETCH(QStringList, others);
        QFETCH(QString, listed);
        for (const QString &file : others + QStringList{name})
            RcloneServer::writeFile(src(QStringLiteral("hostile/") + file), "x");
        const FileItemPtr chosen =
            entry("src", QStringLiteral("hostile/") + (listed.isEmpty() ? name : listed));
        QVERIFY(chosen);
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::deleteFileItems(AppContext::instance(), {chosen}));
        QVERIFY(!result.anyRefused());
        QVERIFY(result.jobId > 0);
        // The expected list must be in the order namesIn() gives; the chosen name is not in it, so
        // equality proves both that it went and that the rest stayed.
        others.sort();
        QTRY_COMPARE_WITH_TIMEOUT(namesIn(src("hostile")), others, 10000);
    }

    void namesThatAreNotUtf8AreRefused_data() {
        // The names are kept as bytes: 0xff and 0xfe cannot occur in UTF-8, while ef bf bd is the
        // valid UTF-8 form of U+FFFD.
        QTest::addColumn<QList<QByteArray>>("onDisk");
        QTest::addColumn<bool>("deleted");
        // Two names that are not UTF-8 read the same once rclone has replaced their bad bytes.
        QTest::newRow("not UTF-8") << QList<QByteArray>{"bad\xff.txt", "bad\xfe.txt"} << false;
        // A real U+FFFD is a name like any other.
        QTest::newRow("real U+FFFD") << QList<QByteArray>{"bad\xef\xbf\xbd.txt"} << true;
    }

    // A delete, copy or rename of a name that is not UTF-8 is refused with its reason and sends
    // nothing; a name that holds a real U+FFFD is deleted.
    void namesThatAreNotUtf8AreRefused() {
        QFETCH(QList<QByteArray>, onDisk);
        QFETCH(bool, deleted);
        QDir().mkpath(src("bytes"));
        // Joins bytes to bytes, so the raw name reaches the system calls below unchanged.
        const auto pathOf = [&](const QByteArray &raw) {
            return QFile::encodeName(src("bytes")) + '/' + raw;
        };
        for (const QByteArray &raw : onDisk) {
            // Made from the raw bytes: a QString would turn them into valid text first.
            const int fd = ::open(pathOf(raw).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        // One text finds the entry in both rows, since a replaced byte and a real U+FFFD look
        // alike in a listing. Only nameNotUtf8 tells them apart, which the check below pins down.
        const FileItemPtr chosen = entry("src", QStringLiteral("bytes/bad\uFFFD.txt"));
        QVERIFY(chosen);
        QCOMPARE(chosen->nameNotUtf8, !deleted);
        // Taken after the listing above and compared with reads included: a refusal has to come
        // from the item alone, without asking the server anything.
        const int before = operationCalls().size();
        // Copy and rename are tried only for the refused names. On the valid name they would
        // really run and take away or double what the delete is to act on.
        if (!deleted) {
            const FileOperationResult copy = QCoro::waitFor(
                FileOperation::copyFileItems(AppContext::instance(), {chosen}, root("dst", {})));
            const FileOperationResult rename = QCoro::waitFor(
                FileOperation::renameFileItem(AppContext::instance(), chosen, "renamed.txt"));
            for (const FileOperationResult &result : {copy, rename}) {
                QCOMPARE(result.refused.size(), 1);
                QCOMPARE(result.refused.first().reason, FileOperationRefusal::nameNotUtf8);
            }
        }
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::deleteFileItems(AppContext::instance(), {chosen}));
        if (deleted) {
            QVERIFY(!result.anyRefused());
            QVERIFY(result.jobId > 0);
            // Asks the system by the raw bytes, the same way the file was made.
            QTRY_VERIFY_WITH_TIMEOUT(::access(pathOf(onDisk.first()).constData(), F_OK) != 0,
                                     10000);
            return;
        }
        QCOMPARE(result.refused.size(), 1);
        QCOMPARE(result.refused.first().reason, FileOperationRefusal::nameNotUtf8);
        QVERIFY2(result.refusalText().contains("UTF-8"), qPrintable(result.refusalText()));
        QCOMPARE(result.jobId, -1);
        // Equal counts cover all three refused operations, as the first count was taken before the
        // copy.
        QCOMPARE(operationCalls().size(), before);
        for (const QByteArray &raw : onDisk) {
            QVERIFY(::access(pathOf(raw).constData(), F_OK) == 0);
            // QDir cannot remove what it cannot name: gone before the next test.
            ::unlink(pathOf(raw).constData());
        }
    }

    void operationsOnALookAlikeReachOnlyIt_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("delete") << "delete";
        QTest::newRow("copy") << "copy";
        QTest::newRow("rename") << "rename";
    }

    // A valid name with U+FFFD beside a name that is not UTF-8 but is listed the same: an
    // operation on the valid one reaches it alone, and the other keeps its bytes and content.
    void operationsOnALookAlikeReachOnlyIt() {
        QFETCH(QString, operation);
        QDir().mkpath(src("look"));
        const QByteArray folder = QFile::encodeName(src("look")) + '/';
        const QByteArray notUtf8 = folder + "bad\xffname.txt";
        const QByteArray valid = folder + "bad\xef\xbf\xbdname.txt";
        // Writes through system calls, because one of the two paths cannot be expressed as a
        // QString without changing its bytes.
        const auto write = [](const QByteArray &path, const QByteArray &content) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())),
                     ssize_t(content.size()));
            ::close(fd);
        };
        write(notUtf8, "not utf-8");
        write(valid, "valid");
        // Runs on each way out of the test, also after a failed check. The folder cleaning in
        // init() cannot remove this name.
        const auto cleanup = qScopeGuard([&] { ::unlink(notUtf8.constData()); });
        // The folder is listed as a whole instead of using entry(), which would return whichever
        // of the two equal names comes first.
        const FileItemPtr look = root("src", QStringLiteral("look"));
        const QList<FileItemPtr> listed = QCoro::waitFor(fetchChildFileItems(look, false));
        QCOMPARE(listed.size(), 2);
        FileItemPtr chosen;
        for (const FileItemPtr &item : listed) {
            QCOMPARE(item->Name, QStringLiteral("bad\uFFFDname.txt"));
            // Both entries carry the mark that they have a twin that is not UTF-8, the valid one
            // too. The choice therefore rests on nameNotUtf8, which is false for just one of them.
            QCOMPARE(item->nameTwin, FileItem::NameTwin::notUtf8);
            if (!item->nameNotUtf8)
                chosen = item;
        }
        QVERIFY(chosen);
        FileOperationResult result;
        if (operation == "delete")
            result =
                QCoro::waitFor(FileOperation::deleteFileItems(AppContext::instance(), {chosen}));
        else if (operation == "copy")
            result = QCoro::waitFor(
                FileOperation::copyFileItems(AppContext::instance(), {chosen}, root("dst", {})));
        else
            result = QCoro::waitFor(
                FileOperation::renameFileItem(AppContext::instance(), chosen, "renamed.txt"));
        // The valid entry must not be refused merely because it has such a twin.
        QVERIFY2(!result.anyRefused(), qPrintable(result.refusalText()));
        QVERIFY(result.jobId > 0);
        if (operation == "copy") {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst(QStringLiteral("bad\uFFFDname.txt"))),
                                     10000);
            // The file may exist before its content has arrived, so the content is polled as well;
            // an unreadable file counts as empty. The content also proves which of the two files
            // was copied.
            const auto copied = [&] {
                QFile file(dst(QStringLiteral("bad\uFFFDname.txt")));
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            QTRY_COMPARE_WITH_TIMEOUT(copied(), QByteArray("valid"), 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(::access(valid.constData(), F_OK) != 0, 10000);
            // The old name is gone after a delete and after a rename alike; the content under the
            // new name shows that the rename moved the valid file.
            if (operation == "rename") {
                QFile renamed(src(QStringLiteral("look/renamed.txt")));
                QVERIFY(renamed.open(QIODevice::ReadOnly));
                QCOMPARE(renamed.readAll(), QByteArray("valid"));
            }
        }
        // The other entry keeps its name and its content.
        QVERIFY(::access(notUtf8.constData(), F_OK) == 0);
        const int fd = ::open(notUtf8.constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        char content[32] = {};
        const ssize_t read = ::read(fd, content, sizeof content);
        ::close(fd);
        // Only the bytes really read are compared, nine here, not the whole buffer of 32.
        QCOMPARE(QByteArray(content, int(read)), QByteArray("not utf-8"));
    }

    // Two entries that carry the very same name (a remote that allows it): no request can tell
    // them apart, so every operation on either is refused before anything is sent.
    void anEntryListedTwiceIsRefused() {
        RcloneServer::writeFile(src("twice/same.txt"), "x");
        const FileItemPtr chosen = entry("src", QStringLiteral("twice/same.txt"));
        QVERIFY(chosen);
        // Set by hand, since a local folder cannot hold two entries of one name. The refusal thus
        // has to follow from the mark on the item.
        chosen->nameTwin = FileItem::NameTwin::listedTwice;
        const QStringList before = writeCalls();
        // The calls are awaited one after another on the same item. As each is to be refused, none
        // changes the file the next one starts from.
        const QList<FileOperationResult> results = {
            QCoro::waitFor(FileOperation::deleteFileItems(AppContext::instance(), {chosen})),
            QCoro::waitFor(
                FileOperation::copyFileItems(AppContext::instance(), {chosen}, root("dst", {}))),
            QCoro::waitFor(
                FileOperation::moveFileItems(AppContext::instance(), {chosen}, root("dst", {}))),
            QCoro::waitFor(
                FileOperation::renameFileItem(AppContext::instance(), chosen, "other.txt")),
            QCoro::waitFor(
                FileOperation::downloadFilesLocalRclone(AppContext::instance(), {chosen}, dst()))};
        for (const FileOperationResult &result : results) {
            QCOMPARE(result.refused.size(), 1);
            QCOMPARE(result.refused.first().reason, FileOperationRefusal::nameListedTwice);
            QVERIFY2(result.refusalText().contains("same.txt"), qPrintable(result.refusalText()));
        }
        // The lists are compared whole, not just their length, so a failing run shows which
        // writing command was sent.
        QCOMPARE(writeCalls(), before);
        QVERIFY(QFile::exists(src("twice/same.txt")));
    }

    // A delete that refuses one of its entries deletes none, and says which others it kept.
    void aRefusedDeleteNamesWhatItKept() {
        QDir().mkpath(src("mixed"));
        // The byte 0xff makes this name invalid as UTF-8; the listing shows it with U+FFFD, which
        // is the name asked for below.
        const QByteArray notUtf8 = QFile::encodeName(src("mixed")) + "/bad\xffname.txt";
        const int fd = ::open(notUtf8.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto cleanup = qScopeGuard([&] { ::unlink(notUtf8.constData()); });
        RcloneServer::writeFile(src("mixed/#hash.txt"), "x");
        const FileItemPtr bad = entry("src", QStringLiteral("mixed/bad\uFFFDname.txt"));
        const FileItemPtr hash = entry("src", QStringLiteral("mixed/#hash.txt"));
        QVERIFY(bad && hash);
        const QStringList before = writeCalls();
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::deleteFileItems(AppContext::instance(), {bad, hash}));
        // The bad entry is refused and the good one goes to keptToo, so the caller can tell the
        // cause from what merely stayed because of it.
        QCOMPARE(result.refused.size(), 1);
        QCOMPARE(result.keptToo.size(), 1);
        QCOMPARE(result.keptToo.first(), hash);
        // The text has one line for the reason and one for the entries that were kept along with
        // it.
        const QStringList lines = result.refusalText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains("UTF-8"), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains("#hash.txt"), qPrintable(lines.at(1)));
        QCOMPARE(writeCalls(), before);
        QVERIFY(QFile::exists(src("mixed/#hash.txt")));
    }

    void anEmptyFolderArrives_data() {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }

    // A copied or moved folder that holds nothing is on the destination afterwards (rclone makes
    // none for an empty source), a moved one leaves its source only then, and the job counts the
    // folder it brought over, so that its row does not read as "no changes".
    void anEmptyFolderArrives() {
        QFETCH(bool, move);
        QVERIFY(QDir().mkpath(src("hollow")));
        const FileItemPtr hollow = entry("src", QStringLiteral("hollow"));
        QVERIFY(hollow);
        const FileOperationResult result = QCoro::waitFor(
            move ? FileOperation::moveFileItems(AppContext::instance(), {hollow}, root("dst", {}))
                 : FileOperation::copyFileItems(AppContext::instance(), {hollow}, root("dst", {})));
        QVERIFY2(!result.anyRefused(), qPrintable(result.refusalText()));
        QVERIFY(result.jobId > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dst("hollow")).isDir(), 15000);
        // The folder must arrive empty, with no helper file left in it that could have been used
        // to create it.
        QCOMPARE(namesIn(dst("hollow")), QStringList());
        if (move)
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(src("hollow")), 15000);
        else
            QVERIFY(QFileInfo(src("hollow")).isDir());
        // The group is looked up by the text form of the job id, and its figures are read through
        // the shared pointer, so the check below sees them change.
        const JobGroupInfoPtr group = JobGroupManager::instance()->getJobGroupInfoNoWait(
            JobGroupInfo::groupIdString(result.jobId));
        QVERIFY(group);
        // One transfer for a folder without files: the made folder itself is what is counted.
        QTRY_VERIFY_WITH_TIMEOUT(group->transfers == 1, 15000);
        QCOMPARE(group->errors, qint64(0));
    }

    void aMovedFolderCountsWhatItCarried_data() {
        QTest::addColumn<bool>("targetHoldsIt");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("moved in one step") << false << false;
        QTest::newRow("into a folder of its name") << true << false;
        // The earlier f1.bin is moved aside while the move runs: gone once it has ended, and
        // not counted as a file the move carried.
        QTest::newRow("over a file of the folder") << true << true;
    }

    // rclone counts nothing for a folder it moves by one rename on the server, and a file it
    // moves by a rename as a rename, not a transfer: the row says what the folder carried.
    void aMovedFolderCountsWhatItCarried() {
        QFETCH(bool, targetHoldsIt);
        QFETCH(bool, replaces);
        // The two files hold 1,500,000 and 1,000,000 bytes, which gives the 2,500,000 expected in
        // the row. The second lies a level deeper, so the count has to cover subfolders.
        RcloneServer::writeFile(src("mv/fold/f1.bin"), QByteArray(1500000, 'a'));
        RcloneServer::writeFile(src("mv/fold/sub/f2.bin"), QByteArray(1000000, 'b'));
        if (targetHoldsIt)
            QVERIFY(QDir().mkpath(dst("fold")));
        if (replaces)
            RcloneServer::writeFile(dst("fold/f1.bin"), "the earlier version");
        // Made before the move starts, so that the end of a very quick job is recorded as well.
        QSignalSpy ended(m_monitor, &JobStatusNotifier::jobEnded);
        const FileOperationResult result = QCoro::waitFor(FileOperation::moveFileItems(
            AppContext::instance(), {entry("src", "mv/fold")}, root("dst", {})));
        QVERIFY2(!result.anyRefused(), qPrintable(result.refusalText()));
        // The row is read only after this: figures taken while the job still runs could be short
        // of the final ones.
        QTRY_VERIFY_WITH_TIMEOUT(completed(ended, result.jobId), 20000);
        QCOMPARE(QFileInfo(dst("fold/sub/f2.bin")).size(), qint64(1000000));
        QCOMPARE(QFileInfo(dst("fold/f1.bin")).size(), qint64(1500000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(src("mv/fold")), 15000);
        // The exact list shows that no second version of f1.bin is left beside the moved one.
        QCOMPARE(namesIn(dst("fold")), (QStringList{"f1.bin", "sub"}));
        const TransferJob row = rowOf(result.jobId);
        // Files done and files in all: f1.bin and sub/f2.bin, the same in each row of the table
        // however rclone carried them.
        QCOMPARE(row.getFiles(), QStringLiteral("2/2"));
        QCOMPARE(row.bytes, qint64(2500000));
        QCOMPARE(row.totalBytes, qint64(2500000));
        QCOMPARE(row.getStatusInfo().label, QStringLiteral("Success"));
    }

    void lookAlikeNamesAreFound_data() {
        QTest::addColumn<QStringList>("files"); // below the walked folder; "/" ends a folder
        QTest::addColumn<QStringList>("passedOver");
        // The same letter in two forms: one character, and an "e" followed by a combining accent.
        // They look equal and become equal once composed, but are different names on disk.
        const QString e = QStringLiteral("\u00e9");
        const QString e2 = QStringLiteral("e\u0301");
        // Where a row expects a finding, it names the spelling that is already composed; for a
        // folder it ends in "/".
        QTest::newRow("folders") << QStringList{"caf" + e + "/a.txt", "caf" + e2 + "/b.txt"}
                                 << QStringList{"caf" + e + "/"};
        QTest::newRow("files deeper") << QStringList{"x/n" + e + ".txt", "x/n" + e2 + ".txt"}
                                      << QStringList{"x/n" + e + ".txt"};
        // A sign whose composed form is a plain letter.
        QTest::newRow("kelvin sign")
            << QStringList{"K.txt", QStringLiteral("\u212a.txt")} << QStringList{"K.txt"};
        // Equal names of different kinds are not reported: one is a file, the other a folder.
        QTest::newRow("a file beside a folder")
            << QStringList{"n" + e, "n" + e2 + "/f.txt"} << QStringList();
        // Names are compared within one folder only, so equal forms under "a" and "b" do not meet.
        QTest::newRow("same name in two folders")
            << QStringList{"a/n" + e + ".txt", "b/n" + e2 + ".txt"} << QStringList();
        // Inside a folder that is passed over, nothing of it is sent anyway.
        QTest::newRow("pairs inside a pair")
            << QStringList{"caf" + e + "/n" + e + ".txt", "caf" + e + "/n" + e2 + ".txt",
                           "caf" + e2 + "/f.txt"}
            << QStringList{"caf" + e + "/"};
        // Unicode form is what counts, not case: "a.txt" and "A.txt" are two separate names.
        QTest::newRow("plain names") << QStringList{"a.txt", "A.txt", "b/c.txt"} << QStringList();
    }

    void lookAlikeNamesAreFound() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, passedOver);
        for (const QString &file : files) {
            if (file.endsWith('/'))
                QVERIFY(QDir().mkpath(src("walk/" + file)));
            else
                RcloneServer::writeFile(src("walk/" + file), "x");
        }
        const UnicodeTwins::Finding finding =
            QCoro::waitFor(UnicodeTwins::find(QStringLiteral("src"), QStringLiteral("walk"), {}));
        // Comes before the list is compared, because an empty list after a failed walk would look
        // like "no look-alikes".
        QVERIFY2(finding.walked, qPrintable(finding.error));
        // The paths begin below the walked folder, so "walk/" does not appear in them.
        QCOMPARE(finding.paths, passedOver);
    }

    void aFolderWithLookAlikeNamesIsNotASuccess_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("targetHoldsIt"); // a move into a folder of its name is no rename
        QTest::newRow("copy") << "copy" << false;
        QTest::newRow("download") << "download" << false;
        QTest::newRow("move") << "move" << true;
        // Moved by one rename on the server, the folder carries both look-alikes along.
        QTest::newRow("move in one rename") << "move" << false;
    }

    // Two folders and two files of one folder whose names differ only in Unicode form: rclone
    // takes one of each pair, passes over the other and ends without an error. The job is
    // failed with a reason that names what was left out, and the rest arrives.
    void aFolderWithLookAlikeNamesIsNotASuccess() {
        QFETCH(QString, operation);
        QFETCH(bool, targetHoldsIt);
        const QString composed = QStringLiteral("caf\u00e9");
        const QString decomposed = QStringLiteral("cafe\u0301");
        const QString composedFile = QStringLiteral("n\u00e9.txt");
        const QString decomposedFile = QStringLiteral("ne\u0301.txt");
        RcloneServer::writeFile(src("tw/pair/" + composed + "/a1.txt"), "a1");
        RcloneServer::writeFile(src("tw/pair/" + composed + "/a2.txt"), "a2");
        RcloneServer::writeFile(src("tw/pair/" + decomposed + "/b1.txt"), "b1");
        RcloneServer::writeFile(src("tw/pair/" + composedFile), "c");
        RcloneServer::writeFile(src("tw/pair/" + decomposedFile), "d");
        RcloneServer::writeFile(src("tw/pair/plain.txt"), "p");
        // A download takes a path on this disk and the other operations a remote, but both end up
        // below dst(), so one variable serves to look at the result.
        const QString target = operation == "download" ? dst("down") : dst();
        QVERIFY(QDir().mkpath(target));
        if (targetHoldsIt)
            QVERIFY(QDir().mkpath(target + "/pair"));

        // Empty as long as no failure was reported for an item named "pair"; failures of other
        // jobs still ending are passed over by that name.
        std::optional<FileOperationFailure> failure;
        const QMetaObject::Connection watch =
            connect(FileOperationFailures::instance(), &FileOperationFailures::failed, this,
                    [&](const FileOperationFailure &reported) {
                        if (reported.names.contains(QStringLiteral("pair")))
                            failure = reported;
                    });
        // The handler writes to the local variable above, so it must be disconnected before that
        // variable is gone. Guards run in reverse order of declaration, which ensures this on an
        // early return too.
        const auto stopWatching = qScopeGuard([&] { disconnect(watch); });
        QSignalSpy ended(m_monitor, &JobStatusNotifier::jobEnded);
        const FileItemPtr pair = entry("src", "tw/pair");
        QVERIFY(pair);
        FileOperationResult result;
        if (operation == "copy")
            result = QCoro::waitFor(
                FileOperation::copyFileItems(AppContext::instance(), {pair}, root("dst", {})));
        else if (operation == "move")
            result = QCoro::waitFor(
                FileOperation::moveFileItems(AppContext::instance(), {pair}, root("dst", {})));
        else
            result = QCoro::waitFor(
                FileOperation::downloadFilesLocalRclone(AppContext::instance(), {pair}, target));
        QVERIFY2(!result.anyRefused(), qPrintable(result.refusalText()));
        QTRY_VERIFY_WITH_TIMEOUT(completed(ended, result.jobId), 20000);
        // The end of the job and the label of its row are not taken to come together, so the label
        // is waited for by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!rowOf(result.jobId).getStatusInfo().label.isEmpty(), 5000);
        const TransferJob row = rowOf(result.jobId);
        QCOMPARE(QFileInfo(target + "/pair/plain.txt").size(), qint64(1));

        // A rename of the whole folder does not look at the names within it, so all five entries
        // arrive and there is nothing to report.
        if (operation == "move" && !targetHoldsIt) {
            QCOMPARE(row.getStatusInfo().label, QStringLiteral("Success"));
            QCOMPARE(namesIn(target + "/pair"), (QStringList{decomposed, composed, decomposedFile,
                                                             composedFile, "plain.txt"}));
            QVERIFY(!failure);
            return;
        }
        // One of each pair arrived; which one is rclone's choice.
        const QStringList arrived = namesIn(target + "/pair");
        // One of the two folders, one of the two files, and plain.txt.
        QCOMPARE(arrived.size(), 3);
        // Unequal truth values mean that exactly one of the two is there; both or none would fail.
        QVERIFY(arrived.contains(composed) != arrived.contains(decomposed));
        QVERIFY(arrived.contains(composedFile) != arrived.contains(decomposedFile));
        QTRY_VERIFY_WITH_TIMEOUT(failure, 5000);
        // The row may still read as a success for a moment after the failure was reported, so this
        // is polled and not checked once.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(result.jobId).getStatusInfo().label != "Success", 5000);
        // Names in the report start with the copied folder's own name, and a folder ends in "/":
        // "pair/" before the composed folder, then the composed file, joined by a comma.
        const QString expected = AppLocalizations::of().unicodeTwinsLeftOut(
            "pair/" + composed + "/, pair/" + composedFile);
        QVERIFY2(failure->error.contains(expected), qPrintable(failure->error));
        if (operation == "move") {
            // What was passed over stays where it was.
            QCOMPARE(namesIn(src("tw/pair")).size(), 2);
            QVERIFY(QFileInfo(src("tw/pair")).isDir());
        }
    }

    void deletesCountWhatWasAskedAndIsGone_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("top of the remote") << QString();
        QTest::newRow("a folder") << "del";
    }

    // rclone 1.60 counts one of three files deleted by filter rules: the row counts each asked
    // file that is gone. A folder's delete reads as one, a delete of files as one of files.
    void deletesCountWhatWasAskedAndIsGone() {
        QFETCH(QString, folder);
        // Either empty or "del/", so the same names serve for both rows; at the top of the remote
        // no leading slash may slip in.
        const QString at = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        for (const char *name : {"a.txt", "b.txt", "c.txt", "keep.txt", "old/x.txt"})
            RcloneServer::writeFile(src(at + name), "x");
        QSignalSpy ended(m_monitor, &JobStatusNotifier::jobEnded);
        const FileOperationResult files = QCoro::waitFor(FileOperation::deleteFileItems(
            AppContext::instance(),
            {entry("src", at + "a.txt"), entry("src", at + "b.txt"), entry("src", at + "c.txt")}));
        // Started without waiting for the files' job, so two deletes work in the same folder at
        // once and each row must still show its own result.
        const FileOperationResult removed = QCoro::waitFor(
            FileOperation::deleteFileItems(AppContext::instance(), {entry("src", at + "old")}));
        QTRY_VERIFY_WITH_TIMEOUT(completed(ended, files.jobId) && completed(ended, removed.jobId),
                                 20000);
        // The file that nobody asked to delete must be all that is left, both in a folder and at
        // the top of the remote.
        QCOMPARE(namesIn(src(folder)), QStringList{"keep.txt"});
        const TransferJob filesRow = rowOf(files.jobId);
        // A delete shows the number of files alone, without the "done/total" form of a move.
        QCOMPARE(filesRow.getFiles(), QStringLiteral("3"));
        QCOMPARE(filesRow.getDstRemotePath(), QStringLiteral("(Delete)"));
        QCOMPARE(rowOf(removed.jobId).getDstRemotePath(), QStringLiteral("(Folder deleted)"));
    }

    // A copied folder's source is the folder itself, also when it held nothing.
    void aCopiedEmptyFolderNamesItsSource() {
        QVERIFY(QDir().mkpath(src("empty dir")));
        QSignalSpy ended(m_monitor, &JobStatusNotifier::jobEnded);
        const FileOperationResult result = QCoro::waitFor(FileOperation::copyFileItems(
            AppContext::instance(), {entry("src", "empty dir")}, root("dst", {})));
        QTRY_VERIFY_WITH_TIMEOUT(completed(ended, result.jobId), 20000);
        QVERIFY(QFileInfo(dst("empty dir")).isDir());
        // The source names the folder, not its parent "src:", although there was no file in it
        // from which a path could be taken.
        QCOMPARE(rowOf(result.jobId).getSrcRemotePath(), QStringLiteral("src:empty dir"));
    }

    void deleteOfNothingOrOfARootSendsNothing() {
        RcloneServer::writeFile(src("r/f.txt"), "x");
        const int before = writeCalls().size();
        // An empty selection also answers with -1, so callers need not check for it first.
        QCOMPARE(QCoro::waitFor(FileOperation::deleteFileItems(nullptr, {})).jobId, -1);

        // Imitates the "." row of a folder: its name is a dot, but its path is that of "r" itself,
        // so deleting it would delete the whole folder.
        FileItemPtr dot = root("src", "r");
        dot->Name = QStringLiteral(".");
        // Three ways an item can stand for a root: an empty path, the name "/" and the name ".".
        for (const FileItemPtr &rootItem : {root("src"), root("/", src("r").mid(1)), dot}) {
            // The root goes along with an ordinary file. One refused entry holds back the whole
            // delete, which is why f.txt must still exist at the end.
            const FileOperationResult refused = QCoro::waitFor(
                FileOperation::deleteFileItems(nullptr, {entry("src", "r/f.txt"), rootItem}));
            QCOMPARE(refused.jobId, -1);
            QVERIFY(refused.anyRefused());
            QCOMPARE(refused.refused.first().reason, FileOperationRefusal::rootEntry);
            const FileOperationResult renamed =
                QCoro::waitFor(FileOperation::renameFileItem(nullptr, rootItem, "other"));
            QCOMPARE(renamed.refused.first().reason, FileOperationRefusal::rootEntry);
            const FileOperationResult moved =
                QCoro::waitFor(FileOperation::moveFileItems(nullptr, {rootItem}, root("dst")));
            QCOMPARE(moved.refused.first().reason, FileOperationRefusal::rootEntry);
        }
        QTest::qWait(200);
        // Nothing that changes storage; reads (the listings made by entry(), what an earlier
        // case's copy still asks while it ends) are not counted.
        QCOMPARE(writeCalls().mid(before), QStringList());
        QVERIFY(QFile::exists(src("r/f.txt")));
    }

    // A root goes to a copy only as the folder it stands for, named as the user knows it; the
    // whole local disk has no such name. One named "/" would spill its content into the target:
    // the copy refuses it.
    void rootIsCopiedOnlyAsAFolderOfItsName_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("displayName");
        // Empty where no entry may be made; folderAsEntry() then returns a null pointer.
        QTest::addColumn<QString>("entryName");
        QTest::newRow("remote's root") << "src"
                                       << ""
                                       << "/"
                                       << "src"
                                       << "src";
        QTest::newRow("root without display name") << "src"
                                                   << ""
                                                   << "/"
                                                   << ""
                                                   << "src";
        // A "." row takes its name from the last part of its path: "r/deep" gives "deep".
        QTest::newRow("\".\" row of a folder") << "src"
                                               << "r/deep"
                                               << "."
                                               << ""
                                               << "deep";
        // The display name is a label and not a folder name, so even with one the local disk
        // yields no entry.
        QTest::newRow("local disk") << "/"
                                    << ""
                                    << "/"
                                    << "Local Disk (/)"
                                    << "";
        QTest::newRow("local disk, no display name") << "/"
                                                     << ""
                                                     << "/"
                                                     << ""
                                                     << "";
    }

    void rootIsCopiedOnlyAsAFolderOfItsName() {
        QFETCH(QString, remote);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, displayName);
        QFETCH(QString, entryName);
        FileItemPtr folder = root(remote, path);
        folder->Name = name;
        if (!displayName.isEmpty())
            folder->DisplayName = displayName;
        // The result has to be an item of its own: the name checked further down shows that the
        // folder passed in, which a view may hold, keeps its name.
        const FileItemPtr copied = FileOperation::folderAsEntry(folder);
        QCOMPARE(copied ? copied->Name : QString(), entryName);
        if (copied) {
            QCOMPARE(copied->Path, path);
            QCOMPARE(copied->Remote, folder->Remote);
            QCOMPARE(folder->Name, name);
        }
        // The item is handed over here without folderAsEntry(), and the copy refuses it even for
        // "src", whose root could be named. Callers have to convert a root before they copy it.
        if (name == QLatin1String("/")) {
            const FileOperationResult refused = QCoro::waitFor(
                FileOperation::copyFileItems(nullptr, {folder}, root("dst", "rootcopy")));
            QCOMPARE(refused.jobId, qint64(-1));
            QCOMPARE(refused.refused.size(), 1);
            QCOMPARE(refused.refused.first().reason, FileOperationRefusal::unnamedRoot);
            QCOMPARE(refused.refusalText(), AppLocalizations::of().wholeDiskNotCopied());
        }
    }

    void renames_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<QString>("to");
        QTest::newRow("file") << "r/a.txt" << false << "b.txt";
        QTest::newRow("folder") << "r/dir" << true << "renamed dir";
        QTest::newRow("hostile names") << "r/[1].txt" << false << "*:?.txt";
        QTest::newRow("at the top") << "top.txt" << false << "top2.txt";
    }

    void renames() {
        QFETCH(QString, from);
        QFETCH(bool, isDir);
        QFETCH(QString, to);
        RcloneServer::writeFile(src(isDir ? from + "/f.txt" : from), "x");
        // A neighbour in the same folder that no pattern in the old or new name may touch; in the
        // row at the top of the remote it lies in another folder.
        RcloneServer::writeFile(src("r/other.txt"), "o");
        const FileItemPtr item = entry("src", from);
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::renameFileItem(AppContext::instance(), item, to));
        QVERIFY(!result.anyRefused());
        QVERIFY(result.jobId > 0);
        // Drops the last part: "r/a.txt" gives "r". For "top.txt" the parent is empty, and the
        // registered path becomes "src:".
        const QString parent = from.contains('/') ? from.section('/', 0, -2) : QString();
        QCOMPARE(m_monitor->pathsOf(result.jobId), QStringList{"src:" + parent});
        const QString renamed = parent.isEmpty() ? to : parent + "/" + to;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(src(isDir ? renamed + "/f.txt" : renamed)), 10000);
        // The new name can be there while the old one still is, so both are waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(src(from)), 10000);
        QVERIFY(QFile::exists(src("r/other.txt")));
    }

    void renameRefusals_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("reason");
        QTest::newRow("existing file") << "other.txt" << int(FileOperationRefusal::nameExists);
        // A folder of that name blocks the rename of a file just as a file would.
        QTest::newRow("existing folder") << "dir" << int(FileOperationRefusal::nameExists);
        // Keeping the name is not reported as a clash with itself but has its own reason.
        QTest::newRow("same name") << "a.txt" << int(FileOperationRefusal::unchangedName);
        // With its slash the name would lead out of the folder. Names holding "/" are invalid, and
        // so are ".." and an empty name.
        QTest::newRow("parent escape") << "../x" << int(FileOperationRefusal::invalidName);
        QTest::newRow("slash") << "a/b" << int(FileOperationRefusal::invalidName);
        QTest::newRow("dot dot") << ".." << int(FileOperationRefusal::invalidName);
        QTest::newRow("empty") << "" << int(FileOperationRefusal::invalidName);
    }

    void renameRefusals() {
        QFETCH(QString, newName);
        QFETCH(int, reason);
        RcloneServer::writeFile(src("r/a.txt"), "mine");
        RcloneServer::writeFile(src("r/other.txt"), "theirs");
        RcloneServer::writeFile(src("r/dir/f.txt"), "f");
        const FileOperationResult result = QCoro::waitFor(
            FileOperation::renameFileItem(nullptr, entry("src", "r/a.txt"), newName));
        QCOMPARE(result.jobId, -1);
        QCOMPARE(result.refused.size(), 1);
        QCOMPARE(int(result.refused.first().reason), reason);
        // A clash is the one reason here whose text must contain the name typed, so that the user
        // sees which one is taken.
        if (reason == int(FileOperationRefusal::nameExists)) {
            QVERIFY(result.refusalText().contains(newName));
        }
        QTest::qWait(300);
        QCOMPARE(namesIn(src("r")), (QStringList{"a.txt", "dir", "other.txt"}));
        QFile other(src("r/other.txt"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        // The list of names would look the same if "a.txt" had been copied over this file; its
        // content tells the difference.
        QCOMPARE(other.readAll(), QByteArray("theirs"));
    }

    // On an object store a folder is made first, moved into, and the old one removed after,
    // unless the move already took it (the store keeps no empty folders): a removal of what is
    // gone would only fail in front of the user.
    void objectStoreFolderRename() {
        RcloneServer::writeFile(src("seed.txt"), "s");
        // Puts the file into the store through the server, as there is no folder on disk behind
        // "mem:".
        m_server.call("operations/copyfile", {{"srcFs", m_server.srcDir()},
                                              {"srcRemote", "seed.txt"},
                                              {"dstFs", "mem:"},
                                              {"dstRemote", "bucket/old/f.txt"}});
        FileItemPtr item = entry("mem", "bucket/old");
        QVERIFY(item);
        // Tells the program that this remote is an object store. The rename picks its steps by the
        // type on the item, so the in-memory remote is handled as "s3" would be.
        item->remoteItem = std::make_shared<RemoteItem>("mem", QStringLiteral("s3"));
        const int before = operationCalls().size();
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::renameFileItem(nullptr, item, "new"));
        QVERIFY(result.jobId > 0);
        // One stat comes before the new folder is made and one after the move. Waiting for the
        // second means that the calls up to the check on the old folder have been seen.
        QTRY_VERIFY_WITH_TIMEOUT(operationCalls().mid(before).count("operations/stat") == 2, 15000);
        const QStringList commands = operationCalls().mid(before);
        // The order matters: the new folder must exist before the move goes into it, and the old
        // one is looked up only after the move.
        QCOMPARE(commands.mid(0, 4), (QStringList{"operations/stat", "operations/mkdir",
                                                  "sync/move", "operations/stat"}));
        QVERIFY(!commands.contains("operations/rmdir"));
        QVERIFY(entry("mem", "bucket/new/f.txt"));
        // The old folder is gone though nobody removed it, because the move took its only file.
        QVERIFY(!entry("mem", "bucket/old"));
    }

    void createsFolders_data() {
        QTest::addColumn<QString>("parentPath");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("under a folder") << "p"
                                        << "new" << true;
        QTest::newRow("at the root") << ""
                                     << "top" << true;
        QTest::newRow("spaces and colon") << "p"
                                          << "a: b [c]" << true;
        QTest::newRow("parent escape") << "p"
                                       << "../escape" << false;
        QTest::newRow("nested") << "p"
                                << "a/b" << false;
    }

    void createsFolders() {
        QFETCH(QString, parentPath);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QDir().mkpath(src("p"));
        const FileItemPtr parent = parentPath.isEmpty() ? root("src") : entry("src", parentPath);
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::createDirectory(nullptr, parent, name));
        // For refused names this path is not used; the test then looks at both folders to see that
        // nothing was made.
        const QString made = parentPath.isEmpty() ? src(name) : src(parentPath + "/" + name);
        if (!accepted) {
            QCOMPARE(result.refused.first().reason, FileOperationRefusal::invalidName);
            QTest::qWait(300);
            // "../escape" below "p" would end up as src/escape, next to "p", and "a/b" inside "p";
            // so both places are checked.
            QCOMPARE(namesIn(src()), QStringList{"p"});
            QCOMPARE(namesIn(src("p")), QStringList());
            return;
        }
        QVERIFY(result.jobId > 0);
        QCOMPARE(m_monitor->pathsOf(result.jobId), QStringList{"src:" + parentPath});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(made).isDir(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(published("src:" + parentPath), 10000);
    }

    void downloadsIntoTheChosenFolderOnly() {
        RcloneServer::writeFile(src("dl/f [1].txt"), "f");
        RcloneServer::writeFile(src("dl/folder/g.txt"), "g");
        QTemporaryDir local;
        // The target is one level below the temporary folder, so that a file written outside it
        // would still land where the last check looks.
        const QString target = local.filePath("into");
        QDir().mkpath(target);

        // The path is a real file, but the name "../x" would lead out of the target: "into/../x"
        // is "x" beside "into".
        FileItemPtr hostile = FileItem::make(false, "text/plain", {}, "../x", "dl/f [1].txt", 1);
        hostile->Remote = QStringLiteral("src");
        hostile->ID = hostile->Path;
        const FileOperationResult result = QCoro::waitFor(FileOperation::downloadFilesLocalRclone(
            nullptr, {entry("src", "dl/f [1].txt"), entry("src", "dl/folder"), hostile},
            target + "/"));
        // Only the entry with the bad name is refused and the other two are downloaded, unlike a
        // delete, where one refusal stops the rest.
        QCOMPARE(result.jobIds.size(), 2);
        QCOMPARE(result.refused.size(), 1);
        QCOMPARE(result.refused.first().reason, FileOperationRefusal::unsafeDownloadName);
        // Both jobs name the folder: each reloads it at its own end.
        QCOMPARE(m_monitor->pathsOf(result.jobIds.first()), QStringList{"/:" + target});
        QCOMPARE(m_monitor->pathsOf(result.jobIds.last()), QStringList{"/:" + target});
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(target + "/f [1].txt") && QFile::exists(target + "/folder/g.txt"), 10000);
        QTest::qWait(300);
        QCOMPARE(namesIn(local.path()), QStringList{"into"});
    }

    void uploadsAndHonoursTheShowSetting() {
        QTemporaryDir local;
        const QString a = local.filePath("up [a].txt");
        const QString b = local.filePath("b*.txt");
        RcloneServer::writeFile(a, "a");
        RcloneServer::writeFile(b, "b");
        QDir().mkpath(dst("u"));
        const FileOperationResult shown =
            QCoro::waitFor(FileOperation::uploadFilesLocalRclone(nullptr, entry("dst", "u"), {a}));
        QVERIFY(shown.jobId > 0);
        QCOMPARE(m_monitor->pathsOf(shown.jobId), QStringList{"dst:u"});

        // With the setting off the upload still runs and returns its id, but the monitor is not
        // told of it, so no row appears for it.
        SettingsController::instance()->updateShowUploadJobs(false);
        const FileOperationResult hidden =
            QCoro::waitFor(FileOperation::uploadFilesLocalRclone(nullptr, root("dst"), {b}));
        QVERIFY(hidden.jobId > 0);
        QVERIFY(!m_monitor->isRegistered(hidden.jobId));
        // Also keeps the temporary folder alive: it is deleted when the test returns, and both
        // jobs read their files from it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("u/up [a].txt")) && QFile::exists(dst("b*.txt")),
                                 10000);
    }

    void singleFileCopies() {
        RcloneServer::writeFile(src("s/job.json"), "{}");
        QTemporaryDir local;
        const QString out = local.filePath("export [1].json");
        // Here 0 means success. The target is a full file name and not a folder, so the copy gets
        // a name different from job.json.
        QCOMPARE(QCoro::waitFor(FileOperation::copyRemoteFileToLocal(
                     nullptr, entry("src", "s/job.json"), out)),
                 0);
        // Checked at once without polling, as these two calls must not return before the copy has
        // ended.
        QVERIFY(QFile::exists(out));
        QVERIFY(QCoro::waitFor(FileOperation::copyLocalFileToRemote(nullptr, out, root("dst"))));
        QVERIFY(QFile::exists(dst("export [1].json")));
        // A missing local file is answered with false, so the caller learns of it from the return
        // value.
        QVERIFY(!QCoro::waitFor(FileOperation::copyLocalFileToRemote(
            nullptr, local.filePath("missing.json"), root("dst"))));
    }

    void failedCopyRemovesWhatItLeft_data() {
        // Empty means that the whole folder "in" is sent. The names in the report then begin with
        // "in/".
        QTest::addColumn<QString>("sent");     // below src:in
        QTest::addColumn<bool>("bigWasThere"); // the target held a "big.bin" before
        QTest::addColumn<QString>("named");    // what the report names
        QTest::addColumn<bool>("bigStays");
        QTest::newRow("file") << "big.bin" << false << "removed: big.bin" << false;
        QTest::newRow("folder") << "" << false << "removed: in/big.bin" << false;
        // The file that was there before gets its earlier version back over the cut-short one.
        QTest::newRow("file that was there") << "big.bin" << true << "put back: big.bin" << true;
    }

    // A copy onto a disk without room: rclone opens each file at its full size first and leaves
    // it empty when that fails. What the job made is removed and said; the rest stays.
    void failedCopyRemovesWhatItLeft() {
        QFETCH(QString, sent);
        QFETCH(bool, bigWasThere);
        QFETCH(QString, named);
        QFETCH(bool, bigStays);
        if (!m_privateMounts)
            QSKIP(qPrintable(m_mountError));
        QString error;
        if (!mountSmallDisk(dst("full"), 256, &error))
            QSKIP(qPrintable(error));
        // Without this the disk would still be mounted when init() clears the folder for the next
        // test.
        const auto unmounting = qScopeGuard([&] { unmount(dst("full")); });
        // 1,048,576 bytes, too many for the small disk, while the five bytes of small.txt fit. One
        // file fails and the other must arrive.
        QByteArray big(1 << 20, 'x');
        RcloneServer::writeFile(src("in/big.bin"), big);
        RcloneServer::writeFile(src("in/small.txt"), "small");
        // A folder brings its own name along, so its files land in "full/in"; a single file lands
        // directly in "full".
        const QString into = sent.isEmpty() ? "full/in" : "full";
        if (bigWasThere)
            RcloneServer::writeFile(dst(into + "/big.bin"), "old");

        std::optional<FileOperationFailure> failure;
        // Only this copy's report: a job of an earlier case may still end in failure meanwhile.
        const QString sentName = sent.isEmpty() ? QStringLiteral("in") : sent;
        const QMetaObject::Connection watch =
            connect(FileOperationFailures::instance(), &FileOperationFailures::failed, this,
                    [&](const FileOperationFailure &reported) {
                        if (reported.names.contains(sentName))
                            failure = reported;
                    });
        const auto stopWatching = qScopeGuard([&] { disconnect(watch); });
        const FileItemPtr item = entry("src", sent.isEmpty() ? "in" : "in/" + sent);
        QVERIFY(item);
        const FileOperationResult result = QCoro::waitFor(
            FileOperation::copyFileItems(AppContext::instance(), {item}, root("dst", "full")));
        QVERIFY(!result.anyRefused());
        // The failure is reported after the clean-up was done, as its text says what was removed
        // or put back; the disk can therefore be checked right afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(failure, 30000);
        QVERIFY2(failure->leftovers.contains(named), qPrintable(failure->leftovers));
        QCOMPARE(QFile::exists(dst(into + "/big.bin")), bigStays);
        // That the file exists is not enough: the cut-short copy has the same name, and only the
        // content shows that the earlier version is back.
        if (bigWasThere) {
            QFile kept(dst(into + "/big.bin"));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("old"));
        }
        // The failure of one file must not cost the other: small.txt is complete with its five
        // bytes.
        if (sent.isEmpty())
            QCOMPARE(QFileInfo(dst("full/in/small.txt")).size(), 5);
        QVERIFY(QFile::exists(src("in/big.bin")));
    }

    void folderCutOffWithTheProgramIsSettled_data() {
        QTest::addColumn<bool>("othersRun");
        // 0: the program ended before the server's answer to its start.
        QTest::addColumn<qint64>("jobId");
        QTest::addColumn<bool>("keptForLater");
        QTest::newRow("nothing else runs") << false << qint64(7) << false;
        QTest::newRow("the server runs another job") << true << qint64(7) << false;
        QTest::newRow("no answer came, nothing runs") << false << qint64(0) << false;
        // Begun after the start was asked for: it may be the transfer itself.
        QTest::newRow("no answer came, a job began since") << true << qint64(0) << true;
    }

    // The record of a folder's copy an earlier program left, its rclone gone: the next start
    // removes what the copy made and left short there, names a short file that was there
    // before, and leaves whole files and files without a source alone; while the server runs
    // another job, whose open files would look the same, nothing is looked for.
    void folderCutOffWithTheProgramIsSettled() {
        QFETCH(bool, othersRun);
        QFETCH(qint64, jobId);
        QFETCH(bool, keptForLater);
        // Taken before the other job is started. Used as the record's time in the last row, it
        // makes that job look like one begun after the transfer was asked for.
        const qint64 asked = QDateTime::currentMSecsSinceEpoch();
        RcloneServer slow;
        RcloneServer *server = &m_server;
        const auto backToShared = qScopeGuard([&] { m_server.useForRequests(); });
        if (othersRun) {
            // Limited to 256 KiB a second, the 8 MiB file below takes about 32 seconds, so that
            // job is still running when the record is settled.
            QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("256k")}));
            slow.useForRequests();
            server = &slow;
            RcloneServer::writeFile(slow.srcDir() + "/busy/big.bin", QByteArray(8 << 20, 'b'));
            int status = 0;
            // With _async the server answers as soon as the job is started; status 200 says it was
            // accepted, not that it is done.
            slow.call(QStringLiteral("sync/copy"),
                      {{"srcFs", "src:busy"}, {"dstFs", "dst:busy"}, {"_async", true}}, &status);
            QCOMPARE(status, 200);
        }
        const QString from = server->srcDir() + "/f/";
        const QString into = server->dstDir() + "/f/";
        const QByteArray whole(64 * 1024, 'n');
        for (const char *name : {"new.bin", "whole.bin", "before.bin"})
            RcloneServer::writeFile(from + QLatin1String(name), whole);
        // Written before the start is read, so this file is older than the copy. The others in
        // this folder are written after it and count as made by the copy.
        RcloneServer::writeFile(into + "before.bin", "the user's own");
        const QDateTime born = QFileInfo(into + "before.bin").birthTime();
        if (!born.isValid())
            QSKIP("this file system keeps no birth times");
        // The copy starts after before.bin was born, also where file times are finer than the
        // coarse clock the start is read from.
        RunLeftovers::Start start;
        // The birth time is cut to milliseconds, so one is added before turning it into
        // nanoseconds: a file born at 1000.7 ms reads as 1000, and the start must lie beyond 1001.
        // An unknown start counts as 0 and is asked for again.
        QTRY_VERIFY_WITH_TIMEOUT(
            (start = RunLeftovers::startNow(server->connection())).at.value_or(0) >
                (born.toMSecsSinceEpoch() + 1) * 1'000'000,
            10000);
        // The four files stand for the four cases: 1000 of 65,536 bytes and new, complete, short
        // but older than the start, and without a source to compare with.
        RcloneServer::writeFile(into + "new.bin", whole.left(1000));
        RcloneServer::writeFile(into + "whole.bin", whole);
        RcloneServer::writeFile(into + "before.bin", whole.left(2000));
        RcloneServer::writeFile(into + "nosource.bin", whole.left(3000));

        // In the rows with a job id or no other job, the time is read now, after the other
        // server's job has begun, so that job cannot be taken for this transfer.
        UnfinishedTransfer record =
            copyRecord(jobId, keptForLater ? asked : QDateTime::currentMSecsSinceEpoch(),
                       QStringLiteral("f"), QString(), QStringLiteral("src:f"));
        record.isDir = true;
        record.srcFs = QStringLiteral("src:f");
        // The start and its own tick are what the files' birth times are judged by; without them
        // the files of the copy could not be told from earlier ones.
        record.startAt = start.at;
        record.ownTick = start.ownTick;
        record.heldBefore = true;
        const QString left = leftByAnotherProgram(record, QStringLiteral("1-7.json"));
        QVERIFY(!left.isEmpty());

        std::optional<FileOperationFailure> failure;
        const QMetaObject::Connection watch =
            connect(FileOperationFailures::instance(), &FileOperationFailures::failed, this,
                    [&](const FileOperationFailure &reported) {
                        if (reported.names.contains(QStringLiteral("f")))
                            failure = reported;
                    });
        const auto stopWatching = qScopeGuard([&] { disconnect(watch); });
        // Returns when the records have been gone through, so the report is checked below without
        // waiting.
        QCoro::waitFor(FileOperation::settleUnfinishedTransfers());
        // Nothing may be touched or told while the running job could be the transfer. That the
        // record can be removed here proves it was kept.
        if (keptForLater) {
            QVERIFY(!failure);
            QVERIFY(QFile::remove(left));
            QCOMPARE(QFileInfo(into + "new.bin").size(), qint64(1000));
            slow.stop();
            return;
        }
        QVERIFY(failure);
        // A settled record is gone, otherwise each later start would report the same transfer
        // again.
        QVERIFY(!QFile::exists(left));
        const AppLocalizations texts = AppLocalizations::of();
        const QString told = failure->leftovers;
        // One comparison for both cases: the text must be there when nothing else runs and must be
        // missing when another job does.
        QVERIFY2(told.contains(texts.incompleteFilesRemoved(QStringLiteral("f/new.bin"))) ==
                     !othersRun,
                 qPrintable(told));
        QVERIFY2(told.contains(texts.incompleteFilesLeft(QStringLiteral("f/before.bin"))) ==
                     !othersRun,
                 qPrintable(told));
        // The short new file goes only when no other job runs; the sizes below must be the same in
        // either case.
        QCOMPARE(QFile::exists(into + "new.bin"), othersRun);
        QCOMPARE(QFileInfo(into + "before.bin").size(), qint64(2000));
        QCOMPARE(QFileInfo(into + "whole.bin").size(), qint64(whole.size()));
        QCOMPARE(QFileInfo(into + "nosource.bin").size(), qint64(3000));
        if (othersRun)
            slow.stop();
    }

    // A file's transfer the earlier program asked for and ended before the answer: where the
    // server runs just one job begun since and it writes a file of that name, the next start
    // follows that job as the transfer's; a job writing something else may still be it, and the
    // record is left for a later start.
    void unansweredStartIsMatchedToItsJob_data() {
        QTest::addColumn<QString>("written");
        // When true, the job is taken over by the monitor and the record goes; when false, the
        // record stays and the job is left unregistered.
        QTest::addColumn<bool>("followed");
        QTest::newRow("the job writes its file") << "x.bin" << true;
        QTest::newRow("the job writes another file") << "other.bin" << false;
    }
    void unansweredStartIsMatchedToItsJob() {
        QFETCH(QString, written);
        QFETCH(bool, followed);
        // Read before the job is started, so the server's job counts as begun since the start was
        // asked for.
        const qint64 asked = QDateTime::currentMSecsSinceEpoch();
        RcloneServer slow;
        QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("256k")}));
        slow.useForRequests();
        const auto backToShared = qScopeGuard([&] { m_server.useForRequests(); });
        // 8 MiB at 256 KiB a second last about 32 seconds, long enough for the job to be found
        // running.
        RcloneServer::writeFile(slow.srcDir() + "/u/" + written, QByteArray(8 << 20, 'u'));
        QJsonObject answer;
        int status = 0;
        answer = slow.call(QStringLiteral("operations/copyfile"),
                           {{"srcFs", "src:"},
                            {"srcRemote", "u/" + written},
                            {"dstFs", "dst:"},
                            {"dstRemote", "u/" + written},
                            {"_async", true}},
                           &status);
        QCOMPARE(status, 200);
        const qint64 jobId = qint64(answer.value(QStringLiteral("jobid")).toDouble());
        QVERIFY(jobId > 0);

        // The record asks for "u/x.bin" and has the job id 0. In the second row the server writes
        // "u/other.bin", which does not match.
        UnfinishedTransfer record = copyRecord(0, asked, QStringLiteral("x.bin"),
                                               QStringLiteral("u"), QStringLiteral("src:u"));
        // 8,388,608 bytes, the size of the file the job is copying, so the two agree in the first
        // row.
        record.srcSize = 8 << 20;
        const QString left = leftByAnotherProgram(record, QStringLiteral("1-asked.json"));
        QVERIFY(!left.isEmpty());
        // In the second row the record outlives the settling; left there, it would be picked up by
        // a later test that settles records.
        const auto noRecordLeft = qScopeGuard([&] { QFile::remove(left); });

        QCoro::waitFor(FileOperation::settleUnfinishedTransfers());
        // The two checks belong together: a record may go only if its job is being followed, or
        // the transfer would be lost from sight.
        QCOMPARE(m_monitor->isRegistered(jobId), followed);
        QCOMPARE(QFile::exists(left), !followed);
        // Ends the slow copy instead of waiting for it, and before its server is stopped, with 20
        // seconds as the limit.
        QCoro::waitFor(
            m_monitor->stopJobsOnServer(slow.connection().remoteAddress, std::chrono::seconds(20)));
        slow.stop();
    }

    // A transfer is written down before the server is asked to start it, and counted as on its
    // way: a program ending before the answer leaves a record the next start settles, and a
    // quit meanwhile asks about it and waits for it. A start that got no job leaves nothing.
    void transferIsRecordedBeforeTheServerAnswers() {
        RcloneServer::writeFile(src("asked/a.txt"), "a");
        // Listed while requests still reach the real rclone; the fake server set up below is only
        // given an answer for the copy.
        const FileItemPtr item = entry("src", "asked/a.txt");
        QVERIFY(item);
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        FakeHttpServer::Response held =
            FakeHttpServer::json(500, R"({"error":"the start was refused"})");
        // The answer is held back until releaseHeld(), which keeps the program between its request
        // and the reply for as long as the checks need.
        held.mode = FakeHttpServer::Mode::Hold;
        fake.setResponse(QStringLiteral("operations/copyfile"), held);
        const ConnectionInfo faked(false, false, QStringLiteral("test"), fake.url(), QString(),
                                   QString(), true);
        API::setConnectionSource([faked] { return std::optional<ConnectionInfo>(faked); });
        const auto backToRclone =
            qScopeGuard([&] { m_server.useForRequests(QStringLiteral("test")); });
        const QDir records(
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                .filePath(QStringLiteral("unfinished-transfers")));
        // Records that were there before are noted and subtracted below, so the one new file can
        // be found without knowing its name.
        const QStringList earlier = records.entryList({QStringLiteral("*.json")}, QDir::Files);

        // Not awaited yet: the task is kept and goes on while the next line runs the event loop.
        // Waiting for it here would block, as the answer is held.
        auto copying = FileOperation::copyFileItems(nullptr, {item}, root("dst"));
        QTRY_COMPARE_WITH_TIMEOUT(fake.requestCount(QStringLiteral("operations/copyfile")), 1,
                                  30000);
        // The start is counted although no job id is known, which lets a quit at this moment know
        // of it.
        QCOMPARE(m_monitor->pendingStarts(), 1);
        QStringList written = records.entryList({QStringLiteral("*.json")}, QDir::Files);
        for (const QString &file : earlier)
            written.removeAll(file);
        QCOMPARE(written.size(), 1);
        QFile record(records.filePath(written.constFirst()));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject told = QJsonDocument::fromJson(record.readAll()).object();
        // The default of -1 sets a missing key apart from a stored 0, which stands for a start
        // without an answer.
        QCOMPARE(told.value(QStringLiteral("jobId")).toDouble(-1), 0.0);
        QCOMPARE(told.value(QStringLiteral("dstPath")).toString(), QStringLiteral("a.txt"));

        // Now the prepared error 500 is sent, so the start fails and no job comes of it.
        fake.releaseHeld();
        const FileOperationResult result = QCoro::waitFor(std::move(copying));
        // Either form means that no job was started: no id at all or a negative one.
        QVERIFY(result.jobIds.isEmpty() || result.jobIds.constFirst() < 0);
        QCOMPARE(m_monitor->pendingStarts(), 0);
        // Both traces of the start must be gone, the count and the file, or the next program start
        // would settle a transfer that did not happen.
        QVERIFY(!QFile::exists(record.fileName()));
    }

    // Files in subfolders count as well: 5 bytes in "a" and 3 in "b/c" make 8 bytes in 2 files,
    // and the folder "b" is not counted.
    void sizeOfAFolder() {
        RcloneServer::writeFile(src("z/a"), "12345");
        RcloneServer::writeFile(src("z/b/c"), "123");
        const auto size = QCoro::waitFor(FileOperation::getSize(entry("src", "z")));
        QVERIFY(size);
        QCOMPARE(size->count, 2);
        QCOMPARE(size->bytes, 8);
    }

    // Without keys a drop on the same remote moves and one on another remote copies; ctrl turns
    // either into the other. For a paste by keyboard the remote does not matter, only whether the
    // entries were cut.
    void dropDecision_data() {
        QTest::addColumn<QString>("targetRemote");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("keyPaste");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("copies");
        QTest::newRow("same remote") << "src" << false << false << false << false;
        QTest::newRow("same remote, ctrl") << "src" << true << false << false << true;
        QTest::newRow("other remote") << "dst" << false << false << false << true;
        QTest::newRow("other remote, ctrl") << "dst" << true << false << false << false;
        // A drop on another remote would copy, but cut entries are moved; the next row shows the
        // reverse, a copy within one remote.
        QTest::newRow("key paste of cut entries") << "dst" << false << true << true << false;
        QTest::newRow("key paste of copied entries") << "src" << false << true << false << true;
    }

    void dropDecision() {
        QFETCH(QString, targetRemote);
        QFETCH(bool, ctrl);
        QFETCH(bool, keyPaste);
        QFETCH(bool, cut);
        QFETCH(bool, copies);
        FileItemPtr item = root("src", "a/b");
        // Decided from the items and the flags alone: "a/b" and "t" do not exist on disk here.
        QCOMPARE(FileOperation::copiesOnDrop({item}, root(targetRemote, "t"), ctrl, keyPaste, cut),
                 copies);
    }
};

NIMBARA_TEST_MAIN(TestFileOperations)
#include "test_file_operations.moc"
