#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A job options record that cannot be read: not JSON, not an object, or a value of another JSON
// type than its key takes. The message names the key.
class JobOptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The job options record: the JSON object of 27 keys stored as text in a job's `configJson`. It
// holds everything about a job that has no column of its own. A parent job and its children
// carry the same text.
struct JobOptions {
    // A remote name or a local root; null for a new job without one.
    std::optional<QString> source;
    QString sourcePath;
    std::optional<QString> target;
    QString targetPath;
    // 0 one-way sync, 1 two-way sync.
    qint64 syncDirection = 0;
    bool createEmptyDir = true;
    qint64 transfers = 4;
    qint64 multiThreadStreams = 4;
    qint64 numEqualityCheckers = 8;
    bool resyncEnabled = false;
    bool checkSumEnabled = false;
    bool forceSync = false;
    qint64 retries = 3;
    // The three limits as typed, also while their flag is off.
    QString maxSize;
    bool maxSizeEnabled = false;
    QString maxAge;
    bool maxAgeEnabled = false;
    QString maxDepth;
    bool maxDepthEnabled = false;
    QStringList excludeRules;
    QStringList excludeRulesEnabled;
    bool enableScheduling = false;
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;

    bool operator==(const JobOptions &other) const = default;

    // A new job's record: the defaults above and the default tree's checked patterns.
    static JobOptions newJob();

    // The 27 keys in their order, compact (no white space between tokens).
    QString toJsonText() const;

    // Reads a record into `state` key by key, in the keys' order. A missing or null key takes
    // its default (source and target read as empty text, excludeRulesEnabled as an empty list).
    // A failure throws JobOptionsError at its key: keys read before it keep their new values,
    // later ones keep what `state` held.
    static void readInto(const QString &text, JobOptions &state);
    static JobOptions fromJsonText(const QString &text);
};
