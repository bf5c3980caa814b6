#pragma once

#include "core/telemetry/forum_topic_summary.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class SettingsStore;

// The outcome of reading the category: the topics in feed order, or the failure's text
// ("ForumDataException: " and the reason).
struct ForumTopicsResult {
    QList<ForumTopicSummary> topics;
    std::optional<QString> error;
};

// The outcome of reading one topic's first post.
struct ForumBodyResult {
    enum class Kind {
        body,   // the cleaned text of the first post (it may be empty)
        none,   // no body: not 200, or no post in the answer
        failed, // no answer, or an answer of another shape
    };
    Kind kind = Kind::none;
    QString text;
};

// Reads the feature category of the maker's forum through its public JSON interface. Holds only
// the forum's base address; every read is a plain GET.
class ForumData {
public:
    static constexpr std::chrono::seconds kRequestTimeout{60};
    static constexpr const char *kCategoryPath = "/c/feature/5.json";

    // forum: the base address, normalised by baseAddress().
    explicit ForumData(QString forum);

    // The base address from the setting: trimmed, without trailing slashes; empty when the
    // setting is empty or is no http(s) address with a host.
    static QString baseAddress(const QString &setting);
    static QString configuredBaseAddress(SettingsStore *store);

    const QString &forum() const { return m_forum; }

    QCoro::Task<ForumTopicsResult> fetchFeatureTopics() const;
    QCoro::Task<ForumBodyResult> fetchTopicBody(qint64 topicId) const;

    // The texts of a topic: HTML tags removed, runs of white space folded into one space, ends
    // trimmed; entities stay as they are. Anything but a text gives an empty text.
    static QString cleanText(const QJsonValue &value);
    // The category feed's topics in feed order; the error when the answer is not usable.
    static ForumTopicsResult parseFeatureTopics(int status, const QString &body,
                                                const QString &forum);
    static ForumBodyResult parseTopicBody(int status, const QString &body);

    // Whether a topic address may be opened in the browser: https, on the forum's own host.
    bool isOpenableTopicUrl(const QUrl &url) const;

private:
    QString m_forum;
};
