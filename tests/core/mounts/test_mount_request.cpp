/*
 * Checks how a saved mount becomes the JSON body of a mount/mount request, and which rows are
 * refused before there is a request. Each test takes the complete row of savedMount(), changes
 * what it needs and calls MountRequest::fromMount. That call reports a refusal through its failure
 * text, while an empty text means that the body can be used. The body is compared by keys as well
 * as by values, because a key left out means something different from a key with a default.
 */
#include "core/mounts/mount_request.h"

#include "support/isolated_environment.h"

#include <QTest>

using Json = nlohmann::ordered_json;

namespace {

// Fills the columns the request is built from with values that are valid and differ from the
// fallbacks, so a value that was ignored shows up in fullRow().
Mount savedMount() {
    Mount mount;
    mount.id = 7;
    mount.rcloneInfo = QStringLiteral("http://127.0.0.1:5582_(linux)");
    mount.remoteName = QStringLiteral("gdrive");
    mount.remotePath = QStringLiteral("docs/films");
    mount.mountPoint = QStringLiteral("/mnt/gdrive");
    mount.mountCmdType = QStringLiteral("mount");
    mount.volumeName = QStringLiteral("Films");
    mount.networkMode = 1;
    mount.allowOther = 0;
    // Set on purpose: only with a 1 here does the missing AllowNonEmpty in the body prove that the
    // column is not passed on.
    mount.allowNonEmpty = 1;
    mount.vfsCacheMode = QStringLiteral("full");
    mount.vfsCacheMaxSize = QStringLiteral("10G");
    mount.vfsCacheMaxAge = QStringLiteral("2h");
    mount.vfsDirCacheTime = QStringLiteral("30s");
    mount.readOnly = 1;
    mount.vfsFilePerms = QStringLiteral("644");
    mount.vfsDirPerms = QStringLiteral("755");
    return mount;
}

// An ordered_json keeps the order in which keys were added, so comparing this list checks the
// order of the keys too.
QStringList keysOf(const Json &object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

} // namespace

// One saved mount turned into one mount/mount request.
class TestMountRequest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullRow() {
        // Starts with a text to show that a successful call clears the failure; a caller may pass
        // the same string again.
        QString failure = QStringLiteral("stale");
        const MountRequest request = MountRequest::fromMount(savedMount(), &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const Json body = request.body();
        QCOMPARE(keysOf(body),
                 QStringList({"fs", "mountPoint", "mountType", "mountOpt", "vfsOpt"}));
        // The path as listed: no "/" is put in front of it.
        QCOMPARE(body["fs"].get<std::string>(), std::string("gdrive:docs/films"));
        QCOMPARE(body["mountPoint"].get<std::string>(), std::string("/mnt/gdrive"));
        QCOMPARE(keysOf(body["mountOpt"]),
                 QStringList({"VolumeName", "NetworkMode", "AllowOther"}));
        // The row holds the numbers 1 and 0. The request needs real JSON booleans, and get<bool>()
        // throws on a number.
        QCOMPARE(body["mountOpt"]["NetworkMode"].get<bool>(), true);
        QCOMPARE(body["mountOpt"]["AllowOther"].get<bool>(), false);
        const Json &vfs = body["vfsOpt"];
        QCOMPARE(keysOf(vfs), QStringList({"CacheMode", "CacheMaxSize", "CacheMaxAge",
                                           "DirCacheTime", "ReadOnly", "FilePerms", "DirPerms"}));
        QCOMPARE(vfs["CacheMode"].get<std::string>(), std::string("full"));
        // Sizes are binary: "10G" is 10 times 2^30, or 10737418240 bytes.
        QCOMPARE(vfs["CacheMaxSize"].get<qint64>(), 10LL << 30);
        // Durations go out as nanoseconds: "2h" is 7200 seconds, or 7200000000000.
        QCOMPARE(vfs["CacheMaxAge"].get<qint64>(), 7200LL * 1000000000LL);
        QCOMPARE(vfs["DirCacheTime"].get<qint64>(), 30LL * 1000000000LL);
        QCOMPARE(vfs["ReadOnly"].get<bool>(), true);
        // The saved text is read as octal digits: "644" becomes 0644, which is the number 420 in
        // JSON, not 644.
        QCOMPARE(vfs["FilePerms"].get<int>(), 0644);
        QCOMPARE(vfs["DirPerms"].get<int>(), 0755);
        // We check the folder ourselves; the server is never told to mount over files.
        QVERIFY(!vfs.contains("AllowNonEmpty"));
        QVERIFY(!body["mountOpt"].contains("AllowNonEmpty"));
    }

    // Columns are blanked in three ways, as null, as unset and as empty text, and each of them has
    // to count as no value.
    void emptyPathAndDefaults() {
        Mount mount = savedMount();
        mount.remotePath = QString();
        mount.volumeName.setNull();
        mount.vfsCacheMode.setNull();
        mount.vfsCacheMaxSize = QString();
        mount.vfsCacheMaxAge.setNull();
        mount.vfsDirCacheTime.unset();
        mount.vfsFilePerms = QString();
        mount.vfsDirPerms.setNull();
        QString failure;
        const Json body = MountRequest::fromMount(mount, &failure).body();
        QVERIFY(failure.isEmpty());
        // The colon stays when there is no path: "gdrive:" is the root of the remote.
        QCOMPARE(body["fs"].get<std::string>(), std::string("gdrive:"));
        QCOMPARE(body["mountOpt"]["VolumeName"].get<std::string>(), std::string());
        const Json &vfs = body["vfsOpt"];
        QCOMPARE(vfs["CacheMode"].get<std::string>(), std::string("off"));
        // A blank size becomes -1, rclone's value for no limit. Zero would be a size.
        QCOMPARE(vfs["CacheMaxSize"].get<qint64>(), -1LL);
        // One hour and one minute, as durations: not 3600 and 60 nanoseconds.
        QCOMPARE(vfs["CacheMaxAge"].get<qint64>(), 3600LL * 1000000000LL);
        QCOMPARE(vfs["DirCacheTime"].get<qint64>(), 60LL * 1000000000LL);
        // Blank permissions have no fallback here. Their keys are left out, so the server's own
        // values apply.
        QVERIFY(!vfs.contains("FilePerms"));
        QVERIFY(!vfs.contains("DirPerms"));
    }

    // The first column is the name that Mount::visitFields gives a field. The last is a part of
    // the refusal: a general text for a missing column, or the refused value in quotes.
    void refused_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reasonHolds");
        QTest::newRow("no mount type") << "mountCmdType"
                                       << ""
                                       << "Invalid mount config";
        QTest::newRow("no mount point") << "mountPoint"
                                        << ""
                                        << "Invalid mount config";
        QTest::newRow("no remote") << "remoteName"
                                   << ""
                                   << "Invalid mount config";
        QTest::newRow("size not a size") << "vfsCacheMaxSize"
                                         << "abc"
                                         << "\"abc\"";
        // A number without a unit is refused, since it could mean seconds as well as nanoseconds.
        QTest::newRow("age without unit") << "vfsCacheMaxAge"
                                          << "3600"
                                          << "\"3600\"";
        QTest::newRow("dir cache garbage") << "vfsDirCacheTime"
                                           << "soon"
                                           << "\"soon\"";
        // Only octal digits are permissions; the notation of ls is refused.
        QTest::newRow("permissions") << "vfsFilePerms"
                                     << "rw-r--r--"
                                     << "\"rw-r--r--\"";
    }
    void refused() {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, reasonHolds);
        Mount mount = savedMount();
        // The fields have different types, so the assignment is compiled only for text columns. A
        // column name that matches no field would leave the row valid and the failure empty, and
        // the check below would then fail.
        Mount::visitFields(mount, [&](const char *name, auto &field) {
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, DbField<QString>>)
                if (column == QLatin1String(name))
                    field = value;
        });
        QString failure;
        MountRequest::fromMount(mount, &failure);
        QVERIFY2(failure.contains(reasonHolds), qPrintable(failure));
    }
};

NIMBARA_TEST_MAIN(TestMountRequest)
#include "test_mount_request.moc"
