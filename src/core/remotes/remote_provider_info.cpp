/*
 * Holds the built-in catalogue of storage services and answers lookups in it by key. A small
 * helper turns the literals of each entry into a row, one function lists the rows, and the list is
 * built from them once, on first use. Both lookups walk that shared list from the front and
 * compare the key exactly, so neither the backend nor the display name will find a row. A key
 * without a row is no error: one lookup makes up a plain row from the text, the other hands the
 * text back.
 */
#include "core/remotes/remote_provider_info.h"

#include <initializer_list>

namespace {

// Keeps the catalogue readable as a table by building one entry from plain literals. The two flags
// at the end are positional and of the same type, so swapping them compiles without complaint; a
// row that wants only allOptionsAdvanced has to spell out "false, true", as "drive" does, while
// "true, false" marks a console-only service such as "jottacloud". A row that leaves both out gets
// false for each. The first three strings are just as easy to mix up: display name, backend, key.
RemoteProviderInfo row(const char *displayName, const char *baseProvider, const char *name,
                       RemoteCategory category, std::initializer_list<const char *> necessary,
                       bool cliOnly = false, bool allOptionsAdvanced = false) {
    RemoteProviderInfo info;
    info.displayName = QString::fromUtf8(displayName);
    info.baseProvider = QString::fromUtf8(baseProvider);
    info.name = QString::fromUtf8(name);
    info.category = category;
    // Appends in the order written, which is the order the options are brought forward in. Entries
    // of the form "name=value" are stored whole; nothing is split here.
    for (const char *option : necessary)
        info.necessaryOptions.append(QString::fromUtf8(option));
    info.cliOnly = cliOnly;
    info.allOptionsAdvanced = allOptionsAdvanced;
    return info;
}

// Rules for changing or adding a row. Keys must stay unique, since the lookups stop at the first
// match and a later duplicate could never be found. Keys may differ by case alone: "storj" is the
// service's own backend, "Storj" the same service reached through s3. In an s3 row the key and the
// value after "provider=" are the same text, for example "TencentCOS", and must change together. A
// backend may have several rows: "drive" has three, told apart by their keys and, for "drive share
// with me", by the fixed option "shared_with_me=true".
QList<RemoteProviderInfo> makeCatalogue() {
    // The order here is what the user sees, so a new row goes where its tile should appear. The
    // display name of an s3 row also selects its icon: "IDrive e2" has an entry in the provider
    // icons, while the key "IDrive" has none, so a changed display name would leave that store
    // with the general S3 icon. Similar names need care too: the display name "GCS" belongs to the
    // key "google cloud storage", whereas the key "GCS" belongs to the s3 row shown as "GCS S3".
    return {
        row("Alias", "alias", "alias", RemoteCategory::virtual_, {"remote"}),
        row("Crypt", "crypt", "crypt", RemoteCategory::virtual_, {"remote", "password"}),
        row("WebDAV", "webdav", "webdav", RemoteCategory::servers, {"url", "user", "pass"}),
        row("SFTP", "sftp", "sftp", RemoteCategory::servers, {"host", "port", "user", "pass"}),
        row("FTP", "ftp", "ftp", RemoteCategory::servers, {"host", "port", "user", "pass"}),
        row("The local filesystem", "local", "local", RemoteCategory::personal, {}),
        row("SMB / CIFS", "smb", "smb", RemoteCategory::servers,
            {"host", "port", "user", "pass", "domain"}),
        row("Google Drive", "drive", "drive", RemoteCategory::personal, {}, false, true),
        row("Google Drive Shared with me", "drive", "drive share with me", RemoteCategory::personal,
            {"shared_with_me=true"}),
        row("Google Shared Drive", "drive", "google shared drive", RemoteCategory::business, {},
            true, false),
        row("Microsoft OneDrive", "onedrive", "onedrive", RemoteCategory::personal, {}, false,
            true),
        row("Dropbox", "dropbox", "dropbox", RemoteCategory::personal, {}),
        row("Dropbox for Business", "dropbox", "dropbox business", RemoteCategory::business,
            {"dropbox_business=true"}),
        row("iCloud Drive", "iclouddrive", "iclouddrive", RemoteCategory::personal,
            {"apple_id", "password", "trust_token"}, true, false),
        row("Google Photos", "google photos", "google photos", RemoteCategory::personal, {}),
        row("Box", "box", "box", RemoteCategory::personal, {}, false, true),
        row("Box for Business", "box", "box business", RemoteCategory::business,
            {"box_sub_type=enterprise"}),
        row("Amazon S3", "s3", "AWS", RemoteCategory::s3_compatible,
            {"provider=AWS", "access_key_id", "secret_access_key", "region", "no_check_bucket"}),
        row("pCloud", "pcloud", "pcloud", RemoteCategory::personal, {}),
        row("Mega", "mega", "mega", RemoteCategory::personal, {"user", "pass"}),
        row("IDrive e2", "s3", "IDrive", RemoteCategory::s3_compatible,
            {"provider=IDrive", "access_key_id", "secret_access_key"}),
        row("GCS S3", "s3", "GCS", RemoteCategory::s3_compatible,
            {"provider=GCS", "access_key_id", "secret_access_key", "endpoint"}),
        row("Microsoft Azure Blob Storage", "azureblob", "azureblob", RemoteCategory::personal,
            {"account", "key"}),
        row("GCS", "google cloud storage", "google cloud storage", RemoteCategory::personal,
            {"project_number"}),
        row("Wasabi", "s3", "Wasabi", RemoteCategory::s3_compatible,
            {"provider=Wasabi", "access_key_id", "secret_access_key", "endpoint"}),
        row("Backblaze B2", "b2", "b2", RemoteCategory::personal, {"account", "key"}),
        row("Synology C2", "s3", "Synology", RemoteCategory::s3_compatible,
            {"provider=Synology", "access_key_id", "secret_access_key", "endpoint"}),
        row("Cloudflare R2", "s3", "Cloudflare", RemoteCategory::s3_compatible,
            {"provider=Cloudflare", "access_key_id", "secret_access_key", "endpoint"}),
        row("DigitalOcean", "s3", "DigitalOcean", RemoteCategory::s3_compatible,
            {"provider=DigitalOcean", "access_key_id", "secret_access_key", "endpoint"}),
        row("Linode", "s3", "Linode", RemoteCategory::s3_compatible,
            {"provider=Linode", "access_key_id", "secret_access_key", "endpoint"}),
        row("Scaleway", "s3", "Scaleway", RemoteCategory::s3_compatible,
            {"provider=Scaleway", "access_key_id", "secret_access_key", "endpoint"}),
        row("Alibaba", "s3", "Alibaba", RemoteCategory::s3_compatible,
            {"provider=Alibaba", "access_key_id", "secret_access_key", "endpoint"}),
        row("Tencent", "s3", "TencentCOS", RemoteCategory::s3_compatible,
            {"provider=TencentCOS", "access_key_id", "secret_access_key", "endpoint"}),
        row("Qiniu", "s3", "Qiniu", RemoteCategory::s3_compatible,
            {"provider=Qiniu", "access_key_id", "secret_access_key", "endpoint",
             "location_constraint"}),
        row("Huawei OBS", "s3", "HuaweiOBS", RemoteCategory::s3_compatible,
            {"provider=HuaweiOBS", "access_key_id", "secret_access_key", "endpoint"}),
        row("IBM COS", "s3", "IBMCOS", RemoteCategory::s3_compatible,
            {"provider=IBMCOS", "access_key_id", "secret_access_key", "endpoint"}),
        row("China Mobile", "s3", "ChinaMobile", RemoteCategory::s3_compatible,
            {"provider=ChinaMobile", "access_key_id", "secret_access_key", "endpoint",
             "location_constraint"}),
        row("IONOS", "s3", "IONOS", RemoteCategory::s3_compatible,
            {"provider=IONOS", "access_key_id", "secret_access_key", "endpoint"}),
        row("Netease", "s3", "Netease", RemoteCategory::s3_compatible,
            {"provider=Netease", "access_key_id", "secret_access_key", "endpoint"}),
        row("Selectel", "s3", "Selectel", RemoteCategory::s3_compatible,
            {"provider=Selectel", "access_key_id", "secret_access_key", "endpoint"}),
        row("Outscale", "s3", "Outscale", RemoteCategory::s3_compatible,
            {"provider=Outscale", "access_key_id", "secret_access_key", "endpoint"}),
        row("Arvan", "s3", "ArvanCloud", RemoteCategory::s3_compatible,
            {"provider=ArvanCloud", "access_key_id", "secret_access_key", "endpoint"}),
        row("Minio", "s3", "Minio", RemoteCategory::s3_compatible,
            {"provider=Minio", "access_key_id", "secret_access_key", "endpoint"}),
        row("Seagate Lyve", "s3", "LyveCloud", RemoteCategory::s3_compatible,
            {"provider=LyveCloud", "access_key_id", "secret_access_key", "endpoint"}),
        row("Ceph", "s3", "Ceph", RemoteCategory::s3_compatible,
            {"provider=Ceph", "access_key_id", "secret_access_key", "endpoint"}),
        row("Oracle Object Storage", "oracleobjectstorage", "oracleobjectstorage",
            RemoteCategory::personal, {"provider", "namespace", "region"}),
        row("OpenStack Swift", "swift", "swift", RemoteCategory::personal, {"user", "key", "auth"}),
        row("SeaweedFS", "s3", "SeaweedFS", RemoteCategory::s3_compatible,
            {"provider=SeaweedFS", "access_key_id", "secret_access_key", "endpoint"}),
        row("HTTP", "http", "http", RemoteCategory::servers, {"url"}),
        row("Citrix ShareFile", "sharefile", "sharefile", RemoteCategory::personal,
            {"root_folder_id"}),
        row("Koofr", "koofr", "koofr", RemoteCategory::personal,
            {"provider", "endpoint", "user", "password"}),
        row("Jottacloud", "jottacloud", "jottacloud", RemoteCategory::personal, {}, true, false),
        row("Yandex Disk", "yandex", "yandex", RemoteCategory::personal, {}),
        row("Zoho WorkDrive", "zoho", "zoho", RemoteCategory::personal, {"region"}),
        row("HiDrive", "hidrive", "hidrive", RemoteCategory::personal, {}),
        row("Mail.ru Cloud", "mailru", "mailru", RemoteCategory::personal,
            {"client_id", "client_secret"}),
        row("Proton Drive", "protondrive", "protondrive", RemoteCategory::personal,
            {"username", "password", "2fa"}),
        row("Seafile", "seafile", "seafile", RemoteCategory::personal,
            {"url", "user", "pass", "2fa"}),
        row("Storj", "storj", "storj", RemoteCategory::personal, {}),
        row("Tardigrade", "tardigrade", "tardigrade", RemoteCategory::personal, {}),
        row("OpenDrive", "opendrive", "opendrive", RemoteCategory::personal,
            {"username", "password"}),
        row("Put.io", "putio", "putio", RemoteCategory::personal, {}),
        row("premiumize.me", "premiumizeme", "premiumizeme", RemoteCategory::personal, {}, false,
            true),
        row("PikPak", "pikpak", "pikpak", RemoteCategory::personal, {"user", "pass"}),
        row("SugarSync", "sugarsync", "sugarsync", RemoteCategory::personal, {}, true, false),
        row("Files.com", "filescom", "filescom", RemoteCategory::personal,
            {"username", "password"}),
        row("Enterprise File Fabric", "filefabric", "filefabric", RemoteCategory::personal,
            {"url", "permanent_token"}),
        row("Cloudinary", "cloudinary", "cloudinary", RemoteCategory::personal,
            {"cloud_name", "api_key", "api_secret"}),
        row("Internet Archive", "internetarchive", "internetarchive", RemoteCategory::personal,
            {"access_key_id", "secret_access_key"}),
        row("ImageKit", "imagekit", "imagekit", RemoteCategory::personal,
            {"endpoint", "public_key", "private_key"}),
        row("Gofile", "gofile", "gofile", RemoteCategory::personal, {"access_token"}),
        row("Linkbox", "linkbox", "linkbox", RemoteCategory::personal, {"token"}),
        row("Pixeldrain", "pixeldrain", "pixeldrain", RemoteCategory::personal, {"api_key"}),
        row("Uptobox", "uptobox", "uptobox", RemoteCategory::personal, {"access_token"}),
        row("Memory", "memory", "memory", RemoteCategory::virtual_, {}),
        row("Uloz.to", "ulozto", "ulozto", RemoteCategory::personal,
            {"app_token", "username", "password"}, true, false),
        row("HDFS", "hdfs", "hdfs", RemoteCategory::personal, {"namenode", "username"}),
        row("Quatrix by Maytech", "quatrix", "quatrix", RemoteCategory::personal,
            {"host", "api_key"}),
        row("Microsoft Azure Files Storage", "azurefiles", "azurefiles", RemoteCategory::personal,
            {"account", "key", "share_name"}),
        row("1Fichier", "fichier", "fichier", RemoteCategory::personal, {"api_key"}),
        row("Cache", "cache", "cache", RemoteCategory::virtual_,
            {"remote", "plex_url", "plex_username", "plex_password"}),
        row("Chunker", "chunker", "chunker", RemoteCategory::virtual_, {"remote", "chunk_size"}),
        row("Combine", "combine", "combine", RemoteCategory::virtual_, {"upstreams"}),
        row("Sia", "sia", "sia", RemoteCategory::personal, {"api_url"}),
        row("Hasher", "hasher", "hasher", RemoteCategory::virtual_, {"remote"}),
        row("QingStor", "qingstor", "qingstor", RemoteCategory::personal,
            {"access_key_id", "secret_access_key", "zone"}),
        row("Dreamhost", "s3", "Dreamhost", RemoteCategory::s3_compatible,
            {"provider=Dreamhost", "access_key_id", "secret_access_key", "endpoint"}),
        row("Akamai Netstorage", "netstorage", "netstorage", RemoteCategory::personal,
            {"host", "account", "secret"}),
        row("Petabox", "s3", "Petabox", RemoteCategory::s3_compatible,
            {"provider=Petabox", "access_key_id", "secret_access_key", "endpoint"}),
        row("Leviia", "s3", "Leviia", RemoteCategory::s3_compatible,
            {"provider=Leviia", "access_key_id", "secret_access_key", "endpoint"}),
        row("Liara", "s3", "Liara", RemoteCategory::s3_compatible,
            {"provider=Liara", "access_key_id", "secret_access_key", "endpoint"}),
        row("Magalu", "s3", "Magalu", RemoteCategory::s3_compatible,
            {"provider=Magalu", "access_key_id", "secret_access_key", "endpoint"}),
        row("RackCorp", "s3", "RackCorp", RemoteCategory::s3_compatible,
            {"provider=RackCorp", "access_key_id", "secret_access_key", "endpoint"}),
        row("Compress", "compress", "compress", RemoteCategory::virtual_, {"remote"}),
        row("StackPath", "s3", "StackPath", RemoteCategory::s3_compatible,
            {"provider=StackPath", "access_key_id", "secret_access_key", "endpoint"}),
        row("Storj S3", "s3", "Storj", RemoteCategory::s3_compatible,
            {"provider=Storj", "access_key_id", "secret_access_key", "endpoint"}),
        row("Rclone S3", "s3", "Rclone", RemoteCategory::s3_compatible,
            {"provider=Rclone", "access_key_id", "secret_access_key", "endpoint"}),
        row("Other S3", "s3", "Other", RemoteCategory::s3_compatible,
            {"provider=Other", "access_key_id", "secret_access_key", "endpoint"}),
        row("Union", "union", "union", RemoteCategory::virtual_, {"upstreams"}),
    };
}

} // namespace

// Sets only the three strings and leaves the rest at the defaults of the struct: no options
// brought forward, both flags false, category unknown. Each catalogue row names a category of its
// own, so unknown is what tells a made-up row from a real one. The text is not checked; an empty
// name gives a row with three empty strings.
RemoteProviderInfo RemoteProviderInfo::fallback(const QString &name) {
    RemoteProviderInfo info;
    info.displayName = name;
    info.baseProvider = name;
    info.name = name;
    return info;
}

// Callers get a reference to the one shared list, which lives until the program ends, so they may
// keep it and need not copy it. Building it inside the function also means that code running
// during static initialisation finds it complete, and the language guarantees that threads
// arriving together build it only once.
const QList<RemoteProviderInfo> &remoteProviderInfoList() {
    static const QList<RemoteProviderInfo> list = makeCatalogue();
    return list;
}

// Returns a copy, so a caller may alter the row without touching the catalogue. Pass the key, not
// the backend: "AWS" finds the Amazon S3 row with backend "s3", but "s3" is the key of no row and
// yields a fallback whose name, display name and backend are all "s3", without the options or the
// category of any store.
RemoteProviderInfo getRemoteProviderInfoByName(const QString &name) {
    // Case counts in this comparison. "aws" misses the "AWS" row, and the fallback then carries
    // "aws" as its backend instead of "s3".
    for (const RemoteProviderInfo &info : remoteProviderInfoList())
        if (info.name == name)
            return info;
    // Callers always receive a usable row and have no failure to handle; one that must know
    // whether the key was found can look at the category.
    return RemoteProviderInfo::fallback(name);
}

// Same search as the lookup of a whole row, but it copies only the one string. It takes a key and
// returns a name, the form the icon code expects of its display name function: "TencentCOS"
// becomes "Tencent", which is the key of Tencent.png there. "Storj" becomes "Storj S3", while
// "storj" stays with the row of the native backend and becomes "Storj".
QString getDisplayNameRemoteProviderInfoList(const QString &name) {
    for (const RemoteProviderInfo &info : remoteProviderInfoList())
        if (info.name == name)
            return info.displayName;
    // An unlisted key is shown as it stands, so the result is empty only if the text passed in
    // was.
    return name;
}
