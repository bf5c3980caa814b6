/*
 * Converts a feed topic into a list row and returns changed copies of it instead of editing in
 * place.
 */
#include "core/telemetry/upcoming_feature.h"

UpcomingFeature UpcomingFeature::fromSummary(const ForumTopicSummary &summary) {
    UpcomingFeature feature;
    feature.id = summary.id;
    feature.title = summary.title;
    feature.voteCount = summary.voteCount;
    feature.replyCount = summary.replyCount;
    feature.url = summary.url;
    return feature;
}

UpcomingFeature UpcomingFeature::copyWith(const std::optional<QString> &newBody) const {
    UpcomingFeature copy = *this;
    if (newBody)
        copy.body = *newBody;
    // Set even without a new body, so a loaded row may have an empty one.
    copy.bodyLoaded = true;
    return copy;
}

QString UpcomingFeature::truncatedBody() const {
    if (body.size() <= kBodyLimit)
        return body;
    // 400 units stay whole; 401 become 403 with the dots.
    return body.left(kBodyLimit) + QStringLiteral("...");
}
