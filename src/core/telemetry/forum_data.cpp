/*
 * Turns a forum's JSON answers into a list of feature topics and the text of a topic's opening
 * post. The configured address is normalized first, and the coroutines append their paths to the
 * address the object was built with. Each awaits one HTTP GET and hands status and body to a
 * static parser that does no network work itself. Failures travel in the result structs: an error
 * text for the topic list, a kind for a topic body.
 */
#include "core/telemetry/forum_data.h"

#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/http_get.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

QString forumFailure(const QString &message) {
    return QStringLiteral("ForumDataException: ") + message;
}

} // namespace

ForumData::ForumData(QString forum)
    : m_forum(std::move(forum)) {}

QString ForumData::baseAddress(const QString &setting) {
    QString text = setting.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.isEmpty())
        return {};
    // A query or fragment is refused because a path appended after it would become part of it
    // rather than of the URL's path.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.hasQuery() || url.hasFragment())
        return {};
    return text;
}

QString ForumData::configuredBaseAddress(SettingsStore *store) {
    return baseAddress(store->getString(QString::fromLatin1(PreferenceKeys::forumBaseUrl), {}));
}

QString ForumData::cleanText(const QJsonValue &value) {
    if (!value.isString())
        return {};
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString text = value.toString();
    // Tags go before whitespace is collapsed, so the gaps on both sides of a removed tag merge
    // into one space.
    text.remove(tag);
    text.replace(space, QStringLiteral(" "));
    return text.trimmed();
}

// A missing topic list is an empty result without an error; a bad status, a body that is not a
// JSON object or topics that are not an array set the error.
ForumTopicsResult ForumData::parseFeatureTopics(int status, const QString &body,
                                                const QString &forum) {
    ForumTopicsResult result;
    if (status != 200) {
        result.error =
            forumFailure(QStringLiteral("Failed to load feature topics (status %1).").arg(status));
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        result.error = forumFailure(QStringLiteral("The feature topics are not a JSON object."));
        return result;
    }
    const QJsonValue list = document.object().value(QLatin1String("topic_list"));
    if (!list.isObject())
        return result;
    const QJsonValue topics = list.toObject().value(QLatin1String("topics"));
    if (topics.isUndefined() || topics.isNull())
        return result;
    if (!topics.isArray()) {
        result.error = forumFailure(QStringLiteral("The feature topics are not a list."));
        return result;
    }
    for (const QJsonValue &topic : topics.toArray()) {
        if (topic.isObject())
            result.topics.append(ForumTopicSummary::fromJson(topic.toObject(), forum));
    }
    return result;
}

// A status other than 200 or absent posts return the default-constructed result, while JSON of the
// wrong shape is marked failed. Callers must keep these two apart.
ForumBodyResult ForumData::parseTopicBody(int status, const QString &body) {
    ForumBodyResult result;
    if (status != 200)
        return result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        result.kind = ForumBodyResult::Kind::failed;
        return result;
    }
    const QJsonValue stream = document.object().value(QLatin1String("post_stream"));
    if (stream.isUndefined() || stream.isNull())
        return result;
    if (!stream.isObject()) {
        result.kind = ForumBodyResult::Kind::failed;
        return result;
    }
    const QJsonValue postsValue = stream.toObject().value(QLatin1String("posts"));
    if (postsValue.isUndefined() || postsValue.isNull())
        return result;
    if (!postsValue.isArray()) {
        result.kind = ForumBodyResult::Kind::failed;
        return result;
    }
    // Entries that are not objects are dropped first, so the emptiness check below guards the call
    // to first().
    QList<QJsonObject> posts;
    for (const QJsonValue &post : postsValue.toArray()) {
        if (post.isObject())
            posts.append(post.toObject());
    }
    if (posts.isEmpty())
        return result;
    QJsonObject first = posts.first();
    // The opening post is found by its number, not its position: posts numbered 3, 1, 2 give the
    // second one. Without a number 1, the first in the list stands in.
    for (const QJsonObject &post : posts) {
        const QJsonValue number = post.value(QLatin1String("post_number"));
        if (number.isDouble() && number.toDouble() == 1.0) {
            first = post;
            break;
        }
    }
    result.kind = ForumBodyResult::Kind::body;
    result.text = cleanText(first.value(QLatin1String("cooked")));
    return result;
}

QCoro::Task<ForumTopicsResult> ForumData::fetchFeatureTopics() const {
    // The copy lives in the coroutine frame, so nothing after the await reads a member of this
    // object.
    const QString forum = m_forum;
    auto request = httpGet(QUrl(forum + QString::fromLatin1(kCategoryPath)),
                           std::chrono::milliseconds(kRequestTimeout));
    const HttpGetResult answer = co_await std::move(request);
    // Status 0 means there is no HTTP answer to parse, so the request's own error text is passed
    // on.
    if (answer.status == 0) {
        ForumTopicsResult failed;
        failed.error = forumFailure(answer.error);
        co_return failed;
    }
    co_return parseFeatureTopics(answer.status, answer.bodyText(), forum);
}

QCoro::Task<ForumBodyResult> ForumData::fetchTopicBody(qint64 topicId) const {
    // Ids of zero or below return the default result without a request; id 42 asks for /t/42.json.
    if (topicId <= 0)
        co_return ForumBodyResult();
    const QUrl url(m_forum + QStringLiteral("/t/") + QString::number(topicId) +
                   QStringLiteral(".json"));
    auto request = httpGet(url, std::chrono::milliseconds(kRequestTimeout));
    const HttpGetResult answer = co_await std::move(request);
    if (answer.status == 0) {
        ForumBodyResult failed;
        failed.kind = ForumBodyResult::Kind::failed;
        co_return failed;
    }
    co_return parseTopicBody(answer.status, answer.bodyText());
}

// Scheme, host and port must match the forum's; the path is not compared. An http forum is
// accepted as a base address, yet no topic URL passes here for it. The default of 443 makes an
// explicit :443 equal to no port, and a URL carrying a user name or password is refused.
bool ForumData::isOpenableTopicUrl(const QUrl &url) const {
    const QUrl forum(m_forum);
    return url.isValid() && url.scheme() == QLatin1String("https") &&
           forum.scheme() == QLatin1String("https") && !forum.host().isEmpty() &&
           url.host().compare(forum.host(), Qt::CaseInsensitive) == 0 &&
           url.port(443) == forum.port(443) && url.userInfo().isEmpty();
}
