/*
 * Mounts remotes through a real rclone and checks three things against each other: the outcome
 * MountRuntime returns, the mount table of the kernel and the status stored in the row. Tests
 * build a mount with row(), store it with saved() where the status matters, and mount it with
 * mount(), which waits for the task. All mount points that are really mounted lie below one
 * temporary folder, so mountedBelow() sees what is left and cleanup() can remove it after every
 * test. Tests that need a real mount are skipped where FUSE is missing.
 */
#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_folder.h"
#include "core/mounts/mount_runtime.h"
#include "core/mounts/mount_status.h"
#include "core/rc/api.h"
#include "core/server/connection_controller.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace nimbara::test;

// A mount that fails says why.
#define VERIFY_MOUNTED(saved)                                                                      \
    do {                                                                                           \
        const MountOutcome outcome = mount(saved);                                                 \
        QVERIFY2(outcome.ok, qPrintable(outcome.reason));                                          \
    } while (false)

namespace {

// Needs the device and the helper program: rclone mounts through the first, and cleanup() releases
// leftovers with the second.
bool fuseHere() {
    return QFileInfo::exists(QStringLiteral("/dev/fuse")) &&
           QFileInfo(QStringLiteral("/usr/bin/fusermount3")).isExecutable();
}

// The mount points of the kernel's table below a folder.
QStringList mountedBelow(const QString &root) {
    // Reads the kernel's table instead of looking into the folders, so a dead mount is listed as
    // well, although opening its folder would fail.
    QFile table(QStringLiteral("/proc/self/mounts"));
    QStringList points;
    if (!table.open(QIODevice::ReadOnly))
        return points;
    // The second field of a line is the mount point. The size check passes over the empty piece
    // after the last line break. The kernel writes a space in a path as an escape, which is not
    // decoded here, so the folders used need names without spaces.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 2 && QString::fromUtf8(fields.at(1)).startsWith(root))
            points.append(QString::fromUtf8(fields.at(1)));
    }
    return points;
}

// A mount of another rclone that is then killed with SIGKILL: the folder stays in the mount
// table and answers "transport endpoint is not connected". False when it could not be made.
bool leaveDeadMount(const QString &source, const QString &point) {
    // The folder has to exist before rclone can mount on it.
    QDir().mkpath(point);
    QProcess rclone;
    rclone.start(QStringLiteral("rclone"),
                 {QStringLiteral("mount"), source, point, QStringLiteral("--config"),
                  QStringLiteral("/dev/null")});
    if (!rclone.waitForStarted(10000))
        return false;
    // The process runs on while it serves the mount, so its end cannot be waited for; the folder
    // is polled for up to 30 seconds instead. On an early return the destructor of QProcess kills
    // rclone.
    if (!QTest::qWaitFor([&] { return MountFolder::isMountPoint(point); }, 30000))
        return false;
    // A polite end would let rclone unmount first. Killing it leaves the entry in the mount table,
    // which is the state wanted here.
    rclone.kill();
    rclone.waitForFinished(10000);
    return MountFolder::inspectHere(point) == MountFolder::State::stale;
}

// Returns "(no row)" for a missing row, so that it is not confused with a row that has no status.
QString storedStatus(qint64 id) {
    const std::optional<Mount> row = QCoro::waitFor(Mount::getMount(id));
    return row ? row->status.valueOr(QString()) : QStringLiteral("(no row)");
}

} // namespace

// Saved mounts mounted for real through rclone's mount/mount, and their stored status.
class TestMountRuntime : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;
    // Its destructor deletes the folder with everything in it. Mounts below it have to be gone by
    // then, or the deletion would reach into the mounted remote.
    QTemporaryDir m_root;
    // Set in initTestCase() once the server runs. row() takes the address from it, so rows can
    // only be built after that.
    ConnectionInfo m_connection;

    // Builds a valid mount of the running server without storing it. It has no id until saved()
    // inserts it, so a test that checks the stored status has to go through saved().
    Mount row(const QString &remote, const QString &path, const QString &point) {
        Mount mount;
        mount.rcloneInfo = m_connection.remoteAddress + "_(linux)";
        mount.remoteName = remote;
        mount.remotePath = path;
        mount.mountPoint = point;
        mount.mountCmdType = QStringLiteral("mount");
        mount.vfsCacheMode = QStringLiteral("off");
        mount.vfsCacheMaxAge = QStringLiteral("1h");
        mount.vfsDirCacheTime = QStringLiteral("1s");
        return mount;
    }

    // Works on its own copy and returns it with the new id. The caller has to use the returned
    // mount, as the one passed in still has no id.
    Mount saved(Mount mount) {
        const qint64 id = QCoro::waitFor(Mount::insert(mount));
        mount.id = id;
        return mount;
    }

    // Runs the event loop until the task is done, so signals can already arrive during this call.
    MountOutcome mount(const Mount &mount) {
        return QCoro::waitFor(MountRuntime::instance()->mountRemote(mount));
    }

    void select(const ConnectionInfo &connection) {
        ConnectionController::instance()->setSelectedConnection(connection);
    }

private Q_SLOTS:
    void initTestCase() {
        // Has to come first: the address, user and password read below are those of the started
        // server.
        QVERIFY(m_rclone.start());
        m_connection =
            ConnectionInfo(true, false, QStringLiteral("Embedded"), m_rclone.url(), m_rclone.user(),
                           m_rclone.password(), true, QStringLiteral("linux"));
        ConnectionController::instance()->installAsConnectionSource();
        select(m_connection);
        // Shortens the wait before refreshRequested, which the first mount test listens for.
        MountRuntime::instance()->setRefreshDelay(std::chrono::milliseconds(10));
        // Tests read this file back through a mount of src:docs, as proof that the remote is
        // really served and not just listed.
        RcloneServer::writeFile(m_rclone.srcDir() + "/docs/readme.txt", "hello from src");
    }

    // Whatever a test left mounted goes, also when it failed half-way.
    void cleanup() {
        // The server goes first, so that it can end its own mounts properly. What it does not
        // know, such as a dead mount, is then released with fusermount3; -z detaches it even if it
        // is busy.
        QCoro::waitFor(API::unmountAllActiveMounts());
        for (const QString &point : mountedBelow(m_root.path()))
            QProcess::execute(QStringLiteral("/usr/bin/fusermount3"), {"-u", "-z", point});
        // Fails the test that left a mount behind, instead of letting the next one start with it.
        QCOMPARE(mountedBelow(m_root.path()), QStringList());
        // A test may have selected another server.
        select(m_connection);
    }

    void cleanupTestCase() {
        cleanup();
        // Comes after cleanup(), which selects the connection again.
        ConnectionController::instance()->setSelectedConnection(std::nullopt);
    }

    void mountIntoAnAbsentFolderThenUnmount() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        // Neither "mnt" nor "docs" exists yet, so mounting has to create both levels.
        const QString point = m_root.filePath("mnt/docs");
        QVERIFY(!QFileInfo::exists(point));
        // Created before the mount is made, because the signal may already be sent while mount()
        // waits.
        QSignalSpy refresh(MountRuntime::instance(), &MountRuntime::refreshRequested);
        const Mount docs = saved(row("src", "docs", point));

        const MountOutcome outcome = mount(docs);
        QVERIFY2(outcome.ok, qPrintable(outcome.reason));
        QCOMPARE(mountedBelow(m_root.path()), QStringList{point});
        QFile readme(point + "/readme.txt");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QCOMPARE(readme.readAll(), QByteArray("hello from src"));
        // An open file would keep the mount busy, and the unmount further down would fail.
        readme.close();
        QCOMPARE(storedStatus(*docs.id.value()), MountStatus::mounted);
        // The signal may have come already during the mount; wait() alone would miss it and run
        // into its time limit.
        QVERIFY(!refresh.isEmpty() || refresh.wait(5000));

        // The alias is listed by its target, yet the saved mount is found.
        const QList<Mount> listed = QCoro::waitFor(MountRuntime::instance()->configuredMounts());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().status.valueOr(QString()), MountStatus::mounted);

        // Mounting it again changes nothing and is no failure.
        VERIFY_MOUNTED(docs);
        // A second entry here would mean that the same point had been mounted over.
        QCOMPARE(mountedBelow(m_root.path()).size(), 1);

        const MountOutcome unmounted = QCoro::waitFor(MountRuntime::instance()->unmountSaved(docs));
        QVERIFY2(unmounted.ok, qPrintable(unmounted.reason));
        QCOMPARE(mountedBelow(m_root.path()), QStringList());
        QCOMPARE(storedStatus(*docs.id.value()), MountStatus::unmounted);
        // cleanup() ends mounts but leaves rows alone, so the test removes its own.
        QCoro::waitFor(Mount::remove(*docs.id.value()));
    }

    // Needs no FUSE: each of these mounts is refused or fails before anything is mounted.
    void refusalsSayWhy() {
        const AppLocalizations texts = AppLocalizations::of();
        const QString full = m_root.filePath("full");
        RcloneServer::writeFile(full + "/keep.txt", "mine");
        const Mount overFiles = saved(row("mem", "", full));
        MountOutcome outcome = mount(overFiles);
        QVERIFY(!outcome.ok);
        // Tells a refusal made on this side from a failure of the server: no mount request has
        // gone out.
        QVERIFY(!outcome.requestSent);
        QCOMPARE(outcome.reason, texts.mountFolderExistsAndNotEmpty());
        const std::optional<Mount> stored = QCoro::waitFor(Mount::getMount(*overFiles.id.value()));
        // The refusal is kept with the row too, so the reason can still be shown later.
        QCOMPARE(stored->status.valueOr(QString()), MountStatus::error);
        QCOMPARE(stored->lastError.valueOr(QString()), texts.mountFolderExistsAndNotEmpty());
        QVERIFY(QFileInfo::exists(full + "/keep.txt"));

        // Not stored, so only the outcome can be checked. The value is one hour in nanoseconds,
        // but without a unit it is refused instead of being read that way.
        Mount badAge = row("mem", "", m_root.filePath("age"));
        badAge.vfsCacheMaxAge = QStringLiteral("3600000000000");
        outcome = mount(badAge);
        QVERIFY(!outcome.requestSent);
        QCOMPARE(outcome.reason, texts.invalidCacheDuration(QStringLiteral("3600000000000")));

        Mount noType = row("mem", "", m_root.filePath("type"));
        noType.mountCmdType = QString();
        outcome = mount(noType);
        QVERIFY(!outcome.requestSent);
        // An invalid row is refused before its folder is made, so no empty folder is left behind.
        QVERIFY(!QFileInfo::exists(m_root.filePath("type")));

        // A folder that cannot be made: the server's reason comes back.
        const Mount blocked = row("mem", "", m_root.filePath("full/keep.txt/below"));
        outcome = mount(blocked);
        QVERIFY(!outcome.ok);
        // Only the beginning is compared, as the server's own reason follows it.
        QVERIFY2(outcome.reason.startsWith(
                     texts.failedToCreateMountFolder(m_root.filePath("full/keep.txt/below"))),
                 qPrintable(outcome.reason));
    }

    void serverFailuresAndOtherMounts() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        const QString point = m_root.filePath("shared");
        // The row itself is complete, so the request is sent and rclone refuses it. This is the
        // opposite of the refusals above, where requestSent stays false.
        MountOutcome outcome = mount(row("nosuchremote", "", point));
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.requestSent);
        // The word comes from rclone's own message about a remote missing from its config, so its
        // reason is passed on.
        QVERIFY2(outcome.reason.contains(QStringLiteral("section")), qPrintable(outcome.reason));

        // Neither mount at this point is stored, so the second is refused because of what is
        // mounted there, not because of a row.
        VERIFY_MOUNTED(row("mem", "", point));
        outcome = mount(row("src", "", point));
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.reason, AppLocalizations::of().mountPointAlreadyInUse(point));
    }

    void unansweredListKeepsStoredStatus() {
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        // A failing list gives no information about mounts, which must not be read as an empty
        // list.
        fake.setResponse("mount/listmounts", FakeHttpServer::json(500, R"({"error":"busy"})"));
        fake.setResponse("core/version",
                         FakeHttpServer::json(200, R"({"os":"linux","version":"v1.60.1"})"));
        ConnectionInfo other(false, false, QStringLiteral("Fake"), fake.url(), "u", "p", true,
                             QStringLiteral("linux"));
        Mount mounted = row("gdrive", "", "/mnt/gdrive");
        // The key has to fit the fake server, or the row would not belong to the connection
        // selected below.
        mounted.rcloneInfo = fake.url() + "_(linux)";
        mounted.status = MountStatus::mounted;
        mounted = saved(mounted);
        select(other);
        const QList<Mount> listed = QCoro::waitFor(MountRuntime::instance()->configuredMounts());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().status.valueOr(QString()), MountStatus::mounted);
        // The stored row is checked besides the listed one: a status written by mistake would
        // outlast the failed request.
        QCOMPARE(storedStatus(*mounted.id.value()), MountStatus::mounted);

        // Answered and empty: not mounted any more.
        fake.setResponse("mount/listmounts", FakeHttpServer::json(200, R"({"mountPoints":[]})"));
        // The returned list is not needed; listing the mounts is what brings the stored status up
        // to date.
        QCoro::waitFor(MountRuntime::instance()->configuredMounts());
        QCOMPARE(storedStatus(*mounted.id.value()), MountStatus::unmounted);
        QCoro::waitFor(Mount::remove(*mounted.id.value()));
    }

    void embeddedServerOnAnotherPortKeepsItsMounts() {
        Mount earlier = row("mem", "", "/mnt/earlier");
        // The port in the key is not that of the running server, yet the row has to be listed for
        // it.
        earlier.rcloneInfo = QStringLiteral("http://127.0.0.1:1_(linux)");
        earlier = saved(earlier);
        const QList<Mount> listed = QCoro::waitFor(MountRuntime::instance()->configuredMounts());
        bool found = false;
        // Looks for the one id instead of counting, because rows left by other tests may be listed
        // too.
        for (const Mount &mount : listed)
            found = found || mount.id.value() == earlier.id.value();
        QVERIFY(found);
        QCoro::waitFor(Mount::remove(*earlier.id.value()));
    }

    // A dead mount at a saved mount point (its rclone killed): Mount releases it lazily and
    // mounts; Unmount releases one the server no longer knows; Unmount all says what it did.
    void deadMountsAreRecovered() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        const QString point = m_root.filePath("mnt/dead");
        // The dead mount served the whole source folder, where the file is docs/readme.txt.
        // Finding readme.txt at the top below therefore proves that the new mount of src:docs
        // answers, not the old one.
        QVERIFY(leaveDeadMount(m_rclone.srcDir(), point));
        const Mount docs = saved(row("src", "docs", point));
        const MountOutcome outcome = mount(docs);
        QVERIFY2(outcome.ok, qPrintable(outcome.reason));
        // A single entry means that the dead mount was released first; mounting over it would list
        // the point twice.
        QCOMPARE(mountedBelow(m_root.path()), QStringList{point});
        QFile readme(point + "/readme.txt");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QCOMPARE(readme.readAll(), QByteArray("hello from src"));
        readme.close();
        QCOMPARE(storedStatus(*docs.id.value()), MountStatus::mounted);

        // One the server never knew: unmounting it releases it.
        const QString other = m_root.filePath("mnt/other");
        QVERIFY(leaveDeadMount(m_rclone.srcDir(), other));
        const Mount gone = saved(row("mem", "", other));
        const MountOutcome unmounted = QCoro::waitFor(MountRuntime::instance()->unmountSaved(gone));
        QVERIFY2(unmounted.ok, qPrintable(unmounted.reason));
        // The folder itself is checked, since the outcome could be fine while the dead entry
        // stayed in the table.
        QVERIFY(!MountFolder::isMountPoint(other));
        QCOMPARE(storedStatus(*gone.id.value()), MountStatus::unmounted);

        // Unmount all: the live mount through the server, a dead one released, nothing left.
        QVERIFY(leaveDeadMount(m_rclone.srcDir(), other));
        UnmountAllOutcome all = QCoro::waitFor(MountRuntime::instance()->unmountAllRemotes());
        QVERIFY2(all.ok, qPrintable(all.reason));
        // The two are reported apart: "unmounted" holds what the server ended, "released" what was
        // only detached, and "left" what could not be removed.
        QCOMPARE(all.unmounted, QStringList{point});
        QCOMPARE(all.released, QStringList{other});
        QCOMPARE(all.left, QStringList());
        QCOMPARE(mountedBelow(m_root.path()), QStringList());
        all = QCoro::waitFor(MountRuntime::instance()->unmountAllRemotes());
        // Having nothing to unmount is reported as such, so it can be told from a run that ended
        // some mounts.
        QVERIFY(all.nothingMounted());
        QCoro::waitFor(Mount::remove(*docs.id.value()));
        QCoro::waitFor(Mount::remove(*gone.id.value()));
    }

    // The server ended on its own: its mounts are not "mounted" any more; the automatic ones
    // come back when asked, the others are left alone.
    void automaticMountsComeBackAfterTheServerEnded() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        // Three rows differ in what should bring them back: automatic on this server, not
        // automatic on this server, and automatic on another server.
        Mount automatic = row("src", "docs", m_root.filePath("auto"));
        automatic.autoMount = 1;
        automatic = saved(automatic);
        const Mount manual = saved(row("mem", "", m_root.filePath("manual")));
        Mount otherServer = row("mem", "", m_root.filePath("elsewhere"));
        otherServer.rcloneInfo = QStringLiteral("http://192.0.2.1:5572_(linux)");
        otherServer.autoMount = 1;
        otherServer = saved(otherServer);
        VERIFY_MOUNTED(automatic);
        VERIFY_MOUNTED(manual);

        // Created after the mounts above, so that it counts only what the end of the server sends.
        QSignalSpy elsewhere(MountRuntime::instance(), &MountRuntime::mountsChangedElsewhere);
        // rclone keeps running; the call only tells the runtime that the server is gone, and its
        // reaction is tested.
        QCoro::waitFor(MountRuntime::instance()->serverEnded(m_connection));
        QCOMPARE(storedStatus(*automatic.id.value()), MountStatus::error);
        // Both become "error" and not "unmounted", because nobody asked for these mounts to end.
        QCOMPARE(storedStatus(*manual.id.value()), MountStatus::error);
        QCOMPARE(elsewhere.size(), 1);
        // What rclone still serves here is of no matter to the test: start from nothing.
        QCoro::waitFor(API::unmountAllActiveMounts());

        // Without a list of ids only rows marked as automatic are mounted again.
        const auto failures =
            QCoro::waitFor(MountRuntime::instance()->mountAutomaticMounts(nullptr));
        QVERIFY(failures.isEmpty());
        // "manual" is missing because it is not automatic, "elsewhere" because its row belongs to
        // another server.
        QCOMPARE(mountedBelow(m_root.path()), QStringList{m_root.filePath("auto")});
        QCOMPARE(storedStatus(*automatic.id.value()), MountStatus::mounted);
        QCOMPARE(storedStatus(*manual.id.value()), MountStatus::error);
        for (const Mount &added : {automatic, manual, otherServer})
            QCoro::waitFor(Mount::remove(*added.id.value()));
    }

    // Two asks for one mount at once (the start's automatic mounts and a tray click): one
    // request, one outcome for both.
    void concurrentMountsOfOnePointShareTheRequest() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        const Mount memory = saved(row("mem", "", m_root.filePath("twice")));
        // The server's record of commands covers earlier tests too, so only the difference counts.
        const qsizetype before = m_rclone.calledCommands().count(QStringLiteral("mount/mount"));
        // QCoro tasks start running when they are called, so the first request is under way when
        // the second is made. Waiting for the first before calling again would test a repeated
        // mount instead.
        auto first = MountRuntime::instance()->mountRemote(memory);
        auto second = MountRuntime::instance()->mountRemote(memory);
        const MountOutcome a = QCoro::waitFor(std::move(first));
        const MountOutcome b = QCoro::waitFor(std::move(second));
        QVERIFY2(a.ok && b.ok, qPrintable(a.reason + " / " + b.reason));
        // Both callers get a good outcome, but the server has seen only one mount/mount more.
        QCOMPARE(m_rclone.calledCommands().count(QStringLiteral("mount/mount")), before + 1);
        QCoro::waitFor(Mount::remove(*memory.id.value()));
    }

    // Quitting while a program holds a file open in a mount: rclone cannot unmount it; that is
    // returned with the reason, and the stored status says so instead of "unmounted".
    void busyMountAtServerStopIsReported() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        const QString point = m_root.filePath("busy");
        const Mount docs = saved(row("src", "docs", point));
        VERIFY_MOUNTED(docs);
        // The open file is what makes the mount busy; it has to stay open until the unmount has
        // been tried.
        QFile held(point + "/readme.txt");
        QVERIFY(held.open(QIODevice::ReadOnly));
        const MountsLeft left =
            QCoro::waitFor(MountRuntime::instance()->unmountBeforeServerStops(m_connection));
        // Closed before the checks, because a failing check leaves the function at once and
        // cleanup() has to be able to unmount.
        held.close();
        QCOMPARE(left.mountPoints, QStringList{point});
        QVERIFY(!left.reason.isEmpty());
        const std::optional<Mount> stored = QCoro::waitFor(Mount::getMount(*docs.id.value()));
        QCOMPARE(stored->status.valueOr(QString()), MountStatus::error);
        // The stored text may say more than the reason, so it only has to contain it.
        QVERIFY2(stored->lastError.valueOr(QString()).contains(left.reason),
                 qPrintable(stored->lastError.valueOr(QString())));
        QCoro::waitFor(Mount::remove(*docs.id.value()));
    }

    // A stop unmounts first and names the saved mounts it unmounted; those, automatic or not,
    // are what a restarted server mounts again. A saved mount that was not mounted stays so.
    void serverStopUnmountsFirst() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        // Only "memory" is mounted and "idle" is just stored, and neither is automatic. A restart
        // must therefore tell them apart by the ids the stop returns.
        const Mount memory = saved(row("mem", "", m_root.filePath("stop")));
        const Mount idle = saved(row("src", "docs", m_root.filePath("idle")));
        VERIFY_MOUNTED(memory);
        QCOMPARE(mountedBelow(m_root.path()).size(), 1);
        const MountsLeft left =
            QCoro::waitFor(MountRuntime::instance()->unmountBeforeServerStops(m_connection));
        QCOMPARE(mountedBelow(m_root.path()), QStringList());
        QCOMPARE(storedStatus(*memory.id.value()), MountStatus::unmounted);
        // Holds the ids of rows that were really unmounted, so "idle" is not among them.
        QCOMPARE(left.unmountedIds, QList<qint64>{*memory.id.value()});

        // The ids are passed on as the second argument, which brings "memory" back although it is
        // not automatic.
        const auto failures = QCoro::waitFor(
            MountRuntime::instance()->mountAutomaticMounts(nullptr, left.unmountedIds));
        QVERIFY(failures.isEmpty());
        QCOMPARE(mountedBelow(m_root.path()), QStringList{m_root.filePath("stop")});
        QCOMPARE(storedStatus(*memory.id.value()), MountStatus::mounted);
        QVERIFY(storedStatus(*idle.id.value()) != MountStatus::mounted);
        // Ends the mount while its row still exists; the rows are removed afterwards.
        QCoro::waitFor(API::unmountAllActiveMounts());
        for (const Mount &added : {memory, idle})
            QCoro::waitFor(Mount::remove(*added.id.value()));
    }
};

NIMBARA_TEST_MAIN(TestMountRuntime)
#include "test_mount_runtime.moc"
