/*
 * Turns one topic object of the category feed into a ForumTopicSummary. fromJson() reads numbers
 * through integerOf() and texts through ForumData::cleanText(), so a missing or wrongly typed
 * field becomes 0 or an empty text.
 */
#include "core/telemetry/forum_topic_summary.h"

#include "core/telemetry/forum_data.h"

#include <QJsonValue>
#include <QUrl>

#include <cmath>

namespace {

// Gives nullopt for a non-number, a non-finite number or a fraction: 7 and 7.0 pass, 7.5 and "7"
// do not.
std::optional<qint64> integerOf(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

QString ForumTopicSummary::topicUrl(const QString &forum, const QString &slug, qint64 id) {
    if (id == 0)
        return forum;
    // The id 12 with the slug "a/b" gives "<forum>/t/a%2Fb/12".
    return forum + QStringLiteral("/t/") + QString::fromLatin1(QUrl::toPercentEncoding(slug)) +
           QLatin1Char('/') + QString::number(id);
}

ForumTopicSummary ForumTopicSummary::fromJson(const QJsonObject &topic, const QString &forum) {
    ForumTopicSummary summary;
    const qint64 posts = integerOf(topic.value(QLatin1String("posts_count"))).value_or(0);
    // A usable vote_count wins even when it is 0; vote_count_public is read when the first is
    // absent or no integer.
    if (const auto votes = integerOf(topic.value(QLatin1String("vote_count"))))
        summary.voteCount = *votes;
    else
        summary.voteCount = integerOf(topic.value(QLatin1String("vote_count_public"))).value_or(0);
    const QJsonValue slug = topic.value(QLatin1String("slug"));
    summary.id = integerOf(topic.value(QLatin1String("id"))).value_or(0);
    // Needs summary.id already set, since id 0 selects the bare forum address.
    summary.url = topicUrl(forum, slug.isString() ? slug.toString() : QString(), summary.id);
    summary.title = ForumData::cleanText(topic.value(QLatin1String("title")));
    summary.excerpt = ForumData::cleanText(topic.value(QLatin1String("excerpt")));
    // The first post is the topic itself.
    summary.replyCount = posts < 1 ? 0 : posts - 1;
    return summary;
}
