#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// Which command-line flags an rclone executable knows, learned once from `rclone help flags` and
// kept in the cache folder under the executable's path, size and modification time (a new
// version is a new file), so that no start of the embedded server has to find out by failing.
class RcloneFlagSupport {
public:
    // The executable's flag names ("--fast-list", "-v"); nullopt when they could not be learned,
    // in which case the caller tries the flags as given.
    static QCoro::Task<std::optional<QSet<QString>>> knownFlags(QString executable);

    // "--transfers=4" -> "--transfers"; "-vv" -> "-v"; an argument that is no flag -> empty.
    static QString flagName(const QString &argument);
    // The flag names in the output of `rclone help flags`.
    static QSet<QString> parseHelpFlags(const QString &output);
    // The flags of `flags` whose names `known` lacks, in their order.
    static QStringList unknownFlags(const QStringList &flags, const QSet<QString> &known);

    // The cache file (in the user's cache folder).
    static QString cachePath();
};
