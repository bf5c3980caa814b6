#include "core/model/option.h"
#include "core/model/provider_item.h"
#include "core/remotes/new_remote_provider_item.h"
#include "core/remotes/providers.h"
#include "core/remotes/remote_provider_info.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoroTask>
#include <QSet>
#include <QTest>

#include <nlohmann/json.hpp>

using nimbara::test::RcloneServer;
using Json = nlohmann::ordered_json;

namespace {

int countIf(const QList<RemoteProviderInfo> &rows,
            const std::function<bool(const RemoteProviderInfo &)> &test) {
    return int(std::count_if(rows.cbegin(), rows.cend(), test));
}

const Option *findOption(const ProviderItem &item, const QString &name) {
    for (const Option &option : item.options)
        if (option.name == name)
            return &option;
    return nullptr;
}

Json optionJson(const char *name) {
    return Json{{"Name", name},      {"Help", "line one\nline two"},
                {"Required", false}, {"IsPassword", false},
                {"Advanced", false}, {"Type", "string"},
                {"DefaultStr", "d"}};
}

} // namespace

// The built-in catalogue of storage services, the backends of Debian's rclone read from
// config/providers, and the join of the two that the picker and the form offer.
class TestProviderCatalogue : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_rclone.start());
        m_rclone.useForRequests();
        QCoro::waitFor(Providers::instance()->init());
        QVERIFY(!Providers::instance()->providers().isEmpty());
    }

    void cleanupTestCase() { m_rclone.stop(); }

    void catalogueRows() {
        const QList<RemoteProviderInfo> &rows = remoteProviderInfoList();
        QCOMPARE(rows.size(), 99);
        const auto inCategory = [&rows](RemoteCategory category) {
            return countIf(
                rows, [category](const RemoteProviderInfo &r) { return r.category == category; });
        };
        QCOMPARE(inCategory(RemoteCategory::personal), 48);
        QCOMPARE(inCategory(RemoteCategory::s3_compatible), 34);
        QCOMPARE(inCategory(RemoteCategory::virtual_), 9);
        QCOMPARE(inCategory(RemoteCategory::servers), 5);
        QCOMPARE(inCategory(RemoteCategory::business), 3);
        QCOMPARE(countIf(rows, [](const RemoteProviderInfo &r) { return r.cliOnly; }), 5);
        QCOMPARE(countIf(rows, [](const RemoteProviderInfo &r) { return r.allOptionsAdvanced; }),
                 4);
        QSet<QString> keys;
        for (const RemoteProviderInfo &row : rows)
            keys.insert(row.name);
        QCOMPARE(keys.size(), 99);
        // Several rows share a backend; the first of each stands for it.
        const auto firstOf = [&rows](const QString &backend) {
            for (const RemoteProviderInfo &row : rows)
                if (row.baseProvider == backend)
                    return row.displayName;
            return QString();
        };
        QCOMPARE(countIf(rows, [](const RemoteProviderInfo &r) { return r.baseProvider == "s3"; }),
                 34);
        QCOMPARE(firstOf("s3"), QStringLiteral("Amazon S3"));
        QCOMPARE(firstOf("drive"), QStringLiteral("Google Drive"));
        QCOMPARE(firstOf("dropbox"), QStringLiteral("Dropbox"));
        QCOMPARE(firstOf("box"), QStringLiteral("Box"));
        QCOMPARE(remoteCategoryText(RemoteCategory::virtual_),
                 QStringLiteral("RemoteCategory.virtual"));
    }

    void lookupsGoByKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("drive") << "drive"
                               << "Google Drive" << false;
        QTest::newRow("AWS") << "AWS"
                             << "Amazon S3" << false;
        QTest::newRow("GCS is the S3 row") << "GCS"
                                           << "GCS S3" << false;
        QTest::newRow("google cloud storage") << "google cloud storage"
                                              << "GCS" << false;
        QTest::newRow("backend is no key") << "s3"
                                           << "s3" << true;
        QTest::newRow("display name is no key") << "Amazon S3"
                                                << "Amazon S3" << true;
        QTest::newRow("empty") << ""
                               << "" << true;
        QTest::newRow("storj") << "storj"
                               << "Storj" << false;
        QTest::newRow("Storj") << "Storj"
                               << "Storj S3" << false;
    }

    void lookupsGoByKey() {
        QFETCH(QString, key);
        QFETCH(QString, displayName);
        QFETCH(bool, fallback);
        const RemoteProviderInfo row = getRemoteProviderInfoByName(key);
        QCOMPARE(row.displayName, displayName);
        QCOMPARE(getDisplayNameRemoteProviderInfoList(key), displayName);
        QCOMPARE(row.category == RemoteCategory::unknown, fallback);
        if (fallback) {
            QCOMPARE(row.baseProvider, key);
            QCOMPARE(row.name, key);
            QVERIFY(row.necessaryOptions.isEmpty());
            QVERIFY(!row.cliOnly && !row.allOptionsAdvanced);
        }
    }

    void serverBackendsAreAdjusted() {
        const QList<ProviderItem> &backends = Providers::instance()->providers();
        const auto backend = [&backends](const QString &name) -> const ProviderItem * {
            for (const ProviderItem &item : backends)
                if (item.name == name)
                    return &item;
            return nullptr;
        };
        const ProviderItem *s3 = backend("s3");
        QVERIFY(s3);
        QVERIFY(findOption(*s3, "provider")->required);
        QVERIFY(!findOption(*s3, "provider")->modified);
        const Option *bucket = findOption(*s3, "no_check_bucket");
        QVERIFY(bucket && !bucket->advanced && bucket->modified);
        QCOMPARE(bucket->value, QStringLiteral("true"));
        QVERIFY(findOption(*backend("drive"), "client_id")->advanced);
        QVERIFY(findOption(*backend("drive"), "client_secret")->advanced);
        const Option *business = findOption(*backend("dropbox"), "dropbox_business");
        QVERIFY(business && business->advanced && business->type == "bool");
        QCOMPARE(business->value, QStringLiteral("false"));
        QVERIFY(!findOption(*backend("box"), "dropbox_business"));
        // Help reads as one line.
        for (const ProviderItem &item : backends)
            for (const Option &option : item.options)
                QVERIFY2(!option.help.contains('\n'), qPrintable(option.name));
    }

    void decodingFailures_data() {
        QTest::addColumn<QString>("broken");
        QTest::newRow("no Required") << "Required";
        QTest::newRow("no Type") << "Type";
        QTest::newRow("no Help") << "Help";
        QTest::newRow("example value no text") << "example";
    }

    void decodingFailures() {
        QFETCH(QString, broken);
        Json option = optionJson("x");
        if (broken == "example")
            option["Examples"] = Json::array({Json{{"Value", 5}, {"Help", "five"}}});
        else
            option.erase(broken.toStdString());
        const Json provider{{"Name", "b"}, {"Description", "B"}, {"Options", {option}}};
        QVERIFY_THROWS_EXCEPTION(std::exception, ProviderItem::fromJson(provider));
        // A good entry reads; help lines are joined.
        const ProviderItem good = ProviderItem::fromJson(
            Json{{"Name", "b"}, {"Description", "B"}, {"Options", {optionJson("x")}}});
        QCOMPARE(good.options.first().help, QStringLiteral("line one line two"));
        QCOMPARE(good.options.first().value, QStringLiteral("d"));
    }

    void copiesStartAtTheDefault() {
        Option option = Option::fromJson(optionJson("x"));
        option.value = QStringLiteral("typed");
        option.modified = true;
        const Option copy = option.copy();
        QCOMPARE(copy.value, QStringLiteral("d"));
        QVERIFY(copy.modified);
    }

    void joinWithTheServer() {
        const QList<NewRemoteProviderItem> items = getNewRemoteProviderItems();
        // Debian's 1.60 offers 82 catalogue rows and one backend the catalogue lacks.
        QCOMPARE(items.size(), 83);
        QCOMPARE(items.last().name, QStringLiteral("amazon cloud drive"));
        QCOMPARE(items.last().providerInfo.category, RemoteCategory::unknown);
        QCOMPARE(items.last().providerInfo.displayName, QStringLiteral("amazon cloud drive"));
        QVERIFY(std::none_of(items.cbegin(), items.cend(), [](const NewRemoteProviderItem &i) {
            return i.providerInfo.name == QLatin1String("tardigrade");
        }));
        const int s3 =
            int(std::count_if(items.cbegin(), items.cend(),
                              [](const NewRemoteProviderItem &i) { return i.name == "s3"; }));
        QCOMPARE(s3, 34);
        // Catalogue order first.
        QCOMPARE(items.first().providerInfo.displayName, QStringLiteral("Alias"));
        QCOMPARE(items.at(2).providerInfo.displayName, QStringLiteral("WebDAV"));
        // A form's own copy does not reach the list it came from.
        NewRemoteProviderItem clone = items.at(2).deepCloneForDialog();
        clone.options.first().value = QStringLiteral("changed");
        QVERIFY(items.at(2).options.first().value != QStringLiteral("changed"));
        QVERIFY(findItemForConnectionMethod(items, QStringLiteral("SFTP")));
        QCOMPARE(findItemForConnectionMethod(items, QStringLiteral("SFTP"))->providerInfo.name,
                 QStringLiteral("sftp"));
        QVERIFY(!findItemForConnectionMethod(items, QStringLiteral("AFP")));
        QVERIFY(getNewRemoteProviderItems(QList<ProviderItem>()).isEmpty());
    }

    void secretsAreRecognised_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("secret");
        QTest::newRow("flagged password") << "pass"
                                          << "string" << true << true;
        QTest::newRow("secret_access_key") << "secret_access_key"
                                           << "string" << false << true;
        QTest::newRow("client_secret") << "client_secret"
                                       << "string" << false << true;
        QTest::newRow("token") << "token"
                               << "string" << false << true;
        QTest::newRow("session_token") << "session_token"
                                       << "string" << false << true;
        QTest::newRow("account key") << "key"
                                     << "string" << false << true;
        QTest::newRow("api_key") << "api_key"
                                 << "string" << false << true;
        QTest::newRow("sas_url") << "sas_url"
                                 << "string" << false << true;
        QTest::newRow("key_pem") << "key_pem"
                                 << "string" << false << true;
        QTest::newRow("service account json") << "service_account_credentials"
                                              << "string" << false << true;
        QTest::newRow("token_url") << "token_url"
                                   << "string" << false << false;
        QTest::newRow("key_file") << "key_file"
                                  << "string" << false << false;
        QTest::newRow("access_key_id") << "access_key_id"
                                       << "string" << false << false;
        QTest::newRow("client_id") << "client_id"
                                   << "string" << false << false;
        QTest::newRow("ask_password switch") << "ask_password"
                                             << "bool" << false << false;
        QTest::newRow("user") << "user"
                              << "string" << false << false;
        QTest::newRow("url") << "url"
                             << "string" << false << false;
    }

    void secretsAreRecognised() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, password);
        QFETCH(bool, secret);
        QCOMPARE(Option::isSecretName(name, type, password), secret);
    }
};

NIMBARA_TEST_MAIN(TestProviderCatalogue)
#include "test_provider_catalogue.moc"
