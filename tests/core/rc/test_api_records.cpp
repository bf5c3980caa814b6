#include "core/model/disk_usage.h"
#include "core/model/file_item.h"
#include "core/model/job_status.h"
#include "core/model/provider_item.h"
#include "core/model/remote_about.h"
#include "core/model/remote_item.h"
#include "core/model/stats_item.h"
#include "core/model/transferred_item.h"
#include "core/rc/api.h"

#include "support/isolated_environment.h"

#include <QTest>

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(std::string)

namespace {
Json js(const char *text) {
    return Json::parse(text);
}
} // namespace

// Decoding of the server's answers: what is accepted, what is refused, and how values compare.
class TestApiRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileItemDecoding_data() {
        QTest::addColumn<std::string>("json");
        QTest::addColumn<bool>("valid");
        const char *base =
            "\"IsDir\":false,\"MimeType\":\"text/"
            "plain\",\"ModTime\":\"2024-01-01T00:00:00Z\",\"Name\":\"a\",\"Path\":\"d/a\"";
        const auto with = [base](const char *extra) {
            return std::string("{") + base + extra + "}";
        };
        QTest::newRow("plain") << with(",\"Size\":1") << true;
        QTest::newRow("size as real") << with(",\"Size\":1.0") << false;
        QTest::newRow("size as text") << with(",\"Size\":\"1\"") << false;
        QTest::newRow("size missing") << with("") << false;
        QTest::newRow("hashes") << with(",\"Size\":1,\"Hashes\":{\"md5\":\"ab\"}") << true;
        QTest::newRow("hash not text") << with(",\"Size\":1,\"Hashes\":{\"md5\":1}") << false;
        QTest::newRow("name missing")
            << std::string(
                   "{\"IsDir\":true,\"MimeType\":\"\",\"ModTime\":\"\",\"Path\":\"\",\"Size\":-1}")
            << false;
        QTest::newRow("not an object") << std::string("[]") << false;
    }
    void fileItemDecoding() {
        QFETCH(std::string, json);
        QFETCH(bool, valid);
        bool decoded = true;
        try {
            const FileItemPtr item = FileItem::fromJson(Json::parse(json));
            QVERIFY(!item->Dirty);
            QVERIFY(!item->parent);
        } catch (const RecordDecodeError &) {
            decoded = false;
        }
        QCOMPARE(decoded, valid);
    }

    void fileItemsAreComparedByIdentity() {
        const char *text = "{\"IsDir\":false,\"MimeType\":\"\",\"ModTime\":\"\",\"Name\":\"a\","
                           "\"Path\":\"a\",\"Size\":3}";
        const FileItemPtr a = FileItem::fromJson(js(text));
        const FileItemPtr b = FileItem::fromJson(js(text));
        QVERIFY(a != b);
        QVERIFY(a == a);
        b->parent = a;
        b->remoteItem =
            std::make_shared<RemoteItem>(QStringLiteral("photos"), QStringLiteral("drive"));
        QCOMPARE(b->parent, a);
        QCOMPARE(kErrorFileItem->Name, QStringLiteral("Error"));
        QCOMPARE(kErrorFileItem->Size, -1);
        QVERIFY(!kErrorFileItem->IsDir && !kErrorFileItem->ID && kErrorFileItem->Path.isEmpty());
    }

    void statsDecoding() {
        QVERIFY(StatsItem::fromJson(js("{}")).isEmpty());
        QCOMPARE(StatsItem::fromJson(js("{}")), StatsItem());
        const StatsItem s =
            StatsItem::fromJson(js("{\"bytes\":1.9,\"speed\":3,\"eta\":null,\"transferring\":[{"
                                   "\"name\":\"x\",\"size\":2,\"percentage\":-7.5}]}"));
        QCOMPARE(s.bytes, std::optional<qint64>(1));
        QCOMPARE(s.speed, std::optional<double>(3.0));
        QVERIFY(!s.eta);
        QCOMPARE(s.transferring->first().percentage, std::optional<qint64>(-7));
        QVERIFY(!s.transferring->first().isWaiting);
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError,
                                 StatsItem::fromJson(js("{\"transferring\":[{\"size\":2}]}")));
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError,
                                 StatsItem::fromJson(js("{\"transferring\":[{\"name\":\"x\"}]}")));
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError, StatsItem::fromJson(js("{\"bytes\":\"1\"}")));
        // Encoding writes every field, absent ones as null, in declaration order.
        const Json encoded = StatsItem().toJson();
        QCOMPARE(encoded.size(), size_t(22));
        QCOMPARE(encoded.begin().key(), std::string("bytes"));
        QVERIFY(encoded["lastError"].is_null());
    }

    void jobStatusEqualityIgnoresKeyOrder() {
        const JobStatus a = JobStatus::fromJson(js("{\"id\":3,\"output\":{\"a\":1,\"b\":[1,2]}}"));
        const JobStatus b = JobStatus::fromJson(js("{\"output\":{\"b\":[1,2],\"a\":1},\"id\":3}"));
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        const JobStatus c = JobStatus::fromJson(js("{\"id\":3,\"output\":{\"a\":2,\"b\":[1,2]}}"));
        QVERIFY(a != c);
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError, JobStatus::fromJson(js("{\"finished\":true}")));
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError, JobStatus::fromJson(js("{\"id\":\"3\"}")));
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError,
                                 JobStatus::fromJson(js("{\"id\":3,\"output\":[]}")));
    }

    void remoteAboutWantsExactIntegers() {
        const RemoteAbout used = RemoteAbout::fromJson(js("{\"used\":5}"));
        QCOMPARE(used.used, 5);
        QCOMPARE(used.free, -1);
        QCOMPARE(used.other, -1);
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError, RemoteAbout::fromJson(js("{\"total\":1.5}")));
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError, RemoteAbout::fromJson(js("{\"free\":\"5\"}")));
    }

    void diskUsageAndProviders() {
        const DiskUsage d =
            DiskUsage::fromJson(js("{\"dir\":\"/\",\"info\":{\"Free\":10,\"Total\":20.7}}"));
        QCOMPARE(d.info.value("Free"), 10);
        QCOMPARE(d.info.value("Total"), 20);
        QVERIFY_THROWS_EXCEPTION(
            RecordDecodeError,
            DiskUsage::fromJson(js("{\"dir\":\"/\",\"info\":{\"Free\":\"x\"}}")));
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError, DiskUsage::fromJson(js("{\"dir\":\"/\"}")));

        const ProviderItem p =
            ProviderItem::fromJson(js("{\"Name\":\"s3\",\"Description\":\"S3\"}"));
        QCOMPARE(p.prefix, QString());
        QVERIFY(p.options.isEmpty());
        QVERIFY_THROWS_EXCEPTION(RecordDecodeError,
                                 ProviderItem::fromJson(js("{\"Name\":\"s3\"}")));
    }

    void transferredSpeed_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("speed");
        QTest::newRow("1999 ms") << "2024-05-01T10:00:00.000Z"
                                 << "2024-05-01T10:00:01.999Z" << qint64(1000) << 1000 / 1.999;
        QTest::newRow("same time") << "2024-05-01T10:00:00Z"
                                   << "2024-05-01T10:00:00Z" << qint64(1000) << 0.0;
        QTest::newRow("rclone nanoseconds")
            << "2024-05-01T10:00:00.123456789+02:00"
            << "2024-05-01T10:00:02.123999999+02:00" << qint64(2000) << 1000.0;
        QTest::newRow("no bytes") << "2024-05-01T10:00:00Z"
                                  << "2024-05-01T10:00:02Z" << qint64(0) << 0.0;
        QTest::newRow("unparsable") << "yesterday"
                                    << "2024-05-01T10:00:02Z" << qint64(5) << 0.0;
    }
    void transferredSpeed() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(qint64, bytes);
        QFETCH(double, speed);
        TransferredItem t;
        t.started_at = start;
        t.completed_at = end;
        t.bytes = bytes;
        QCOMPARE(t.getSpeed(), speed);
        const TransferredItem changed = t.copyWith([](TransferredItem &c) { c.error = "x"; });
        QCOMPARE(changed.started_at, t.started_at);
        QCOMPARE(changed.error, std::optional<QString>("x"));
    }

    void jobIds_data() {
        QTest::addColumn<std::string>("answer");
        QTest::addColumn<qint64>("id");
        QTest::newRow("integer") << std::string("{\"jobid\":7}") << qint64(7);
        QTest::newRow("real") << std::string("{\"jobid\":1.0}") << qint64(-1);
        QTest::newRow("text") << std::string("{\"jobid\":\"1\"}") << qint64(-1);
        QTest::newRow("null") << std::string("{\"jobid\":null}") << qint64(-1);
        QTest::newRow("absent") << std::string("{\"ok\":true}") << qint64(0);
    }
    void jobIds() {
        QFETCH(std::string, answer);
        QFETCH(qint64, id);
        QCOMPARE(API::jobIdFromAnswer(Json::parse(answer)), id);
    }

    void prepareFs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fs");
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("drive") << "C:/"
                               << "C:/";
        QTest::newRow("remote") << "photos"
                                << "photos:";
        QTest::newRow("remote with colon") << "photos:"
                                           << "photos:";
        QTest::newRow("dropbox business") << "team"
                                          << "team:/";
    }
    void prepareFs() {
        QFETCH(QString, name);
        QFETCH(QString, fs);
        API::setDropboxBusinessCheck([](const QString &n) { return n == "team"; });
        QCOMPARE(API::prepareFs(name), fs);
        API::setDropboxBusinessCheck({});
    }

    void filterRulesMatchOneName() {
        QCOMPARE(API::exactFilterRule("box/*"), QStringLiteral("/box/\\*"));
        QCOMPARE(API::exactFilterRule("/r[1].pdf"), QStringLiteral("/r\\[1\\].pdf"));
        QCOMPARE(API::exactFilterRule("{a,b}?\\"), QStringLiteral("/\\{a,b\\}\\?\\\\"));
    }

    void fileHandleLimitIsRecognised() {
        // A client that has run out of descriptors cannot even start its network thread under
        // GLib, so the limit is checked on the texts it shows up in.
        QVERIFY(API::isTooManyOpenFiles("socket: Too many open files"));
        QVERIFY(API::isTooManyOpenFiles("open /x: too many open files"));
        QVERIFY(!API::isTooManyOpenFiles("Connection refused"));
    }

    void credentialsStayOutOfTexts() {
        ConnectionInfo c(false, false, "x", "http://u:secret@127.0.0.1:1", "user", "pässword");
        QCOMPARE(API::credentialFor(c),
                 QString::fromLatin1(QByteArray("user:pässword").toBase64()));
        QVERIFY(!API::redactedAddress(c.remoteAddress).contains("secret"));
        c.useAccount = false;
        QCOMPARE(API::credentialFor(c), QString());
        RemoteItem r("s3remote", "s3", false, {}, QString("AWS"),
                     Json::parse("{\"type\":\"s3\",\"secret_access_key\":\"hunter2\"}"));
        QVERIFY(!r.toString().contains("hunter2"));
        QVERIFY(r.toString().contains("secret_access_key"));
    }
};

NIMBARA_TEST_MAIN(TestApiRecords)
#include "test_api_records.moc"
