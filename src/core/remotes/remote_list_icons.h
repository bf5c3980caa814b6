#pragma once

#include "core/model/remote_item.h"

#include <QString>

#include <functional>

// Which icon asset a remote shows: by backend type, and for S3 and Koofr remotes by provider.
// Paths are relative to the program's assets ("assets/images/remote_icons/<file>"); the views
// load and scale the image.
namespace RemoteListIcons {

inline const QString kIconFolder = QStringLiteral("assets/images/remote_icons/");

// The catalogue's display name of a provider key, or the key itself when it has none. Installed
// by the provider catalogue; the identity until then.
using ProviderDisplayName = std::function<QString(const QString &providerKey)>;
void setProviderDisplayNameLookup(ProviderDisplayName lookup);

// The icon of a remote (local roots and unknown types get the local icon).
QString getIconPath(const RemoteItem &item);
// The icon of a backend type looked up in lower case; the local icon for an unknown type.
QString iconPathForType(const QString &type);
QString localIconPath();

} // namespace RemoteListIcons
