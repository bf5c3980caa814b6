#pragma once

#include "core/remotes/remote_category.h"

#include <QList>
#include <QString>
#include <QStringList>

// One row of the built-in catalogue of storage services: how a tile of the new-remote picker
// becomes an rclone backend, and which options the remote form shows first or fixes.
struct RemoteProviderInfo {
    // The tile's and the form's name; icons are found by it.
    QString displayName;
    // The rclone backend, the type of a remote made from the row.
    QString baseProvider;
    // The row's unique key (case matters): the s3 "provider" value for S3 stores, a descriptive
    // key for variants of one backend, else the backend.
    QString name;
    RemoteCategory category = RemoteCategory::unknown;
    // Option names brought forward, in order; "name=value" also fixes the option to that value.
    QStringList necessaryOptions;
    // The service can only be configured in rclone's interactive console.
    bool cliOnly = false;
    // Every option sits behind the advanced toggle.
    bool allOptionsAdvanced = false;

    // The row for a name the catalogue lacks: the name as display name, backend and key.
    static RemoteProviderInfo fallback(const QString &name);

    bool operator==(const RemoteProviderInfo &other) const = default;
};

// The catalogue, in the order of the picker's tiles; made once, never changed.
const QList<RemoteProviderInfo> &remoteProviderInfoList();
// The first row whose key equals the text exactly, else a fallback row for the text.
RemoteProviderInfo getRemoteProviderInfoByName(const QString &name);
// The display name of the first row whose key equals the text exactly, else the text.
QString getDisplayNameRemoteProviderInfoList(const QString &name);
