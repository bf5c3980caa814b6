/*
 * Turns a remote, or a bare backend type, into the path of its icon file. One table goes from
 * lower-case backend type to file name; a second, keyed by display name, refines the choice for S3
 * and Koofr remotes. The display name comes from a replaceable function held in this file, so the
 * provider icons depend on what was installed there before the call. A missing entry shows up as
 * an empty string, which sends the search on to the next, more general icon.
 */
#include "core/remotes/remote_list_icons.h"

#include <QHash>

namespace {

// Keys must be lower case, because callers lower the type before they look it up. The table is
// built on the first call and then shared.
const QHash<QString, QString> &backendIcons() {
    static const QHash<QString, QString> table{
        {"alias", "Alias.png"},
        {"azureblob", "AzureBlob.png"},
        {"azurefiles", "AzureFile.png"},
        {"b2", "b2.png"},
        {"box", "Box.png"},
        {"cache", "Cache.png"},
        {"chunker", "chunker.png"},
        {"combine", "Combine.png"},
        {"compress", "Compress.png"},
        {"crypt", "crypt.png"},
        {"drive", "GoogleDrive.png"},
        {"dropbox", "Dropbox.png"},
        {"filefabric", "filefabric.png"},
        {"fichier", "1Fichier.png"},
        {"filescom", "filescom.png"},
        {"ftp", "FTP.png"},
        {"gofile", "gofile.png"},
        {"google cloud storage", "GoogleStorage.png"},
        {"google photos", "GooglePhotos.png"},
        {"hasher", "Hasher.png"},
        {"hdfs", "hdfs.png"},
        {"hidrive", "HiDrive.png"},
        {"http", "HTTP.png"},
        {"iclouddrive", "icloud.png"},
        {"imagekit", "imagekit.png"},
        {"internetarchive", "InternetArchive.png"},
        {"jottacloud", "Jottacloud.png"},
        {"koofr", "Koofr.png"},
        {"linkbox", "Linkbox.png"},
        {"local", "local.png"},
        {"mailru", "Mailru.png"},
        {"mega", "MEGA.png"},
        {"memory", "memory.png"},
        {"netstorage", "netstorage.png"},
        {"onedrive", "OneDrive.png"},
        {"opendrive", "OpenDrive.png"},
        {"oracleobjectstorage", "oracleobjectstorage.png"},
        {"pcloud", "pCloud.png"},
        {"pikpak", "PikPak.png"},
        {"pixeldrain", "pixeldrain.png"},
        {"premiumizeme", "premiumize.png"},
        {"protondrive", "protondrive.png"},
        {"putio", "putio.png"},
        {"qingstor", "qingstor.png"},
        {"quatrix", "Quatrix.png"},
        {"s3", "S3.png"},
        {"seafile", "Seafile.png"},
        {"sftp", "SFTP.png"},
        {"sharefile", "Citrix.png"},
        {"sia", "Sia.png"},
        {"smb", "SMB.png"},
        {"storj", "Storj.png"},
        {"sugarsync", "sugar.png"},
        {"swift", "Swift.png"},
        {"tardigrade", "Tardigrade.png"},
        {"ulozto", "ulozto.png"},
        {"union", "union.png"},
        {"uptobox", "uptobox.png"},
        {"webdav", "WebDAV.png"},
        {"yandex", "Yandex_Disk.png"},
        {"zoho", "Zoho.png"},
        {"cloudinary", "Cloudinary.png"},
    };
    return table;
}

// Keyed by the name shown to the user, not by the provider key: "AWS" has no entry here, but
// "Amazon S3" leads to AWS.png. Renaming a store in the catalogue therefore means renaming its
// entry here, or its remotes drop back to the icon of the backend.
const QHash<QString, QString> &providerIcons() {
    static const QHash<QString, QString> table{
        {"Amazon S3", "AWS.png"},
        {"Alibaba", "Alibaba.png"},
        {"Arvan", "arvancloud.png"},
        {"Ceph", "Ceph.png"},
        {"China Mobile", "ChinaMobile.png"},
        {"Cloudflare R2", "cloudflare.png"},
        {"DigitalOcean", "DigitalOcean.png"},
        {"Digistorage", "Koofr.png"},
        {"Dreamhost", "Dreamhost.png"},
        {"GCS", "googleStorage.png"},
        {"GCS S3", "googleStorage.png"},
        {"Huawei OBS", "Huawei.png"},
        {"IBM COS", "ibmcos.png"},
        {"IDrive e2", "idrive.png"},
        {"IONOS", "IONOS.png"},
        {"KOFR", "Koofr.png"},
        {"Leviia", "Leviia.png"},
        {"Liara", "Liara.png"},
        {"Linode", "Linode.png"},
        {"Seagate Lyve", "Seagate.png"},
        {"Magalu", "Magalu.png"},
        {"Minio", "MINIO.png"},
        {"Netease", "Netease.png"},
        {"Petabox", "Petabox.png"},
        {"Qiniu", "Kodo.png"},
        {"RackCorp", "RackCorp.png"},
        {"Rclone S3", "Rclone.png"},
        {"Scaleway", "Scaleway.png"},
        {"SeaweedFS", "SeaweedFS.png"},
        {"StackPath", "StackPath.png"},
        {"Storj S3", "Storj.png"},
        {"Synology C2", "Synology.png"},
        {"Tencent", "Tencent.png"},
        {"Wasabi", "Wasabi.png"},
        {"Outscale", "Outscale.png"},
        {"Selectel", "Selectel.png"},
    };
    return table;
}

// A static inside the function exists from the first call on, so the setter can run during
// start-up whatever the order of initialisation.
RemoteListIcons::ProviderDisplayName &displayNameLookup() {
    static RemoteListIcons::ProviderDisplayName lookup;
    return lookup;
}

} // namespace

namespace RemoteListIcons {

void setProviderDisplayNameLookup(ProviderDisplayName lookup) {
    displayNameLookup() = std::move(lookup);
}

// The last resort of the other lookups; without the "local" entry it would return the bare folder.
QString localIconPath() {
    return kIconFolder + backendIcons().value(QStringLiteral("local"));
}

QString iconPathForType(const QString &type) {
    // "Drive" is lowered to "drive" and gives GoogleDrive.png.
    const QString file = backendIcons().value(type.toLower());
    return file.isEmpty() ? localIconPath() : kIconFolder + file;
}

QString getIconPath(const RemoteItem &item) {
    // Decided before the type is read, so a local root gets its icon even if its type is empty or
    // unknown.
    if (item.remoteName == QLatin1String("/") || item.remoteName.isEmpty() || item.isLocal)
        return localIconPath();
    const QString type = item.remoteType.toLower();
    const QString backendFile = backendIcons().value(type);
    if (backendFile.isEmpty())
        return localIconPath();
    if ((type == QLatin1String("s3") || type == QLatin1String("koofr")) && item.provider) {
        const QString key = *item.provider;
        // Calling an empty std::function throws, hence the test; with none installed the key
        // serves as its own display name.
        const QString displayName = displayNameLookup() ? displayNameLookup()(key) : key;
        QString file = providerIcons().value(displayName);
        // Second try with the raw key, for when the display name has no entry. "Other" matches
        // under neither "Other S3" nor "Other" and ends with S3.png.
        if (file.isEmpty())
            file = providerIcons().value(key);
        if (!file.isEmpty())
            return kIconFolder + file;
    }
    return kIconFolder + backendFile;
}

} // namespace RemoteListIcons
