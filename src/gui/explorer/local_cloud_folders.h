#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The sync clients whose folders the local-disk tab offers as roots of their own.
enum class CloudFolderType { googleDrive, dropbox, oneDrive, iCloud };

QString cloudFolderDisplayName(CloudFolderType type);
// The rclone backend type of the cloud, for its icon.
QString cloudFolderTypeRemoteType(CloudFolderType type);
QList<CloudFolderType> allCloudFolderTypes();

// The folders found for one client: existing folders, shortest path first, and one display name
// per folder (the client's name when there is one folder, else the folder names).
struct CloudFolder {
    CloudFolderType type = CloudFolderType::googleDrive;
    QStringList displayName;
    QStringList path;

    QString toString() const;
};

// The folders of each client under the home folder, one entry per client in type order (also for
// a client with no folder). Looks at folders directly inside home only: Dropbox… and OneDrive…
// by prefix, "Google Drive"/"GoogleDrive", "iCloudDrive". An empty home finds nothing.
QList<CloudFolder> getLocalCloudFolders(const QString &home);
// The folders directly inside `folder` whose name begins with `prefix` (case-sensitive), in the
// order of the listing; nothing for a missing folder.
QStringList findPrefixedDirs(const QString &folder, const QString &prefix);
