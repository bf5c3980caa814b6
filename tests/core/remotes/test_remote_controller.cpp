/*
 * Runs RemoteController's create, update, delete and alias commands against a live rclone server
 * and checks the outcome from outside, with a separate rclone process that dumps the same
 * configuration file. A typical test fills a RemoteForm from a provider item, hands itemForSave()
 * to the controller, blocks until the coroutine ends, then compares the dump, the shared
 * FetchRemoteList and the log. The parameter and alias target tables call static functions instead
 * and send nothing themselves. The slots share one server, one configuration file and several
 * singletons, so initTestCase has to prepare these first, and a remote left behind by one test is
 * seen by the next.
 */
#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/providers.h"
#include "core/remotes/remote_controller.h"
#include "core/remotes/remote_form.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/private_network.h"
#include "support/rclone_server.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using nimbara::test::FakeHttpServer;
using nimbara::test::RcloneServer;
using Json = nlohmann::ordered_json;

namespace {

// Builds one row entry for the parameter table. An absent provider means the option carries no
// filter; a text such as "!AWS" or "AWS,Ceph" limits it to certain values of the option named
// "provider".
Option textOption(const char *name, bool modified, const char *value,
                  std::optional<QString> provider = std::nullopt, bool password = false) {
    Option option;
    option.name = QString::fromLatin1(name);
    option.type = QStringLiteral("string");
    option.value = QString::fromLatin1(value);
    option.modified = modified;
    option.provider = std::move(provider);
    option.isPassword = password;
    return option;
}

} // namespace

// The configuration commands against Debian's rclone: what each sends, what the configuration
// file holds afterwards, and that values never reach the application log.
class TestRemoteController : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;

    // `rclone config dump` of the server's configuration file.
    QJsonObject dump() {
        // A new process reads the file on every call, so the answer shows what is on disk and owes
        // nothing to the application's lists.
        QProcess rclone;
        rclone.start(QStringLiteral("rclone"), {QStringLiteral("config"), QStringLiteral("dump"),
                                                QStringLiteral("--config"), m_rclone.configPath()});
        // A process that does not finish within 20 seconds gives an empty object, so a check that
        // expects a remote fails.
        if (!rclone.waitForFinished(20000))
            return {};
        return QJsonDocument::fromJson(rclone.readAllStandardOutput()).object();
    }

    // Sorted, so expected lists are written in alphabetical order. An absent remote gives an empty
    // list, because a missing JSON value converts to an empty object.
    QStringList keysOf(const QString &remote) {
        QStringList keys = dump().value(remote).toObject().keys();
        keys.sort();
        return keys;
    }

    // Matches the entry's own name, which need not be an rclone type: "Wasabi" and "dropbox
    // business" are found as well as "webdav". An unknown key gives a default-constructed item.
    NewRemoteProviderItem item(const QString &key) {
        for (const NewRemoteProviderItem &i : getNewRemoteProviderItems())
            if (i.providerInfo.name == key)
                return i;
        return {};
    }

    // Looks only among the options the form shows at the moment, so the provider has to be
    // selected first. A missing field marks the test as failed, but QFAIL returns from this helper
    // alone and the caller runs on.
    static void set(RemoteForm &form, const QString &name, const QString &value) {
        for (int index : form.visibleOptions())
            if (form.option(index).name == name) {
                form.setOptionValue(index, value);
                return;
            }
        QFAIL(qPrintable("no field " + name));
    }

    // Matches any part of a message, so a value checked for absence has to be distinctive, like
    // "user-ann-7731"; a common word could turn up in an unrelated entry.
    static bool logHolds(const QString &text) {
        for (const AppLogEntry &entry : AppLogger::instance()->entries())
            if (entry.message.contains(text))
                return true;
        return false;
    }

    // Takes over the task and runs an event loop until it ends, so network replies and signals are
    // still handled while the test blocks here.
    static RemoteCommandResult wait(QCoro::Task<RemoteCommandResult> task) {
        return QCoro::waitFor(std::move(task));
    }

    // A remote written by another program (rclone's own command) while the server runs.
    bool createOutside(const QString &name, const QStringList &settings) {
        QProcess rclone;
        rclone.start(QStringLiteral("rclone"),
                     QStringList{QStringLiteral("config"), QStringLiteral("create"), name}
                         << settings
                         << QStringList{QStringLiteral("--config"), m_rclone.configPath(),
                                        QStringLiteral("--non-interactive")});
        // Both a timeout and a non-zero exit code count as failure, so callers can rely on the
        // remote being in the file after true.
        return rclone.waitForFinished(20000) && rclone.exitCode() == 0;
    }

    // Starts a creation that waits for a browser login; the task runs while the test goes on.
    struct Pending {
        // Empty while the creation is still running and filled once when it ends; tests poll
        // has_value() to tell the two apart.
        std::optional<RemoteCommandResult> result;
    };
    std::shared_ptr<Pending> startCreation(const QString &name, const ProviderItem &provider) {
        auto pending = std::make_shared<Pending>();
        // The lambda takes its data as parameters and captures nothing: parameters are copied into
        // the coroutine frame, whereas captures would die with the temporary lambda at the end of
        // this statement. The returned task is dropped and the coroutine runs on, with the shared
        // pointer keeping the result alive for both sides.
        [](std::shared_ptr<Pending> pending, QString name,
           ProviderItem provider) -> QCoro::Task<void> {
            auto create = RemoteController::instance()->createRemote(name, provider);
            pending->result = co_await std::move(create);
        }(pending, name, provider);
        return pending;
    }

private Q_SLOTS:
    void initTestCase() {
        // rclone's browser login listens on one fixed port; whatever else on the machine holds
        // it must not decide these tests.
        QString isolation;
        // Failing to enter the namespace is no error: the reason is logged and the tests go on,
        // then sharing ports with the rest of the machine.
        if (!nimbara::test::enterPrivateNetworkNamespace(&isolation))
            qInfo("running on the machine's network (%s)", qPrintable(isolation));
        // The order matters: the server has to run before requests are directed to it, and both
        // come before the providers and the remote list are loaded.
        QVERIFY(m_rclone.start());
        m_rclone.useForRequests();
        QCoro::waitFor(Providers::instance()->init());
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
    }

    void cleanupTestCase() { m_rclone.stop(); }

    // Each row gives the options of a form and the JSON that buildParameters makes of them.
    // Whether a filtered option is kept depends on the value of the option named "provider" in the
    // same list.
    void parameters_data() {
        QTest::addColumn<QList<Option>>("options");
        QTest::addColumn<QByteArray>("expected");
        // An option that was not modified is left out even though it holds a value.
        QTest::newRow("nothing modified")
            << QList<Option>{textOption("a", false, "x")} << QByteArray("{}");
        // "  x " is sent as "x", while three blanks become an empty text that is still sent, so
        // the key is not lost.
        QTest::newRow("trimmed, blanks only become empty")
            << QList<Option>{textOption("a", true, "  x "), textOption("b", true, "   ")}
            << QByteArray("{\"a\":\"x\",\"b\":\"\"}");
        // Blanks can belong to a password, so " p w " keeps all three of them.
        QTest::newRow("password as typed")
            << QList<Option>{textOption("pass", true, " p w ", std::nullopt, true)}
            << QByteArray("{\"pass\":\" p w \"}");
        // "!AWS" lets every provider but AWS through: with Wasabi "x" is sent, and in the next
        // row, with AWS, it is dropped.
        QTest::newRow("negated filter, Wasabi")
            << QList<Option>{textOption("provider", true, "Wasabi"),
                             textOption("x", true, "1", QStringLiteral("!AWS"))}
            << QByteArray("{\"provider\":\"Wasabi\",\"x\":\"1\"}");
        QTest::newRow("negated filter, AWS")
            << QList<Option>{textOption("provider", true, "AWS"),
                             textOption("x", true, "1", QStringLiteral("!AWS"))}
            << QByteArray("{\"provider\":\"AWS\"}");
        // The filter is a comma-separated list. Minio is neither AWS nor Ceph, so "x" is dropped
        // and only the provider itself is sent.
        QTest::newRow("list filter")
            << QList<Option>{textOption("provider", true, "Minio"),
                             textOption("x", true, "1", QStringLiteral("AWS,Ceph"))}
            << QByteArray("{\"provider\":\"Minio\"}");
        // Without a provider option a plain filter does not match and a negated one does, so of
        // "x" and "y" only "y" remains.
        QTest::newRow("no provider option")
            << QList<Option>{textOption("x", true, "1", QStringLiteral("AWS")),
                             textOption("y", true, "2", QStringLiteral("!AWS"))}
            << QByteArray("{\"y\":\"2\"}");
        // Two options may carry one name; the object then holds a single key with the value of the
        // last, here "b".
        QTest::newRow("later of one name wins")
            << QList<Option>{textOption("region", true, "a"), textOption("region", true, "b")}
            << QByteArray("{\"region\":\"b\"}");
    }

    void parameters() {
        QFETCH(QList<Option>, options);
        QFETCH(QByteArray, expected);
        ProviderItem item;
        item.options = options;
        // The expected text is parsed and dumped again, so spacing in the table does not count.
        // The ordered JSON type keeps keys as inserted, so their order does.
        QCOMPARE(QString::fromStdString(RemoteController::buildParameters(item).dump()),
                 QString::fromStdString(Json::parse(expected.toStdString()).dump()));
    }

    // The remote's name and the path are joined by a colon. A drive root such as "C:/" already
    // ends in its separator and gets none, the business flag adds a slash after the colon, and an
    // empty remote leaves the path alone.
    void aliasTargets_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("business");
        QTest::addColumn<QString>("target");
        QTest::newRow("remote") << "gdrive" << false << "gdrive:docs/2024";
        QTest::newRow("drive root") << "C:/" << false << "C:/docs/2024";
        QTest::newRow("dropbox business") << "db" << true << "db:/docs/2024";
        QTest::newRow("empty") << "" << false << "docs/2024";
    }

    void aliasTargets() {
        QFETCH(QString, remote);
        QFETCH(bool, business);
        QFETCH(QString, target);
        QCOMPARE(RemoteController::aliasTarget(remote, QStringLiteral("docs/2024"), business),
                 target);
    }

    // Takes one remote through creation, a refused duplicate, an edit and a deletion. Each stage
    // starts from what the one before left in the file, so the stages cannot be reordered.
    void webdavCreatedEditedDeleted() {
        RemoteController *controller = RemoteController::instance();
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("webdav"));
        form.setRemoteName(QStringLiteral("dav"));
        set(form, "url", QStringLiteral(" http://dav-host.invalid/dav "));
        set(form, "user", QStringLiteral("user-ann-7731"));
        // 26 letters: rclone would take it for an obscured value unless told otherwise.
        set(form, "pass", QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        // A spy records only what is emitted after it is connected, so it has to exist before the
        // creation starts.
        QSignalSpy changed(controller, &RemoteController::remotesChanged);
        const RemoteCommandResult created =
            wait(controller->createRemote("dav", form.itemForSave()));
        QVERIFY2(created.success, qPrintable(created.errorText));
        QCOMPARE(changed.size(), 1);
        // The shared list was reloaded before the answer came.
        QVERIFY(FetchRemoteList::instance()->getRemoteItem("dav").has_value());
        // Of the many webdav options only the three filled in and the type are stored; untouched
        // fields leave no key.
        QCOMPARE(keysOf("dav"), (QStringList{"pass", "type", "url", "user"}));
        // The address was typed with a blank on each side, and both are gone in the file.
        QCOMPARE(dump().value("dav").toObject().value("url").toString(),
                 QStringLiteral("http://dav-host.invalid/dav"));
        // Kept for the check after the edit as well, where the very same stored text must still be
        // there.
        const QString stored = dump().value("dav").toObject().value("pass").toString();
        QVERIFY(stored != QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        // rclone obscures with a random part, so the stored text differs from one run to the next
        // and can only be checked by revealing it. The "--" keeps a stored text that begins with a
        // dash from being read as a flag.
        QProcess reveal;
        reveal.start(QStringLiteral("rclone"),
                     {QStringLiteral("reveal"), QStringLiteral("--"), stored});
        QVERIFY(reveal.waitForFinished(10000));
        QCOMPARE(reveal.readAllStandardOutput().trimmed(),
                 QByteArray("abcdefghijklmnopqrstuvwxyz"));

        // A second remote of the same name is refused before anything is sent.
        const RemoteCommandResult again = wait(controller->createRemote("dav", form.itemForSave()));
        QVERIFY(!again.success);
        QVERIFY(!again.errorText.isEmpty());
        QCOMPARE(dump().value("dav").toObject().value("user").toString(),
                 QStringLiteral("user-ann-7731"));

        // Editing sends what changed; the stored password stays.
        RemoteForm edit(getNewRemoteProviderItems(), QStringLiteral("dav"));
        // The stored details are loaded into the form before the user is changed, so that the user
        // is the one field that differs from the file.
        QVERIFY(edit.applyEditConfiguration(
            QCoro::waitFor(API::fetchRemoteDetails(QStringLiteral("dav")))));
        set(edit, "user", QStringLiteral("user-bob-7731"));
        const RemoteCommandResult updated =
            wait(controller->updateRemote("dav", edit.itemForSave()));
        QVERIFY2(updated.success, qPrintable(updated.errorText));
        QCOMPARE(keysOf("dav"), (QStringList{"pass", "type", "url", "user"}));
        QCOMPARE(dump().value("dav").toObject().value("user").toString(),
                 QStringLiteral("user-bob-7731"));
        // Comparing the obscured text is stricter than comparing the password: obscuring the same
        // password once more would give a different text.
        QCOMPARE(dump().value("dav").toObject().value("pass").toString(), stored);

        // A deletion has to show in two places, the file and the shared list, and the list must
        // already be current when the call returns.
        QVERIFY(QCoro::waitFor(controller->deleteRemote("dav")));
        QVERIFY(!dump().contains("dav"));
        QVERIFY(!FetchRemoteList::instance()->getRemoteItem("dav").has_value());

        // No value went to the log, only names.
        for (const char *value :
             {"abcdefghijklmnopqrstuvwxyz", "user-ann-7731", "user-bob-7731", "dav-host.invalid"})
            QVERIFY2(!logHolds(QString::fromLatin1(value)), value);
        // Option names do reach the log. Without this check the ones above would also pass on a
        // log that recorded nothing.
        QVERIFY(logHolds(QStringLiteral("pass")));
    }

    void s3OfAListedProvider() {
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("Wasabi"));
        form.setRemoteName(QStringLiteral("bucket"));
        set(form, "access_key_id", QStringLiteral("AKID"));
        set(form, "secret_access_key", QStringLiteral("SECRETKEY"));
        set(form, "endpoint", QStringLiteral("s3.wasabisys.com"));
        const RemoteCommandResult created =
            wait(RemoteController::instance()->createRemote("bucket", form.itemForSave()));
        QVERIFY2(created.success, qPrintable(created.errorText));
        // Three of the six keys were set by hand; "no_check_bucket", "provider" and "type" come
        // with the chosen entry, not from a field filled in here.
        QCOMPARE(keysOf("bucket"), (QStringList{"access_key_id", "endpoint", "no_check_bucket",
                                                "provider", "secret_access_key", "type"}));
        QCOMPARE(dump().value("bucket").toObject().value("provider").toString(),
                 QStringLiteral("Wasabi"));
        QVERIFY(!logHolds(QStringLiteral("SECRETKEY")));
        QVERIFY(QCoro::waitFor(RemoteController::instance()->deleteRemote("bucket")));
    }

    void serverRefusalIsReported() {
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("alias"));
        set(form, "remote", QStringLiteral("/tmp"));
        // The name gets past the controller's own checks, so it is rclone that refuses it; its
        // status 500 and its wording have to arrive in the result.
        const RemoteCommandResult refused =
            wait(RemoteController::instance()->createRemote("bad name!", form.itemForSave()));
        QVERIFY(!refused.success);
        QCOMPARE(refused.status, 500);
        QVERIFY2(refused.errorText.contains(QStringLiteral("invalid characters")),
                 qPrintable(refused.errorText));
        // An update of a name that does not exist must fail with a text to show, not create the
        // remote.
        const RemoteCommandResult missing =
            wait(RemoteController::instance()->updateRemote("nosuchremote", form.itemForSave()));
        QVERIFY(!missing.success);
        QVERIFY(!missing.errorText.isEmpty());
    }

    // Another program added "outside" after the shared list was loaded: neither the alias nor
    // the form replaces it, and the list then shows it.
    void remoteAddedOutsideIsNeverReplaced() {
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
        QVERIFY(createOutside(QStringLiteral("outside"),
                              {QStringLiteral("webdav"), QStringLiteral("url=http://127.0.0.1:9/x"),
                               QStringLiteral("user=keepme")}));
        // The shared list must still be unaware of the remote here. Otherwise the refusals below
        // could come from that list and would not show that the server is asked.
        QVERIFY(!RemoteController::instance()->remoteNameExists(QStringLiteral("outside")));
        const QJsonObject before = dump().value("outside").toObject();
        QCOMPARE(before.value("user").toString(), QStringLiteral("keepme"));

        QVERIFY(
            !QCoro::waitFor(RemoteController::instance()->createAlias("outside", "docs", "src")));
        QCOMPARE(dump().value("outside").toObject(), before);
        // The refused alias also brought the shared list up to date, with no explicit reload in
        // this test.
        QVERIFY(RemoteController::instance()->remoteNameExists(QStringLiteral("outside")));

        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("alias"));
        set(form, "remote", QStringLiteral("/tmp"));
        const RemoteCommandResult refused =
            wait(RemoteController::instance()->createRemote("outside", form.itemForSave()));
        QVERIFY(!refused.success);
        QCOMPARE(refused.errorText, AppLocalizations::of().createAsAliasFailedAlreadyExists());
        // The whole object is compared, so a changed type or address would be noticed as well as a
        // lost user.
        QCOMPARE(dump().value("outside").toObject(), before);
        QVERIFY(QCoro::waitFor(RemoteController::instance()->deleteRemote("outside")));
    }

    // rclone 1.60 stores "mydav " as given and reads it back as "mydav", whose values it then
    // replaces: a name with a blank at an end is refused with its reason before rclone sees it.
    void nameWithABlankAtAnEndNeverReachesAnotherRemote_data() {
        // Each row is a name close to "mydav" and the message expected for it; a blank at either
        // end, a tab included, shares one message and a leading dash has its own.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        const AppLocalizations texts = AppLocalizations::of();
        QTest::newRow("trailing blank") << "mydav " << texts.remoteNameBlankAtEnd();
        QTest::newRow("leading blank") << " mydav" << texts.remoteNameBlankAtEnd();
        QTest::newRow("tab") << "mydav\t" << texts.remoteNameBlankAtEnd();
        QTest::newRow("leading dash") << "-mydav" << texts.remoteNameLeadingDash();
    }

    void nameWithABlankAtAnEndNeverReachesAnotherRemote() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // Created anew for every row, since each run deletes it at the end.
        QVERIFY(createOutside(
            QStringLiteral("mydav"),
            {QStringLiteral("webdav"), QStringLiteral("url=http://127.0.0.1:9/keep")}));
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
        // The complete dump is kept, so the later comparison covers both "mydav" and any remote
        // that might have been added.
        const QJsonObject before = dump();
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("webdav"));
        set(form, "url", QStringLiteral("http://127.0.0.1:9/other"));
        const RemoteCommandResult refused =
            wait(RemoteController::instance()->createRemote(name, form.itemForSave()));
        QVERIFY(!refused.success);
        QCOMPARE(refused.errorText, reason);
        QCOMPARE(dump(), before);
        QVERIFY(QCoro::waitFor(RemoteController::instance()->deleteRemote("mydav")));
    }

    // A remote written outside with a blank before its name is listed by rclone without it:
    // that name is taken, and deleting it takes that remote and no other.
    void remoteWrittenWithALeadingBlankIsTheOneDeleted() {
        QVERIFY(createOutside(
            QStringLiteral("mydav"),
            {QStringLiteral("webdav"), QStringLiteral("url=http://127.0.0.1:9/keep")}));
        // The section is appended to the file by hand to be sure that the blank before the name is
        // really in it.
        QFile config(m_rclone.configPath());
        QVERIFY(config.open(QIODevice::Append));
        config.write("\n[ lead]\ntype = alias\nremote = /tmp\n");
        // Closing flushes the buffered text; the rclone process started next reads the file from
        // disk.
        config.close();
        QTRY_VERIFY_WITH_TIMEOUT(dump().contains(QStringLiteral("lead")), 20000);
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
        QVERIFY(RemoteController::instance()->remoteNameExists(QStringLiteral("lead")));
        const QJsonObject kept = dump().value(QStringLiteral("mydav")).toObject();

        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("alias"));
        set(form, "remote", QStringLiteral("/var"));
        const RemoteCommandResult refused =
            wait(RemoteController::instance()->createRemote("lead", form.itemForSave()));
        // Asking for "lead" collides with the section written as " lead", so the name is refused
        // as already existing.
        QCOMPARE(refused.errorText, AppLocalizations::of().createAsAliasFailedAlreadyExists());

        QVERIFY(QCoro::waitFor(RemoteController::instance()->deleteRemote("lead")));
        const QJsonObject after = dump();
        QVERIFY(!after.contains(QStringLiteral("lead")));
        // The neighbouring remote must come out unchanged, which shows that the deletion took only
        // the one named.
        QCOMPARE(after.value(QStringLiteral("mydav")).toObject(), kept);
        QVERIFY(!FetchRemoteList::instance()->getRemoteItem(QStringLiteral("lead")));
        QVERIFY(QCoro::waitFor(RemoteController::instance()->deleteRemote("mydav")));
    }

    // rclone stores a browser-login remote before the login; a login given up on (the release
    // of rclone's authorization helper, as the form's cancel sends it) leaves nothing, and a
    // second try of the name, started meanwhile, runs once the first has cleaned up.
    void cancelledBrowserLoginLeavesNothing() {
        const QJsonObject before = dump();
        NewRemoteProviderItem business = item("dropbox business");
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(business);
        const ProviderItem provider = form.itemForSave();

        const auto first = startCreation(QStringLiteral("mydbx"), provider);
        // The remote's appearance in the file shows that the first creation has got as far as
        // rclone. Only then is the second started, so that the two truly overlap.
        QTRY_VERIFY_WITH_TIMEOUT(dump().contains("mydbx"), 20000);
        const auto second = startCreation(QStringLiteral("mydbx"), provider);
        // Gives up the login that is waiting. The first creation then ends with status 500, while
        // the second must still be without a result.
        QCoro::waitFor(API::getRequestOnAuthWebServer());
        QTRY_VERIFY_WITH_TIMEOUT(first->result.has_value(), 20000);
        QVERIFY(!first->result->success);
        QCOMPARE(first->result->status, 500);
        QVERIFY(!second->result.has_value());

        // The second one was not refused by the first one's remote: it waits for its own login.
        QTRY_VERIFY_WITH_TIMEOUT(m_rclone.logText().count("Starting auth server") == 2, 20000);
        // The flag comes from the "dropbox business" entry; nothing was typed into the form.
        QCOMPARE(dump().value("mydbx").toObject().value("dropbox_business").toString(),
                 QStringLiteral("true"));
        QCoro::waitFor(API::getRequestOnAuthWebServer());
        QTRY_VERIFY_WITH_TIMEOUT(second->result.has_value(), 20000);
        QVERIFY(!second->result->success);
        QCOMPARE(second->result->status, 500);
        // Both creations stored the remote for a while, so an equal dump shows that each of them
        // cleaned up.
        QCOMPARE(dump(), before);
        QVERIFY(!RemoteController::instance()->remoteNameExists(QStringLiteral("mydbx")));
    }

    // Another login holding rclone's login address: the user is told so, and nothing stays.
    void busyLoginAddressIsTold() {
        const QJsonObject before = dump();
        QTcpServer otherLogin;
        // This is the port rclone's browser login listens on. The socket holds it until the end of
        // the test, when its destructor frees it again.
        QVERIFY2(otherLogin.listen(QHostAddress::LocalHost, 53682),
                 qPrintable(otherLogin.errorString()));
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("dropbox"));
        const RemoteCommandResult refused =
            wait(RemoteController::instance()->createRemote("mydbx", form.itemForSave()));
        QVERIFY(!refused.success);
        // The result carries the application's own translated message for this case, not rclone's
        // text.
        QCOMPARE(refused.errorText, AppLocalizations::of().browserLoginPortInUse());
        QCOMPARE(dump(), before);
        QVERIFY(!RemoteController::instance()->remoteNameExists(QStringLiteral("mydbx")));
    }

    // A failure that created nothing removes nothing, and a remote of the same name that was
    // there before a refused creation stays.
    void failedCreationTouchesNothingElse() {
        QVERIFY(createOutside(QStringLiteral("kept"),
                              {QStringLiteral("alias"), QStringLiteral("remote=/tmp/kept")}));
        const QJsonObject before = dump();
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("alias"));
        set(form, "remote", QStringLiteral("/tmp"));
        // Two different refusals: "kept" is taken already, and "bad name!" has characters rclone
        // rejects. Neither may alter the file.
        QVERIFY(
            !wait(RemoteController::instance()->createRemote("kept", form.itemForSave())).success);
        QVERIFY(!wait(RemoteController::instance()->createRemote("bad name!", form.itemForSave()))
                     .success);
        QCOMPARE(dump(), before);
        QVERIFY(QCoro::waitFor(RemoteController::instance()->deleteRemote("kept")));
    }

    // Without the server's own list the name cannot be known to be free: nothing is created.
    void unreadableListRefusesTheCreation() {
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        // Only the listing of remotes is given an answer of its own, a 500 with an error text,
        // which stands for a server that cannot read its configuration.
        fake.setResponse(QStringLiteral("config/listremotes"),
                         FakeHttpServer::json(500, R"({"error":"config file locked"})"));
        // A copy of the real connection with only the address exchanged. The lambda below holds
        // its own copy, so it does not depend on this local variable.
        ConnectionInfo broken = m_rclone.connection();
        broken.remoteAddress = fake.url();
        API::setConnectionSource([broken] { return std::optional<ConnectionInfo>(broken); });
        RemoteForm form(getNewRemoteProviderItems());
        form.selectProvider(item("alias"));
        set(form, "remote", QStringLiteral("/tmp"));
        const RemoteCommandResult refused =
            wait(RemoteController::instance()->createRemote("fresh", form.itemForSave()));
        // Requests go back to the real server before the first check, because a failing QVERIFY
        // returns at once and would leave later tests talking to the fake one.
        m_rclone.useForRequests();
        QVERIFY(!refused.success);
        QCOMPARE(refused.errorText, AppLocalizations::of().remoteNameCheckFailed());
        // The error message alone would not show that nothing was sent, so the recorded requests
        // are searched for a creation.
        for (const FakeHttpServer::Request &request : fake.requests())
            QVERIFY2(!request.path.endsWith("config/create"), request.path.constData());
    }

    // rclone keeps every remote it has opened with the target it had then: after an edit, a
    // delete and a new remote of the same name, a listing reaches the target as configured now,
    // and the program is told to drop what it kept.
    void changedRemoteIsReachedAsConfiguredNow() {
        QTemporaryDir trees;
        // Each tree holds one file with a name of its own, so a listing tells which target was
        // reached.
        for (const char *file : {"first/old.txt", "second/new.txt", "third/newest.txt"})
            RcloneServer::writeFile(trees.filePath(QString::fromLatin1(file)), "x");
        // Asks the server for the root of the remote and returns the raw reply as text; the
        // callers only look for file names in it.
        const auto listing = [](const QString &remote) {
            Json body = Json::object();
            body["fs"] = (remote + ":").toStdString();
            body["remote"] = "";
            const API::Reply reply =
                QCoro::waitFor(API::post(QStringLiteral("operations/list"), body));
            return QString::fromUtf8(reply.body);
        };
        RemoteController *controller = RemoteController::instance();
        QSignalSpy changed(controller, &RemoteController::configurationChanged);
        // With an empty remote the target is the path alone, so the alias points straight at the
        // local folder.
        QVERIFY(QCoro::waitFor(controller->createAlias("moving", trees.filePath("first"), "")));
        QCOMPARE(changed.count(), 1);
        // More than a check of the creation: this listing makes rclone open the remote and keep
        // the first target, which the steps below depend on.
        QVERIFY(listing("moving").contains("old.txt"));

        ProviderItem alias;
        for (const ProviderItem &backend : Providers::instance()->providers())
            if (backend.name == QLatin1String("alias"))
                alias = backend.copy();
        for (Option &option : alias.options)
            if (option.name == QLatin1String("remote")) {
                option.value = trees.filePath("second");
                // An option not marked as modified is left out of the parameters, so without this
                // the new target would not be sent.
                option.modified = true;
            }
        QVERIFY(wait(controller->updateRemote("moving", alias)).success);
        QCOMPARE(dump().value("moving").toObject().value("remote").toString(),
                 trees.filePath("second"));
        // One signal per change: creation, edit and the deletion below bring the count to 1, 2 and
        // 3.
        QCOMPARE(changed.count(), 2);
        const QString edited = listing("moving");
        QVERIFY2(edited.contains("new.txt") && !edited.contains("old.txt"), qPrintable(edited));

        QVERIFY(QCoro::waitFor(controller->deleteRemote("moving")));
        QCOMPARE(changed.count(), 3);
        QVERIFY(QCoro::waitFor(controller->createAlias("moving", trees.filePath("third"), "")));
        const QString remade = listing("moving");
        // "newest.txt" does not contain "new.txt", as "new" is followed by "est" there, so the two
        // names cannot be mistaken for each other.
        QVERIFY2(remade.contains("newest.txt") && !remade.contains("new.txt"), qPrintable(remade));
        QVERIFY(QCoro::waitFor(controller->deleteRemote("moving")));
    }

    // Blanks inside an alias name are turned into underscores: "my files" is stored, looked up and
    // deleted as "my_files".
    void aliasCreation() {
        RemoteController *controller = RemoteController::instance();
        QVERIFY(QCoro::waitFor(controller->createAlias("my files", "docs/2024", "src")));
        QCOMPARE(dump().value("my_files").toObject().value("remote").toString(),
                 QStringLiteral("src:docs/2024"));
        QCOMPARE(keysOf("my_files"), (QStringList{"remote", "type"}));
        // Taken once blanks became "_".
        QVERIFY(!QCoro::waitFor(controller->createAlias("my files", "other", "src")));
        // The refused second alias had "other" as its path; the first target still being there
        // shows that it was not overwritten.
        QCOMPARE(dump().value("my_files").toObject().value("remote").toString(),
                 QStringLiteral("src:docs/2024"));
        QVERIFY(QCoro::waitFor(controller->deleteRemote("my_files")));
    }
};

// The test class is declared in a source file, so the meta-object code generated for it has to be
// included after it, at the end.
NIMBARA_TEST_MAIN(TestRemoteController)
#include "test_remote_controller.moc"
