/*
 * Checks the comparison of saved mounts with the mounts a server reports as active, on plain
 * values without a server or a database. Each test builds rows with saved() and entries with
 * active(), passes them to MountReconciler::reconcile with a predicate that picks the connection's
 * rows, and reads the result. That result has two parts: the rows to show with their new status,
 * and the status writes still to be stored, which hold only the rows whose status changed.
 */
#include "core/mounts/mount_reconciler.h"

#include "support/isolated_environment.h"

#include <QTest>

namespace {

// A key joins a server's address and its system. The two differ, so rows of one connection can be
// told from rows of the other.
const QString kKeyA = QStringLiteral("http://10.0.0.1:5572_(windows)");
const QString kKeyB = QStringLiteral("http://10.0.0.2:5572_(linux)");

Mount saved(qint64 id, const QString &key, const QString &remote, const QString &path,
            const QString &point, const QString &status) {
    Mount mount;
    mount.id = id;
    mount.rcloneInfo = key;
    mount.remoteName = remote;
    mount.remotePath = path;
    mount.mountPoint = point;
    mount.status = status;
    return mount;
}

MountPoint active(const QString &fs, const QString &point) {
    MountPoint entry;
    entry.fs = fs;
    entry.mountPoint = point;
    return entry;
}

// Returns "(absent)" for a row that is not in the result, so that a dropped row cannot be mistaken
// for one with an empty status. A row without an id counts as -1 and matches none of the ids used
// here.
QString statusOf(const MountReconciler::Result &result, qint64 id) {
    for (const Mount &mount : result.mounts)
        if (mount.id.valueOr(-1) == id)
            return mount.status.valueOr(QString());
    return QStringLiteral("(absent)");
}

// Captures the key by value, because the predicate is used after this function has returned.
MountReconciler::BelongsToConnection keyIs(const QString &key) {
    return [key](const QString &stored) { return stored == key; };
}

} // namespace

// The stored status of saved mounts against the server's list of active mounts.
class TestMountReconciler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every row meets the same active entry, gdrive{x1y2}:docs at X:, so the outcome depends only
    // on the saved path and mount point. Both have to agree.
    void tagsAndPathForms_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path with slash") << "/docs"
                                         << "X:"
                                         << "mounted";
        QTest::newRow("path without slash") << "docs"
                                            << "X:"
                                            << "mounted";
        QTest::newRow("other mount point") << "docs"
                                           << "Y:"
                                           << "configured";
        QTest::newRow("other path") << "music"
                                    << "X:"
                                    << "configured";
    }
    void tagsAndPathForms() {
        QFETCH(QString, path);
        QFETCH(QString, point);
        QFETCH(QString, expected);
        // The tag in braces has to go before names are compared: gdrive{x1y2}:docs becomes
        // gdrive:docs, which the saved remote "gdrive" matches with the path "docs" as well as
        // "/docs".
        const auto result = MountReconciler::reconcile(
            {saved(1, kKeyA, "gdrive", path, point, "configured")},
            QList<MountPoint>{active("gdrive{x1y2}:docs", "X:")}, keyIs(kKeyA));
        QCOMPARE(statusOf(result, 1), expected);
    }

    void emptyPathMatchesBothRootForms() {
        for (const QString &fs : {QStringLiteral("gdrive:"), QStringLiteral("gdrive:/")}) {
            // The mount points differ too: "/mnt/g" is saved and "/mnt/g/" is reported. The slash
            // at the end must not matter.
            const auto result = MountReconciler::reconcile(
                {saved(1, kKeyA, "gdrive", QString(), "/mnt/g", "unmounted")},
                QList<MountPoint>{active(fs, "/mnt/g/")}, keyIs(kKeyA));
            QCOMPARE(statusOf(result, 1), QStringLiteral("mounted"));
            // The stored status was "unmounted", so the change to "mounted" has to be written
            // back.
            QCOMPARE(result.statusWrites, (QList<QPair<qint64, QString>>{{1, "mounted"}}));
        }
    }

    void onlyTheSelectedConnectionsMounts() {
        const QList<Mount> rows = {saved(1, kKeyA, "a", "", "/mnt/a", "mounted"),
                                   saved(2, kKeyB, "b", "", "/mnt/b", "mounted"),
                                   saved(3, kKeyA, "c", "", "/mnt/c", "error")};
        // An empty list is an answer and says that nothing is mounted, in contrast to
        // std::nullopt, which means that no answer came.
        const auto result = MountReconciler::reconcile(rows, QList<MountPoint>{}, keyIs(kKeyA));
        QCOMPARE(result.mounts.size(), 2);
        QCOMPARE(statusOf(result, 1), QStringLiteral("unmounted"));
        // A failed mount keeps its "error" when it is not active; "unmounted" would hide the
        // failure. So it appears in no write either.
        QCOMPARE(statusOf(result, 3), QStringLiteral("error"));
        // Another connection's mount is neither shown nor written.
        QCOMPARE(statusOf(result, 2), QStringLiteral("(absent)"));
        QCOMPARE(result.statusWrites, (QList<QPair<qint64, QString>>{{1, "unmounted"}}));
    }

    void unansweredListChangesNothing() {
        const QList<Mount> rows = {saved(1, kKeyA, "a", "", "/mnt/a", "mounted")};
        // Without a list nothing is known about the mounts, so the stored "mounted" is shown as it
        // is and nothing is written.
        const auto result = MountReconciler::reconcile(rows, std::nullopt, keyIs(kKeyA));
        QCOMPARE(statusOf(result, 1), QStringLiteral("mounted"));
        QVERIFY(result.statusWrites.isEmpty());
    }

    void mountedStaysWithoutWrite() {
        const auto result = MountReconciler::reconcile(
            {saved(1, kKeyA, "mem", "bucket", "/mnt/m", "mounted")},
            QList<MountPoint>{active("mem:bucket", "/mnt/m")}, keyIs(kKeyA));
        QCOMPARE(statusOf(result, 1), QStringLiteral("mounted"));
        // The row was already "mounted" and is still active, so there is nothing to store.
        QVERIFY(result.statusWrites.isEmpty());
    }

    // rclone names an alias by its target and a local remote by its absolute path.
    void targetNamesMatchByMountPoint() {
        // "/tmp/tree/src" holds no remote name to compare. The mount point decides, as exactly one
        // saved mount uses it.
        const auto alias = MountReconciler::reconcile(
            {saved(1, kKeyA, "src", "", "/mnt/s", "configured")},
            QList<MountPoint>{active("/tmp/tree/src", "/mnt/s")}, keyIs(kKeyA));
        QCOMPARE(statusOf(alias, 1), QStringLiteral("mounted"));
        // Here the remote name "loc" agrees and only the path differs, "data" against
        // "/home/ann/data".
        const auto local = MountReconciler::reconcile(
            {saved(1, kKeyA, "loc", "data", "/mnt/l", "configured")},
            QList<MountPoint>{active("loc:/home/ann/data", "/mnt/l")}, keyIs(kKeyA));
        QCOMPARE(statusOf(local, 1), QStringLiteral("mounted"));
        // Another remote at that mount point is not this one.
        const auto other = MountReconciler::reconcile(
            {saved(1, kKeyA, "gdrive", "docs", "/mnt/l", "configured")},
            QList<MountPoint>{active("dropbox:docs", "/mnt/l")}, keyIs(kKeyA));
        // The entry names a remote of its own, so an equal path and mount point are not enough.
        QCOMPARE(statusOf(other, 1), QStringLiteral("configured"));
        // Two saved mounts there: no guessing.
        const auto two = MountReconciler::reconcile(
            {saved(1, kKeyA, "src", "", "/mnt/s", "configured"),
             saved(2, kKeyA, "dst", "", "/mnt/s", "configured")},
            QList<MountPoint>{active("/tmp/tree/src", "/mnt/s")}, keyIs(kKeyA));
        // The entry could belong to either row, so both keep the status they had.
        QCOMPARE(statusOf(two, 1), QStringLiteral("configured"));
        QCOMPARE(statusOf(two, 2), QStringLiteral("configured"));
    }

    void withoutTags() {
        QCOMPARE(MountReconciler::withoutTags(QStringLiteral("gdrive{a1b2}:docs")),
                 QStringLiteral("gdrive:docs"));
        // Every tag is removed, not just the first: a{1}b{2}:x loses {1} and {2}.
        QCOMPARE(MountReconciler::withoutTags(QStringLiteral("a{1}b{2}:x")),
                 QStringLiteral("ab:x"));
    }
};

NIMBARA_TEST_MAIN(TestMountReconciler)
#include "test_mount_reconciler.moc"
