#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// The flags one rclone executable knows, and which of them take a value ("--bwlimit 2M") as
// opposed to switches and counters ("--fast-list", "-vv"), which take none: a word after a switch
// is an argument of the command, not the switch's value.
struct RcloneFlagTable {
    QSet<QString> names;
    QSet<QString> valued;

    bool knows(const QString &name) const { return names.contains(name); }
    bool takesValue(const QString &name) const { return valued.contains(name); }
    bool isEmpty() const { return names.isEmpty(); }
};

// One run of `rclone help flags` under way; those who asked for the same executable meanwhile
// wait for its answer instead of running it again.
class RcloneFlagLearning : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void answered(std::optional<RcloneFlagTable> table);
};

// Which command-line flags an rclone executable knows, learned once from `rclone help flags` and
// kept in the cache folder under the executable's path, size and modification time (a new
// version is a new file), so that no start of the embedded server has to find out by failing.
class RcloneFlagSupport {
public:
    // The executable's flags; nullopt when they could not be learned, in which case the caller
    // tries the flags as given. A learning of the same executable under way is joined, not run
    // again.
    static QCoro::Task<std::optional<RcloneFlagTable>> knownFlags(QString executable);
    // Begins learning the executable's flags without waiting for them, so that the run of
    // `rclone help flags` overlaps other work; a later knownFlags() takes its answer.
    static void learnAhead(const QString &executable);
    // What the cache already holds for the executable, without running it.
    static std::optional<RcloneFlagTable> cachedFlags(const QString &executable);

    // "--transfers=4" -> "--transfers"; "-vv" -> "-v"; an argument that is no flag -> empty.
    static QString flagName(const QString &argument);
    // The flags in the output of `rclone help flags`.
    static RcloneFlagTable parseHelpFlags(const QString &output);
    // The flags of `flags` whose names `known` lacks, in their order.
    static QStringList unknownFlags(const QStringList &flags, const RcloneFlagTable &known);

    // The cache file (in the user's cache folder).
    static QString cachePath();

private:
    // Runs `rclone help flags` and keeps the answer in the cache.
    static QCoro::Task<std::optional<RcloneFlagTable>> learnFlags(QString executable);
};
