/*
 * Looks for the folders that desktop sync clients keep in the user's home and gathers them by
 * client. The search walks the client types in a fixed order, builds candidate paths from fixed
 * names or from a name prefix, keeps those that are existing directories, then sorts and labels
 * them. The lookups from type to display name and to backend type are plain switches, where a
 * value outside the enum gives an empty string. Nothing is cached, so a new call reads the disk
 * again.
 */
#include "gui/explorer/local_cloud_folders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString cloudFolderDisplayName(CloudFolderType type) {
    switch (type) {
    case CloudFolderType::googleDrive:
        return QStringLiteral("Google Drive");
    case CloudFolderType::dropbox:
        return QStringLiteral("Dropbox");
    case CloudFolderType::oneDrive:
        return QStringLiteral("OneDrive");
    case CloudFolderType::iCloud:
        return QStringLiteral("iCloud Drive");
    }
    return {};
}

QString cloudFolderTypeRemoteType(CloudFolderType type) {
    switch (type) {
    case CloudFolderType::googleDrive:
        return QStringLiteral("drive");
    case CloudFolderType::dropbox:
        return QStringLiteral("dropbox");
    case CloudFolderType::oneDrive:
        return QStringLiteral("onedrive");
    case CloudFolderType::iCloud:
        return QStringLiteral("iclouddrive");
    }
    return {};
}

QList<CloudFolderType> allCloudFolderTypes() {
    return {CloudFolderType::googleDrive, CloudFolderType::dropbox, CloudFolderType::oneDrive,
            CloudFolderType::iCloud};
}

QString CloudFolder::toString() const {
    // Indexed by the enum's numeric value, so the order here must match the declaration of
    // CloudFolderType; an enumerator added there without a name here would read past the end.
    static const char *names[] = {"googleDrive", "dropbox", "oneDrive", "iCloud"};
    return QStringLiteral("CloudFolder(type: CloudFolderType.%1, displayName: [%2], path: [%3])")
        .arg(QLatin1String(names[int(type)]), displayName.join(QStringLiteral(", ")),
             path.join(QStringLiteral(", ")));
}

QStringList findPrefixedDirs(const QString &folder, const QString &prefix) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QStringList result;
    const QDir dir(folder);
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (entry.fileName().startsWith(prefix, Qt::CaseSensitive))
            result.append(entry.absoluteFilePath());
    }
    return result;
}

QList<CloudFolder> getLocalCloudFolders(const QString &home) {
    QList<CloudFolder> result;
    for (CloudFolderType type : allCloudFolderTypes()) {
        QStringList candidates;
        // QDir treats an empty path as the current directory, so without this check an empty home
        // would search wherever the program happens to run.
        if (!home.isEmpty()) {
            const QDir dir(home);
            switch (type) {
            case CloudFolderType::googleDrive:
                candidates = {dir.filePath(QStringLiteral("Google Drive")),
                              dir.filePath(QStringLiteral("GoogleDrive"))};
                break;
            case CloudFolderType::dropbox:
                candidates = findPrefixedDirs(home, QStringLiteral("Dropbox"));
                break;
            case CloudFolderType::oneDrive:
                candidates = findPrefixedDirs(home, QStringLiteral("OneDrive"));
                break;
            case CloudFolderType::iCloud:
                candidates = {dir.filePath(QStringLiteral("iCloudDrive"))};
                break;
            }
        }
        CloudFolder folder;
        folder.type = type;
        for (const QString &candidate : candidates)
            if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
                folder.path.append(candidate);
        // Stable, so paths of equal length keep the order in which they were found. "Dropbox"
        // comes ahead of "Dropbox (Work)" because it is shorter.
        std::stable_sort(folder.path.begin(), folder.path.end(),
                         [](const QString &a, const QString &b) { return a.size() < b.size(); });
        // With no folder the else branch loops over nothing, so displayName and path have the same
        // length in all cases and can be read by one index.
        if (folder.path.size() == 1) {
            folder.displayName = {cloudFolderDisplayName(type)};
        } else {
            for (const QString &path : folder.path)
                folder.displayName.append(type == CloudFolderType::iCloud
                                              ? cloudFolderDisplayName(type)
                                              : QFileInfo(path).fileName());
        }
        result.append(folder);
    }
    return result;
}
