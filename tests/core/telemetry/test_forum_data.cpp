/*
 * Checks how ForumData turns forum answers into summaries, cleaned text and results that are
 * loaded, empty or failed. Most slots come in pairs: a _data slot fills a table and the slot of
 * the same name runs once per row, fetching its columns by name. The parse functions are called
 * directly with a status and a body, so those rows need no network. The two slots near the end run
 * the coroutine fetches, one against a local fake server and one against a port with no listener.
 * The slots share only the forum address and the summary helper.
 */
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/forum_data.h"
#include "core/telemetry/http_get.h"
#include "core/telemetry/upcoming_feature.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using nimbara::test::FakeHttpServer;

namespace {

// Has no trailing slash, because the expected addresses are made by appending paths such as
// "/t/a/3". The https scheme matters too: openableLinks expects the same host over plain http to
// be refused.
const QString kForum = QStringLiteral("https://forum.example.test");

// Text that does not parse gives an empty object here, not an error. A typing mistake in a row
// therefore shows up as the summary of a topic with id 0, whose url is the bare forum address.
ForumTopicSummary summaryOf(const QByteArray &json) {
    return ForumTopicSummary::fromJson(QJsonDocument::fromJson(json).object(), kForum);
}

} // namespace

// Reading the feature category and topic bodies of the forum: the fields taken, the text
// cleaning, the answers that are failures, and which links may be opened.
class TestForumData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void topicSummary_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("replies");
        QTest::addColumn<qint64>("votes");
        QTest::addColumn<QString>("url");
        QTest::newRow("one post is no reply")
            << QByteArray(R"({"id":3,"slug":"a","posts_count":1,"vote_count":2})") << qint64(0)
            << qint64(2) << kForum + "/t/a/3";
        // The opening post counts in posts_count but is no reply, so 6 posts give 6 - 1 = 5.
        QTest::newRow("six posts are five replies")
            << QByteArray(R"({"id":3,"slug":"a","posts_count":6})") << qint64(5) << qint64(0)
            << kForum + "/t/a/3";
        // A missing count must end at 0 and not at 0 - 1 = -1.
        QTest::newRow("no posts count")
            << QByteArray(R"({"id":3,"slug":"a"})") << qint64(0) << qint64(0) << kForum + "/t/a/3";
        QTest::newRow("public votes when no vote count")
            << QByteArray(R"({"id":3,"slug":"a","vote_count_public":7})") << qint64(0) << qint64(7)
            << kForum + "/t/a/3";
        // The string "9" is not converted to a number. It is treated as if the key were missing,
        // so the public count of 4 is used.
        QTest::newRow("a text vote count is no count")
            << QByteArray(R"({"id":3,"slug":"a","vote_count":"9","vote_count_public":4})")
            << qint64(0) << qint64(4) << kForum + "/t/a/3";
        // With no id there is no topic path to build, so the url falls back to the forum's base.
        // The replies are still worked out: 2 - 1 = 1.
        QTest::newRow("id 0 is the forum itself")
            << QByteArray(R"({"slug":"a","posts_count":2})") << qint64(1) << qint64(0) << kForum;
        // A slug cannot leave the topic path or add a query.
        QTest::newRow("slug percent-encoded")
            << QByteArray("{\"id\":9,\"slug\":\"../x?y=1#z\"}") << qint64(0) << qint64(0)
            << kForum + "/t/..%2Fx%3Fy%3D1%23z/9";
    }
    // QTEST compares the value with the column of that name in the current row, so these names
    // must match the ones given to addColumn.
    void topicSummary() {
        QFETCH(QByteArray, json);
        const ForumTopicSummary summary = summaryOf(json);
        QTEST(summary.replyCount, "replies");
        QTEST(summary.voteCount, "votes");
        QTEST(summary.url, "url");
    }

    void cleanText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("cleaned");
        // Tags vanish without leaving a blank, so "bold</b>." becomes "bold." with no gap. The
        // single space between the sentences comes from the line break.
        QTest::newRow("tags and line breaks")
            << QStringLiteral("<p>First line.</p>\n<p>Second <b>bold</b>.</p>")
            << QStringLiteral("First line. Second bold.");
        // Only the outer blanks go; "&amp;" is passed on undecoded, so whoever shows the text has
        // to deal with entities.
        QTest::newRow("entities stay")
            << QStringLiteral("  a &amp; b  ") << QStringLiteral("a &amp; b");
        // Just the tags are removed. What stood between them stays as ordinary text.
        QTest::newRow("script tags are text no more")
            << QStringLiteral("<script>alert(1)</script>x") << QStringLiteral("alert(1)x");
    }
    void cleanText() {
        QFETCH(QString, input);
        QTEST(ForumData::cleanText(QJsonValue(input)), "cleaned");
    }

    // A value that is not a string, whether a number or null, gives an empty text and no
    // conversion: 42 does not become "42".
    void cleanTextOfANonText() {
        QCOMPARE(ForumData::cleanText(QJsonValue(42)), QString());
        QCOMPARE(ForumData::cleanText(QJsonValue()), QString());
    }

    // An empty error column stands for a result with no error at all, which is why the test reads
    // the optional through value_or.
    void categoryAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("topics");
        QTest::addColumn<QString>("error");
        QTest::newRow("503") << 503 << QString() << 0
                             << QStringLiteral("ForumDataException: Failed to load feature topics "
                                               "(status 503).");
        QTest::newRow("not an object") << 200 << QStringLiteral("[1]") << 0
                                       << QStringLiteral("ForumDataException: The feature topics "
                                                         "are not a JSON object.");
        QTest::newRow("topics not a list")
            << 200 << QStringLiteral(R"({"topic_list":{"topics":{}}})") << 0
            << QStringLiteral("ForumDataException: The feature topics are not a list.");
        // A missing list counts as a category without topics and is no error, unlike the row
        // above, where the list is there but has the wrong type.
        QTest::newRow("no topic list") << 200 << QStringLiteral("{}") << 0 << QString();
        // The number 1 and the string "x" are passed over without failing the whole answer, so 2
        // of the 4 entries remain.
        QTest::newRow("non-objects skipped")
            << 200 << QStringLiteral(R"({"topic_list":{"topics":[1,{"id":2},"x",{"id":3}]}})") << 2
            << QString();
    }
    void categoryAnswers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        const ForumTopicsResult result = ForumData::parseFeatureTopics(status, body, kForum);
        QTEST(int(result.topics.size()), "topics");
        QCOMPARE(result.error.value_or(QString()), error);
    }

    // Separates three outcomes: a body was found, the topic has none, or the answer could not be
    // used. The kind travels as an int, so the table needs no metatype for the enum.
    void topicBodies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int body = int(ForumBodyResult::Kind::body);
        const int none = int(ForumBodyResult::Kind::none);
        const int failed = int(ForumBodyResult::Kind::failed);
        // The post is picked by its number and not by its place in the list: the reply comes first
        // here, yet the text of post 1 is taken and cleaned of its tags.
        QTest::newRow("first post by number")
            << 200
            << QStringLiteral(R"({"post_stream":{"posts":[{"post_number":2,"cooked":"reply"},)"
                              R"({"post_number":1,"cooked":"<p>topic</p>"}]}})")
            << body << QStringLiteral("topic");
        // With no post numbered 1, the first entry of the list is used.
        QTest::newRow("first post when none is 1")
            << 200 << QStringLiteral(R"({"post_stream":{"posts":[{"cooked":"only"}]}})") << body
            << QStringLiteral("only");
        // A 404 means that there is no body to show, so it is kept apart from the failures below.
        QTest::newRow("404 is no body") << 404 << QString() << none << QString();
        QTest::newRow("no posts") << 200 << QStringLiteral(R"({"post_stream":{"posts":[]}})")
                                  << none << QString();
        QTest::newRow("no stream") << 200 << QStringLiteral("{}") << none << QString();
        QTest::newRow("not JSON") << 200 << QStringLiteral("<html>") << failed << QString();
        QTest::newRow("posts of another shape")
            << 200 << QStringLiteral(R"({"post_stream":{"posts":"x"}})") << failed << QString();
    }
    void topicBodies() {
        QFETCH(int, status);
        QFETCH(QString, body);
        const ForumBodyResult result = ForumData::parseTopicBody(status, body);
        QTEST(int(result.kind), "kind");
        QTEST(result.text, "text");
    }

    // The limit is 400 characters. Exactly 400 come back unchanged; 401 are cut to the first 400
    // plus "...", which makes 403.
    void truncatedBody() {
        UpcomingFeature feature;
        feature.body = QString(400, QLatin1Char('a'));
        QCOMPARE(feature.truncatedBody(), feature.body);
        feature.body += QLatin1Char('b');
        QCOMPARE(feature.truncatedBody(), QString(400, QLatin1Char('a')) + QStringLiteral("..."));
        // Given no text, copyWith still returns a feature marked as loaded and keeps the body it
        // had, with all 401 characters and not the shortened form.
        const UpcomingFeature loaded = feature.copyWith(std::nullopt);
        QVERIFY(loaded.bodyLoaded);
        QCOMPARE(loaded.body, feature.body);
    }

    void baseAddress_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("base");
        QTest::newRow("empty") << QString() << QString();
        // Both slashes and the outer blanks go, so that appending "/t/..." later gives exactly one
        // slash.
        QTest::newRow("trailing slashes")
            << QStringLiteral(" https://f.test// ") << QStringLiteral("https://f.test");
        QTest::newRow("no scheme") << QStringLiteral("f.test") << QString();
        QTest::newRow("file scheme") << QStringLiteral("file:///etc") << QString();
        // A path appended to this address would land inside the query, so the whole setting is
        // refused and not trimmed.
        QTest::newRow("with a query") << QStringLiteral("https://f.test/?a=1") << QString();
        // Plain http is accepted as an address to fetch from, although openableLinks shows that
        // its links are not opened.
        QTest::newRow("http loopback")
            << QStringLiteral("http://127.0.0.1:8080") << QStringLiteral("http://127.0.0.1:8080");
    }
    void baseAddress() {
        QFETCH(QString, setting);
        QTEST(ForumData::baseAddress(setting), "base");
    }

    void openableLinks_data() {
        QTest::addColumn<QString>("forum");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("topic on the forum") << kForum << kForum + "/t/a/3" << true;
        QTest::newRow("the forum itself") << kForum << kForum << true;
        QTest::newRow("other host") << kForum << QStringLiteral("https://evil.test/t/a/3") << false;
        // Everything before the @ is user info, so the real host is evil.test. Comparing the start
        // of the text with the forum address would let this through; the parsed host has to be
        // compared.
        QTest::newRow("host as user info")
            << kForum << QStringLiteral("https://forum.example.test@evil.test/t") << false;
        QTest::newRow("plain http")
            << kForum << QStringLiteral("http://forum.example.test/t/a/3") << false;
        // The forum names no port, which for https means 443, so 8443 is a different server on the
        // same host.
        QTest::newRow("other port")
            << kForum << QStringLiteral("https://forum.example.test:8443/t/a/3") << false;
        // Scheme, host and port all match the forum here. The link is refused because the forum
        // itself is not on https.
        QTest::newRow("http forum never opens")
            << QStringLiteral("http://127.0.0.1:9") << QStringLiteral("http://127.0.0.1:9/t/a/3")
            << false;
    }
    void openableLinks() {
        QFETCH(QString, forum);
        QFETCH(QString, url);
        QTEST(ForumData(forum).isOpenableTopicUrl(QUrl(url)), "openable");
    }

    // The second half shows that the stored setting passes through the same normalising as
    // baseAddress, since the trailing slash is gone when it is read.
    void settingEmptyByDefault() {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        QCOMPARE(ForumData::configuredBaseAddress(&store), QString());
        store.setString(QString::fromLatin1(PreferenceKeys::forumBaseUrl),
                        QStringLiteral("https://f.test/"));
        QCOMPARE(ForumData::configuredBaseAddress(&store), QStringLiteral("https://f.test"));
    }

    // Over HTTP: the two requests by their paths, and the charset rules of the answers.
    void fetchesFromTheForum() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Responses are registered by path without a leading slash.
        server.setResponse(
            QStringLiteral("c/feature/5.json"),
            FakeHttpServer::json(
                200,
                R"({"topic_list":{"topics":[{"id":4,"title":"<i>Caf\u00e9</i>","slug":"c"}]}})"));
        FakeHttpServer::Response latin;
        // The single byte E9 is "é" in Latin-1 but is not valid UTF-8 before a quote. The text
        // comes out right only if the charset named in the header is obeyed over the JSON default
        // of UTF-8.
        latin.body = QByteArray(R"({"post_stream":{"posts":[{"cooked":"caf)") + char(0xE9) +
                     QByteArray(R"("}]}})");
        latin.contentType = "application/json; charset=iso-8859-1";
        server.setResponse(QStringLiteral("t/4.json"), latin);
        const ForumData forum(server.url());

        // QCoro::waitFor runs an event loop until the coroutine has finished, so the slot can then
        // check the result like that of a plain call.
        const ForumTopicsResult topics = QCoro::waitFor(forum.fetchFeatureTopics());
        QVERIFY(!topics.error);
        QCOMPARE(topics.topics.size(), 1);
        QCOMPARE(topics.topics.first().title, QStringLiteral("Caf\u00e9"));
        QCOMPARE(topics.topics.first().url, server.url() + QStringLiteral("/t/c/4"));

        const ForumBodyResult body = QCoro::waitFor(forum.fetchTopicBody(4));
        QCOMPARE(int(body.kind), int(ForumBodyResult::Kind::body));
        QCOMPARE(body.text, QStringLiteral("caf\u00e9"));

        // Remembers the count so that the call with id 0 can be shown to answer "none" without
        // sending a request.
        const int requests = int(server.requests().size());
        const ForumBodyResult noId = QCoro::waitFor(forum.fetchTopicBody(0));
        QCOMPARE(int(noId.kind), int(ForumBodyResult::Kind::none));
        QCOMPARE(int(server.requests().size()), requests);
        for (const FakeHttpServer::Request &request : server.requests())
            QCOMPARE(request.method, QByteArray("GET"));
    }

    void unreachableForumIsAFailure() {
        // The system picks a free port, and the probe closes when the lambda returns. The number
        // then belongs to a port where connecting is refused.
        const quint16 port = [] {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            return probe.serverPort();
        }();
        const ForumData forum(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const ForumTopicsResult topics = QCoro::waitFor(forum.fetchFeatureTopics());
        QVERIFY(topics.error);
        // Only the prefix is compared, which leaves the wording of the network error open.
        QVERIFY(topics.error->startsWith(QStringLiteral("ForumDataException: ")));
        // No connection is a failure and not "none", so a caller can tell it from a topic without
        // a body.
        QCOMPARE(int(QCoro::waitFor(forum.fetchTopicBody(3)).kind),
                 int(ForumBodyResult::Kind::failed));
    }

    void bodyTextCharsets_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("text");
        QTest::newRow("JSON without charset is UTF-8")
            << QByteArray("caf\xc3\xa9") << QStringLiteral("application/json")
            << QStringLiteral("caf\u00e9");
        QTest::newRow("other without charset is Latin-1")
            << QByteArray("caf\xe9") << QStringLiteral("text/plain") << QStringLiteral("caf\u00e9");
        // The quotes around the charset must be taken off. If the name were missed, the Latin-1
        // default would turn C3 A9 into two characters instead of one.
        QTest::newRow("named charset")
            << QByteArray("caf\xc3\xa9") << QStringLiteral("text/html; charset=\"utf-8\"")
            << QStringLiteral("caf\u00e9");
    }
    void bodyTextCharsets() {
        HttpGetResult result;
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        result.body = body;
        result.contentType = contentType;
        QTEST(result.bodyText(), "text");
    }
};

// The test class is declared in a .cpp, so the output of moc has to be included after it; without
// that include the meta-object code would be missing when linking.
NIMBARA_TEST_MAIN(TestForumData)
#include "test_forum_data.moc"
