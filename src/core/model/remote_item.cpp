/*
 * Holds one remote with its configuration, looks up single options, and supplies the log text,
 * equality and hash. Equality and hash rest on the same five fields.
 */
#include "core/model/remote_item.h"

#include "core/base/json_fields.h"

#include <QStringList>

using namespace jsonfields;

RemoteItem::RemoteItem(QString remoteName, QString remoteType, bool isLocal, QString path,
                       std::optional<QString> provider, std::optional<Json> options,
                       std::optional<QString> displayName)
    : remoteName(std::move(remoteName))
    , remoteType(std::move(remoteType))
    , isLocal(isLocal)
    , path(std::move(path))
    , provider(std::move(provider))
    , options(std::move(options))
    , displayName(std::move(displayName)) {}

// The result is a copy, so changing it leaves the remote's options alone. A key stored with JSON
// null gives a result holding null, not nullopt.
std::optional<Json> RemoteItem::getOption(const QString &key) const {
    if (!options || !options->is_object())
        return std::nullopt;
    const auto it = options->find(toStd(key));
    if (it == options->end())
        return std::nullopt;
    return *it;
}

QString RemoteItem::toString() const {
    const auto orNull = [](const std::optional<QString> &v) {
        return v ? *v : QStringLiteral("null");
    };
    QString optionsText = QStringLiteral("null");
    // Only the keys reach the text, as in "{type: ***, token: ***}"; options that are absent or
    // not an object print as "null".
    if (options && options->is_object()) {
        QStringList keys;
        for (auto it = options->begin(); it != options->end(); ++it)
            keys << toQString(it.key()) + QStringLiteral(": ***");
        optionsText = QLatin1Char('{') + keys.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // One arg() call fills all markers in a single pass, so a path that contains "%1" is not
    // itself taken for a marker.
    return QStringLiteral("RemoteItem: remoteName: %1 (displayName: %2, remoteType: %3, path: %4, "
                          "provider: %5, isLocal: %6, options: %7, fsInfo: %8)")
        .arg(remoteName, orNull(displayName), remoteType, path, orNull(provider),
             isLocal ? QStringLiteral("true") : QStringLiteral("false"), optionsText,
             fsInfo ? QStringLiteral("RemoteFsInfo") : QStringLiteral("null"));
}

bool RemoteItem::operator==(const RemoteItem &o) const {
    return remoteName == o.remoteName && remoteType == o.remoteType && path == o.path &&
           isLocal == o.isLocal && provider == o.provider;
}

// Options, display name and fsInfo stay out, so they can change while the item is a key in a hash
// container.
size_t qHash(const RemoteItem &r, size_t seed) {
    return hashFields("RemoteItem", seed, r.remoteName, r.remoteType, r.path, r.isLocal,
                      r.provider);
}
