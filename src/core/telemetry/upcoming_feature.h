#pragma once

#include "core/telemetry/forum_topic_summary.h"

#include <QString>

#include <optional>

// One row of the features list: a topic, with its description once it has been read.
struct UpcomingFeature {
    static constexpr int kBodyLimit = 400;

    qint64 id = 0;
    QString title;
    QString body;
    qint64 voteCount = 0;
    qint64 replyCount = 0;
    QString url;
    bool bodyLoaded = false;

    static UpcomingFeature fromSummary(const ForumTopicSummary &summary);
    // A copy with the body replaced when one is given, and marked loaded.
    UpcomingFeature copyWith(const std::optional<QString> &newBody) const;
    // The body, or its first 400 UTF-16 units and "..." when longer.
    QString truncatedBody() const;

    bool operator==(const UpcomingFeature &other) const = default;
};
