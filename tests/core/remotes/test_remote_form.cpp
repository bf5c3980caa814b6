/*
 * Drives RemoteForm over the provider rows that a running rclone server yields and checks which
 * options it shows, which it locks, when it allows a save and which parameters would be sent. The
 * rows are loaded once, and tests that need a form build their own from them, so no form state
 * passes between tests. A form gets its provider from selectProvider for a new remote or from
 * applyEditConfiguration for a stored one; values are then set by option index. No remote is
 * created here: the tests inspect the parameters built from itemForSave.
 */
#include "core/remotes/option_help.h"
#include "core/remotes/providers.h"
#include "core/remotes/remote_controller.h"
#include "core/remotes/remote_form.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoroTask>
#include <QTest>

#include <nlohmann/json.hpp>

using nimbara::test::RcloneServer;
using Json = nlohmann::ordered_json;

// What the remote form shows, fixes, checks and sends, over the backends of Debian's rclone.
class TestRemoteForm : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;
    QList<NewRemoteProviderItem> m_items;

    // Finds a row by the internal name of its provider, which can be narrower than a backend type:
    // "AWS" is a row of s3. An unknown name aborts the whole run, so callers need no check.
    NewRemoteProviderItem row(const QString &key) const {
        for (const NewRemoteProviderItem &item : m_items)
            if (item.providerInfo.name == key)
                return item;
        qFatal("no row %s", qPrintable(key));
    }

    static QStringList shownNames(const RemoteForm &form) {
        QStringList names;
        for (int index : form.visibleOptions())
            names.append(form.option(index).name);
        return names;
    }

    // Returns the index the form itself uses, not the position among the visible options, so it
    // fits option and setOptionValue directly. An option hidden at the moment of the call gives -1
    // even if the provider has it.
    static int indexOf(const RemoteForm &form, const QString &name) {
        for (int index : form.visibleOptions())
            if (form.option(index).name == name)
                return index;
        return -1;
    }

    // Takes the names of the parameters built for a save. The ordered JSON type keeps insertion
    // order where the default one would sort by name, so comparisons with a list also check the
    // order.
    static QStringList sentKeys(const RemoteForm &form) {
        QStringList keys;
        const Json parameters = RemoteController::buildParameters(form.itemForSave());
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        return keys;
    }

private Q_SLOTS:
    // The order matters: requests can be pointed at the server once it runs, and the rows can be
    // built once the providers have loaded. A failed check here makes Qt Test skip the test
    // functions.
    void initTestCase() {
        QVERIFY(m_rclone.start());
        m_rclone.useForRequests();
        QCoro::waitFor(Providers::instance()->init());
        m_items = getNewRemoteProviderItems();
        QVERIFY(!m_items.isEmpty());
    }

    void cleanupTestCase() { m_rclone.stop(); }

    // Three of the four entries survive. " url " is trimmed and has an empty value, "provider =
    // AWS" loses the blanks around its sign, and "user" is a bare name. "a=b=c" has two signs and
    // is left out instead of being cut at the first.
    void necessaryOptionsAreParsed() {
        const QHash<QString, QString> map =
            RemoteForm::parseNecessaryOptions({" url ", "provider = AWS", "a=b=c", "user"});
        QCOMPARE(map.size(), 3);
        QCOMPARE(map.value("url"), QString());
        QCOMPARE(map.value("provider"), QStringLiteral("AWS"));
        QVERIFY(!map.contains("a"));
    }

    void allAdvancedProviderShowsTheNameOnly() {
        RemoteForm form(m_items);
        form.selectProvider(row("drive"));
        QVERIFY(form.visibleOptions().isEmpty());
        form.setShowAdvanced(true);
        QVERIFY(shownNames(form).contains("client_id"));
        QVERIFY(shownNames(form).contains("scope"));
    }

    void amazonS3FixesItsProvider() {
        RemoteForm form(m_items);
        form.selectProvider(row("AWS"));
        const QStringList shown = shownNames(form);
        QCOMPARE(shown.first(), QStringLiteral("provider"));
        QCOMPARE(shown.mid(1, 3), (QStringList{"access_key_id", "secret_access_key", "region"}));
        QCOMPARE(shown.last(), QStringLiteral("no_check_bucket"));
        QCOMPARE(shown.count("region"), 1); // the regions of other providers stay hidden
        const int provider = indexOf(form, "provider");
        QVERIFY(form.isFixed(provider));
        QCOMPARE(form.option(provider).value, QStringLiteral("AWS"));
        form.setOptionValue(provider, QStringLiteral("Wasabi")); // read-only: ignored
        QCOMPARE(form.selectedProviderType(), QStringLiteral("AWS"));
        QCOMPARE(form.option(indexOf(form, "no_check_bucket")).value, QStringLiteral("true"));
        QVERIFY(form.option(indexOf(form, "secret_access_key")).isSecret());
        // A preset value is sent although the user never touched it, while visible options left
        // empty, such as region, are not.
        QCOMPARE(sentKeys(form), (QStringList{"provider", "no_check_bucket"}));
        form.setOptionValue(indexOf(form, "access_key_id"), QStringLiteral("AK"));
        // The new key lands between the other two: parameters follow the order of the options, not
        // the order in which values were set.
        QCOMPARE(sentKeys(form), (QStringList{"provider", "access_key_id", "no_check_bucket"}));
    }

    // Here provider is an open choice, and its value decides which options are visible. The index
    // taken before a change stays usable after it, as it does not count visible options.
    void koofrProviderChangesTheOptionsShown() {
        RemoteForm form(m_items);
        form.selectProvider(row("koofr"));
        const int provider = indexOf(form, "provider");
        QVERIFY(provider >= 0 && !form.isFixed(provider));
        form.setOptionValue(provider, QStringLiteral("other"));
        const QStringList other = shownNames(form);
        form.setOptionValue(provider, QStringLiteral("koofr"));
        QVERIFY(shownNames(form) != other);
        QVERIFY(!shownNames(form).contains("endpoint"));
        QVERIFY(other.contains("endpoint"));
    }

    // Removes one obstacle to saving at a time: first the name, then the required option. canSave
    // takes the names already in use, so an empty list rules out a clash.
    void requiredValuesAndNameBlockTheSave() {
        RemoteForm form(m_items);
        form.selectProvider(row("alias"));
        QVERIFY(form.nameMissing());
        QVERIFY(!form.canSave({}));
        form.setRemoteName(QStringLiteral("docs"));
        QCOMPARE(form.missingRequiredOptions(), QStringList{"remote"});
        QVERIFY(!form.canSave({}));
        form.setOptionValue(indexOf(form, "remote"), QStringLiteral("/tmp"));
        QVERIFY(form.canSave({}));
        // A new remote may not take an existing name.
        QVERIFY(form.nameTaken({"docs"}));
        QVERIFY(!form.canSave({"docs", "other"}));
        // Nothing to save without a provider.
        RemoteForm empty(m_items);
        empty.setRemoteName(QStringLiteral("x"));
        QVERIFY(!empty.canSave({}));
    }

    // A typed name is compared as rclone will hold it once read back (without blanks at its
    // ends), and one with such a blank is refused, said once the user could have seen it.
    void typedNameIsCheckedAsRcloneWillStoreIt_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("problem");
        QTest::addColumn<bool>("taken");
        const int none = int(RemoteName::Problem::none);
        const int blank = int(RemoteName::Problem::blankAtEnd);
        QTest::newRow("free") << "my dav" << none << false;
        QTest::newRow("same") << "mydav" << none << true;
        // Two findings at once: the blank is a problem in itself, and the name trimmed to "mydav"
        // is already taken.
        QTest::newRow("trailing blank") << "mydav " << blank << true;
        QTest::newRow("leading blank") << " mydav" << blank << true;
        // Trimmed, this is the empty name, which is not in the list, so it is refused for its
        // blank and not as taken.
        QTest::newRow("blank only") << " " << blank << false;
        QTest::newRow("leading dash") << "-dav" << int(RemoteName::Problem::leadingDash) << false;
        QTest::newRow("other case") << "MyDav" << none << false;
    }

    void typedNameIsCheckedAsRcloneWillStoreIt() {
        QFETCH(QString, name);
        QFETCH(int, problem);
        QFETCH(bool, taken);
        const QStringList existing{"mydav", "other"};
        RemoteForm form(m_items);
        form.selectProvider(row("alias"));
        form.setOptionValue(indexOf(form, "remote"), QStringLiteral("/tmp"));
        form.setRemoteName(name);
        QCOMPARE(int(form.nameProblem()), problem);
        QCOMPARE(form.nameTaken(existing), taken);
        QCOMPARE(form.canSave(existing), problem == int(RemoteName::Problem::none) && !taken);
        // Said once the user tried to save (or left the field), not while typing.
        QCOMPARE(form.shownNameProblem(), RemoteName::Problem::none);
        form.noteSaveTried();
        QCOMPARE(int(form.shownNameProblem()), problem);
        // An edited remote keeps the name rclone lists.
        RemoteForm edit(m_items, QStringLiteral("lead"));
        QCOMPARE(edit.nameProblem(), RemoteName::Problem::none);
    }

    // "This field is required" waits until the user could have given the value: the first
    // try to save, or leaving the field empty.
    void missingValuesArePointedOutOnceTheUserCouldHaveGivenThem() {
        // isMissing states the fact, showsMissing whether to say it. The first form covers leaving
        // a field, which marks just that field; the second covers a save attempt, which marks the
        // option and the name together. Giving a value takes the mark away.
        RemoteForm form(m_items);
        form.selectProvider(row("webdav"));
        const int url = indexOf(form, "url");
        const int user = indexOf(form, "user");
        QVERIFY(form.isMissing(url));
        QVERIFY(!form.showsMissing(url));
        QVERIFY(!form.showsNameMissing());
        form.noteOptionLeft(url);
        QVERIFY(form.showsMissing(url));
        // Not the others, nor an option that is not required.
        QVERIFY(!form.showsMissing(user));
        QVERIFY(!form.showsNameMissing());
        form.noteNameLeft();
        QVERIFY(form.showsNameMissing());
        form.setOptionValue(url, QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(!form.showsMissing(url));

        RemoteForm saved(m_items);
        saved.selectProvider(row("alias"));
        QVERIFY(!saved.showsMissing(indexOf(saved, "remote")));
        saved.noteSaveTried();
        QVERIFY(saved.showsMissing(indexOf(saved, "remote")));
        QVERIFY(saved.showsNameMissing());
        saved.setRemoteName(QStringLiteral("docs"));
        QVERIFY(!saved.showsNameMissing());
    }

    // A target that starts with / is joined to the rclone site, one that starts with # to the
    // backend's own page there, and a full https address is kept. The plain text drops the targets
    // in each case.
    void helpLinks_data() {
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("richText");
        QTest::addColumn<QString>("plainText");
        QTest::newRow("into the documentation")
            << "See the [encoding section in the overview](/overview/#encoding) for more info."
            << "See the <a href=\"https://rclone.org/overview/#encoding\">encoding section in "
               "the overview</a> for more info."
            << "See the encoding section in the overview for more info.";
        QTest::newRow("the backend's own page")
            << "See [the shortcuts section](#shortcuts)."
            << "See <a href=\"https://rclone.org/drive/#shortcuts\">the shortcuts section</a>."
            << "See the shortcuts section.";
        QTest::newRow("another site, words over two lines")
            << "See [the AWS S3\ndocs](https://docs.aws.amazon.com/AmazonS3/) here."
            << "See <a href=\"https://docs.aws.amazon.com/AmazonS3/\">the AWS S3 docs</a> here."
            << "See the AWS S3 docs here.";
        // Just the target is dropped for ftp and file, so the sentence stays readable and a click
        // in the help cannot open a local file.
        QTest::newRow("a link that is not one to follow keeps its words")
            << "Run [this](ftp://files.example/x) or [that](file:///etc/passwd)."
            << "Run this or that."
            << "Run this or that.";
        // Rich text must escape the help's own markup, and also the & inside the address, or it
        // would be read as HTML. The plain form is not HTML and keeps the characters as they are.
        QTest::newRow("markup is text")
            << "Use <b>bold</b> & [x](https://a.example/?q=1&r=2)"
            << "Use &lt;b&gt;bold&lt;/b&gt; &amp; <a href=\"https://a.example/?q=1&amp;r=2\">x</a>"
            << "Use <b>bold</b> & x";
        // The rich form gets a zero-width space after each comma, where a line may break without a
        // visible mark; the plain form stays free of it.
        QTest::newRow("long lists may wrap after their commas")
            << "Slash,LtGt,Dot" << QString::fromUtf8("Slash,\u200BLtGt,\u200BDot")
            << "Slash,LtGt,Dot";
    }

    void helpLinks() {
        QFETCH(QString, help);
        QFETCH(QString, richText);
        QFETCH(QString, plainText);
        QCOMPARE(OptionHelp::toRichText(help, QStringLiteral("drive")), richText);
        QCOMPARE(OptionHelp::toPlainText(help), plainText);
    }

    void hiddenRequiredOptionBlocksTheSave() {
        // The Mail.ru row brings a client id and secret forward, which Debian's rclone does not
        // have; its required user and password sit among the advanced options.
        RemoteForm form(m_items);
        form.selectProvider(row("mailru"));
        form.setRemoteName(QStringLiteral("m"));
        QVERIFY(shownNames(form).isEmpty());
        // The check covers hidden options too, so the form can refuse a save while it shows
        // nothing to fill in.
        QCOMPARE(form.missingRequiredOptions(), (QStringList{"user", "pass"}));
        QVERIFY(!form.canSave({}));
        form.setShowAdvanced(true);
        QVERIFY(shownNames(form).contains("user"));
    }

    // The type alone does not settle the row: a provider, a flag or a sub-type in the
    // configuration can lead to a narrower one. The name shown to the user is a separate
    // expectation, as a team drive opens the plain drive row under another name.
    void editOpensTheRowOfTheConfiguration_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("console");
        QTest::newRow("s3 Wasabi")
            << QByteArray("{\"type\":\"s3\",\"provider\":\"Wasabi\"}") << "Wasabi"
            << "Wasabi" << false;
        QTest::newRow("dropbox business")
            << QByteArray("{\"type\":\"dropbox\",\"dropbox_business\":\"true\"}")
            << "dropbox business"
            << "Dropbox for Business" << false;
        QTest::newRow("team drive")
            << QByteArray("{\"type\":\"drive\",\"team_drive\":\"0AB\"}") << "drive"
            << "Google Shared Drive" << false;
        QTest::newRow("shared with me")
            << QByteArray("{\"type\":\"drive\",\"shared_with_me\":\"true\"}")
            << "drive share with me"
            << "Google Drive Shared with me" << false;
        QTest::newRow("box enterprise")
            << QByteArray("{\"type\":\"box\",\"box_sub_type\":\"enterprise\"}") << "box business"
            << "Box for Business" << false;
        QTest::newRow("console only") << QByteArray("{\"type\":\"jottacloud\"}") << "jottacloud"
                                      << "Jottacloud" << true;
        QTest::newRow("unknown s3 provider kept")
            << QByteArray("{\"type\":\"s3\",\"provider\":\"Acme\"}") << "Acme"
            << "Acme" << false;
    }

    void editOpensTheRowOfTheConfiguration() {
        QFETCH(QByteArray, config);
        // This local hides the member function row, so the lookup helper cannot be called by its
        // plain name in this test.
        QFETCH(QString, row);
        QFETCH(QString, shown);
        QFETCH(bool, console);
        // A name given to the constructor makes this an edit form, which is filled from the stored
        // configuration and not by selectProvider.
        RemoteForm form(m_items, QStringLiteral("existing"));
        QVERIFY(form.applyEditConfiguration(Json::parse(config.toStdString())));
        QCOMPARE(form.selectedItem()->providerInfo.name, row);
        QCOMPARE(form.shownProviderName(), shown);
        QCOMPARE(form.isConsoleOnly(), console);
        // The picker's own rows are not changed by the form.
        QCOMPARE(getRemoteProviderInfoByName("drive").displayName, QStringLiteral("Google Drive"));
        // A provider that no row offers is kept as a fixed value, so an edit cannot change it.
        // Unlike the fixed provider of a new remote, it counts as stored and is not sent.
        if (row == "Acme") {
            const int provider = indexOf(form, "provider");
            QVERIFY(form.isFixed(provider));
            QCOMPARE(form.option(provider).value, QStringLiteral("Acme"));
        }
        // Nothing is sent that the user did not change.
        QVERIFY(sentKeys(form).isEmpty());
    }

    // Only options set after applyEditConfiguration are sent: first user alone, then user and
    // pass. The url stays out although it has a value, and so does the remoteName entry, which is
    // no option.
    void editSendsOnlyWhatChanged() {
        RemoteForm form(m_items, QStringLiteral("dav"));
        QVERIFY(form.applyEditConfiguration(
            Json::parse("{\"type\":\"webdav\",\"url\":\"http://"
                        "a\",\"user\":\"ann\",\"pass\":\"OBSCURED\",\"remoteName\":\"dav\"}")));
        QCOMPARE(form.remoteName(), QStringLiteral("dav"));
        const int pass = indexOf(form, "pass");
        // A stored password is held, not shown, and counts as filled.
        QVERIFY(form.holdsStoredSecret(pass));
        QCOMPARE(form.displayValue(pass), QString());
        QCOMPARE(form.option(indexOf(form, "url")).value, QStringLiteral("http://a"));
        QVERIFY(sentKeys(form).isEmpty());
        form.setOptionValue(indexOf(form, "user"), QStringLiteral("bob"));
        QCOMPARE(sentKeys(form), QStringList{"user"});
        form.setOptionValue(pass, QStringLiteral(" new pw "));
        QVERIFY(!form.holdsStoredSecret(pass));
        QCOMPARE(sentKeys(form), (QStringList{"user", "pass"}));
        // dump writes the string with its quotes, which makes the outer blanks visible. A password
        // is sent exactly as typed, as trimming would change it.
        QCOMPARE(QString::fromStdString(
                     RemoteController::buildParameters(form.itemForSave())["pass"].dump()),
                 QStringLiteral("\" new pw \""));
    }

    // Opening fails when the type is absent and when no row offers it. An unknown provider of a
    // known type is different: the form keeps it, as the "Acme" configuration shows.
    void editFailsWithoutAnOfferedType() {
        RemoteForm noType(m_items, QStringLiteral("x"));
        QVERIFY(!noType.applyEditConfiguration(Json::object()));
        QVERIFY(!noType.hasProvider());
        RemoteForm unknown(m_items, QStringLiteral("x"));
        QVERIFY(!unknown.applyEditConfiguration(Json{{"type", "nosuchbackend"}}));
    }

    // WebDAV needs a full address, so its value carries the scheme and a port of its own; the
    // other methods take the bare host.
    void nasPrefill_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::newRow("WebDAV") << "WebDAV"
                                << "url"
                                << "https://10.0.0.7:5006";
        QTest::newRow("SFTP") << "SFTP"
                              << "host"
                              << "10.0.0.7";
        QTest::newRow("SMB") << "SMB"
                             << "host"
                             << "10.0.0.7";
        QTest::newRow("FTP") << "FTP"
                             << "host"
                             << "10.0.0.7";
    }

    void nasPrefill() {
        QFETCH(QString, method);
        QFETCH(QString, option);
        QFETCH(QString, value);
        const NewRemoteProviderItem *item = findItemForConnectionMethod(m_items, method);
        QVERIFY(item);
        RemoteForm form(m_items);
        form.selectProvider(*item);
        const SynologyDevice device = SynologyDevice::fromAddress("10.0.0.7", {});
        QCOMPARE(device.name, QStringLiteral("Synology-7"));
        QCOMPARE(device.url, QStringLiteral("https://10.0.0.7"));
        QCOMPARE(device.port, 5001);
        QCOMPARE(device.macAddress, QStringLiteral("Unknown"));
        form.applyNasPrefill(device, method);
        QCOMPARE(form.remoteName(), QStringLiteral("Synology-7"));
        QCOMPARE(form.option(indexOf(form, option)).value, value);
        // Prefilled values count as changes, so they are sent without the user touching the field.
        QVERIFY(sentKeys(form).contains(option));
        RemoteForm anonymous(m_items);
        anonymous.selectProvider(*item);
        anonymous.applyNasPrefill(std::nullopt, method);
        QCOMPARE(anonymous.remoteName(), QStringLiteral("Synology NAS"));
    }
};

NIMBARA_TEST_MAIN(TestRemoteForm)
#include "test_remote_form.moc"
