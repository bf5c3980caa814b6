/*
 * Checks how a server's mount defaults are decoded into MountOptions, and what MountController
 * still holds after a fetch goes wrong. The decoding tests start from the JSON of defaults(),
 * change or remove a key and look at what MountOptions::fromJson makes of it. The fetching tests
 * run fetchOutcome() against the one shared controller, so they set its defaults and the
 * connection to use before they fetch. One of them is answered by a fake HTTP server, the last by
 * a real rclone.
 */
#include "core/base/json_fields.h"
#include "core/mounts/mount_controller.h"
#include "core/rc/api.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QTest>

#include <qcoro/qcorotask.h>

using namespace nimbara::test;
using Json = nlohmann::ordered_json;

namespace {

// Holds in one document what the tests below answer from two requests: the "mount" and "vfs"
// blocks and the "mountTypes" list. Durations are counts of nanoseconds, and permissions are
// decimal because JSON has no octal numbers.
Json defaults() {
    return Json::parse(R"({
        "mount": {"AllowOther": false, "VolumeName": "vol", "NetworkMode": true},
        "vfs": {"ReadOnly": false, "DirCacheTime": 300000000000, "CacheMode": 2,
                "CacheMaxAge": 3600000000000, "CacheMaxSize": -1, "DirPerms": 511,
                "FilePerms": 438},
        "mountTypes": ["mount", "cmount"]})");
}

// The fetch's outcome, caught where it happens (a throwing task never completes waitFor).
QCoro::Task<QString> fetchOutcome() {
    // Stays empty when nothing is thrown, so callers read an empty text as a fetch that ended
    // without an exception.
    QString failure;
    try {
        auto fetch = MountController::instance()->fetchMountOptions();
        co_await std::move(fetch);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    co_return failure;
}

} // namespace

// The server's mount defaults, and what a fetch that fails does to the ones held.
class TestMountDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cacheMode_data() {
        QTest::addColumn<QByteArray>("value"); // JSON, or empty for an absent key
        QTest::addColumn<QString>("mode");
        // The numbers 0 to 3 are positions in the list off, minimal, writes, full, so 2 gives
        // "writes".
        QTest::newRow("0") << QByteArray("0") << "off";
        QTest::newRow("1") << QByteArray("1") << "minimal";
        QTest::newRow("2") << QByteArray("2") << "writes";
        QTest::newRow("3") << QByteArray("3") << "full";
        // A number outside 0 to 3 falls back to "writes" instead of failing the whole decode.
        QTest::newRow("7") << QByteArray("7") << "writes";
        QTest::newRow("-1") << QByteArray("-1") << "writes";
        // A mode given as text is taken by its name.
        QTest::newRow("text") << QByteArray("\"full\"") << "full";
        QTest::newRow("null") << QByteArray("null") << "writes";
        // A boolean is not read as the number 1, which would have given "minimal".
        QTest::newRow("bool") << QByteArray("true") << "writes";
        QTest::newRow("absent") << QByteArray() << "writes";
    }
    void cacheMode() {
        QFETCH(QByteArray, value);
        QFETCH(QString, mode);
        Json json = defaults();
        // An empty value removes the key, while the "null" row keeps the key with a JSON null.
        // Both have to end at the fallback.
        if (value.isEmpty())
            json["vfs"].erase("CacheMode");
        else
            json["vfs"]["CacheMode"] = Json::parse(value.toStdString());
        QCOMPARE(MountOptions::fromJson(json).vfs.cacheMode, mode);
    }

    void recordsAndCopies() {
        Json json = defaults();
        // The document has NetworkMode as true, so the false expected below can only come from the
        // missing key. Unlike VolumeName, this key may be absent.
        json["mount"].erase("NetworkMode");
        const MountOptions options = MountOptions::fromJson(json);
        QCOMPARE(options.mount.networkMode, false);
        QCOMPARE(options.mount.volumeNameText, QStringLiteral("vol"));
        QCOMPARE(options.mountTypes, QStringList({"mount", "cmount"}));
        QCOMPARE(options.cacheModes, QStringList({"off", "minimal", "writes", "full"}));
        // Durations are shown with their units, permissions in octal.
        QCOMPARE(options.vfs.cacheMaxAgeText, QStringLiteral("1h"));
        // 300000000000 nanoseconds are 300 seconds, shown as 5m.
        QCOMPARE(options.vfs.dirCacheTimeText, QStringLiteral("5m"));
        // 511 is 7*64 + 7*8 + 7, hence 777; 438 is 6*64 + 6*8 + 6, hence 666.
        QCOMPARE(options.vfs.dirPermsText, QStringLiteral("777"));
        QCOMPARE(options.vfs.filePermsText, QStringLiteral("666"));

        MountOptions edited = options;
        edited.selectedMountType = QStringLiteral("cmount");
        edited.mount.volumeNameText = QStringLiteral("typed");
        // copy() differs from a plain C++ copy: the chosen mount type and the typed volume name
        // are dropped, and the text is again the one the server gave.
        const MountOptions copy = edited.copy();
        QCOMPARE(copy.selectedMountType, QString());
        QCOMPARE(copy.mount.volumeNameText, QStringLiteral("vol"));
    }

    void missingOrWrongKeysFail_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // empty: removed
        QTest::newRow("no volume name") << "mount"
                                        << "VolumeName" << QByteArray();
        // Text is not converted to a boolean; a wrong type fails just as a missing key does.
        QTest::newRow("allow other as text") << "mount"
                                             << "AllowOther" << QByteArray("\"no\"");
        // A duration has to be a whole number, so 1.5 is refused rather than cut to 1.
        QTest::newRow("age as real") << "vfs"
                                     << "CacheMaxAge" << QByteArray("1.5");
        QTest::newRow("no read only") << "vfs"
                                      << "ReadOnly" << QByteArray();
    }
    void missingOrWrongKeysFail() {
        QFETCH(QString, block);
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        Json json = defaults();
        if (value.isEmpty())
            json[block.toStdString()].erase(key.toStdString());
        else
            json[block.toStdString()][key.toStdString()] = Json::parse(value.toStdString());
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError, MountOptions::fromJson(json));
    }

    void aBadAnswerKeepsTheDefaults() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        const ConnectionInfo target(false, false, "fake", server.url(), "u", "p", true);
        // The lambda keeps its own copy of the connection, so it does not depend on the local
        // variable.
        API::setConnectionSource([target] { return std::optional(target); });
        MountController *controller = MountController::instance();
        controller->setDefaults(MountOptions::fromJson(defaults()));

        // The missing volume name is what makes this answer undecodable. The mount types are left
        // out because the fetch gets them from mount/types.
        Json bad = defaults();
        bad["mount"].erase("VolumeName");
        bad.erase("mountTypes");
        server.setResponse("options/get",
                           FakeHttpServer::json(200, QByteArray::fromStdString(bad.dump())));
        // The type "x" occurs in no defaults held here, so the comparison with mount and cmount
        // further down would show if this answer had replaced them.
        server.setResponse("mount/types", FakeHttpServer::json(200, R"({"mountTypes": ["x"]})"));
        QVERIFY(!QCoro::waitFor(fetchOutcome()).isEmpty());
        QCOMPARE(controller->defaults()->mount.volumeName, QStringLiteral("vol"));

        // An HTTP error is treated differently from an undecodable answer: the fetch ends without
        // an exception, yet the defaults held before stay.
        server.setResponse("options/get", FakeHttpServer::json(500, R"({"error": "no"})"));
        QCOMPARE(QCoro::waitFor(fetchOutcome()), QString());
        QCOMPARE(controller->defaults()->mountTypes, QStringList({"mount", "cmount"}));
        // The source is shared by all requests and points at the local fake server, which ends
        // with this function.
        API::setConnectionSource({});
    }

    void theServersAnswerReads() {
        RcloneServer rclone;
        QVERIFY(rclone.start());
        rclone.useForRequests();
        // Empties the controller first, so the values read below can only come from this fetch.
        MountController::instance()->setDefaults(std::nullopt);
        QCOMPARE(QCoro::waitFor(fetchOutcome()), QString());
        const auto &read = MountController::instance()->defaults();
        QVERIFY(read);
        QVERIFY(read->mountTypes.contains(QStringLiteral("mount")));
        QCOMPARE(read->vfs.cacheMode, QStringLiteral("off"));
        QCOMPARE(read->vfs.cacheMaxAgeText, QStringLiteral("1h"));
    }
};

NIMBARA_TEST_MAIN(TestMountDefaults)
#include "test_mount_defaults.moc"
