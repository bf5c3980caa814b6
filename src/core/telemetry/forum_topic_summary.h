#pragma once

#include <QJsonObject>
#include <QString>

// One topic of the forum's feature category, as read from the category feed.
struct ForumTopicSummary {
    qint64 id = 0;
    QString title;
    QString excerpt;
    qint64 replyCount = 0;
    qint64 voteCount = 0;
    // The topic page: "<forum>/t/<slug>/<id>", or the forum itself for id 0.
    QString url;

    // forum is the base address without a trailing slash.
    static ForumTopicSummary fromJson(const QJsonObject &topic, const QString &forum);
    // "<forum>/t/<slug>/<id>" with the slug percent-encoded, so a slug cannot add path parts or
    // a query; the forum alone for id 0.
    static QString topicUrl(const QString &forum, const QString &slug, qint64 id);
};
