/*
 * Turns the texts and numbers of a saved row into the typed values that mount/mount takes.
 * fromMount() goes through the settings in order, puts the default where one is blank and stops at
 * the first that does not read, so a caller gets either a complete request or an empty one with
 * the reason. body() lays the finished fields out as one JSON object.
 */
#include "core/mounts/mount_request.h"

#include "core/base/json_fields.h"
#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_values.h"

namespace {

QString textOf(const DbField<QString> &field) {
    return field.valueOr(QString()).trimmed();
}

// Just a stored 1 counts as set; null, 0 and other numbers read as false.
bool flagOf(const DbField<qint64> &field) {
    return field.valueOr(0) == 1;
}

} // namespace

MountRequest MountRequest::fromMount(const Mount &mount, QString *failure) {
    using jsonfields::toStd;
    MountRequest request;
    const AppLocalizations texts = AppLocalizations::of();
    // A refusal hands back a fresh request, so the fields filled in so far do not get out.
    auto refuse = [&](const QString &reason) {
        if (failure)
            *failure = reason;
        return MountRequest();
    };
    const QString remoteName = mount.remoteName.valueOr(QString());
    const QString remotePath = mount.remotePath.valueOr(QString());
    request.mountPoint = mount.mountPoint.valueOr(QString());
    request.mountType = mount.mountCmdType.valueOr(QString());
    if (remoteName.isEmpty() || request.mountPoint.isEmpty() || request.mountType.isEmpty())
        return refuse(texts.invalidMountConfig());
    request.fs = remoteName + QLatin1Char(':') + remotePath;

    request.mountOpt = nlohmann::ordered_json::object();
    request.mountOpt["VolumeName"] = toStd(mount.volumeName.valueOr(QString()));
    request.mountOpt["NetworkMode"] = flagOf(mount.networkMode);
    request.mountOpt["AllowOther"] = flagOf(mount.allowOther);

    request.vfsOpt = nlohmann::ordered_json::object();
    const QString cacheMode = textOf(mount.vfsCacheMode);
    request.vfsOpt["CacheMode"] = toStd(cacheMode.isEmpty() ? QStringLiteral("off") : cacheMode);

    const QString maxSize = textOf(mount.vfsCacheMaxSize);
    // -1 is what is sent for no size limit; a blank text keeps it.
    qint64 size = -1;
    if (!maxSize.isEmpty()) {
        const std::optional<qint64> parsed = MountValues::parseSize(maxSize);
        if (!parsed)
            return refuse(texts.invalidCacheSize(maxSize));
        size = *parsed;
    }
    request.vfsOpt["CacheMaxSize"] = size;

    // Blank text gives the fallback, so a missing result means the text was there and did not
    // parse. With no max age stored, CacheMaxAge is 3600 * 1000000000 = 3600000000000.
    auto duration = [&](const DbField<QString> &field, qint64 fallback) -> std::optional<qint64> {
        const QString text = textOf(field);
        if (text.isEmpty())
            return fallback;
        return MountValues::parseDuration(text);
    };
    const std::optional<qint64> maxAge = duration(mount.vfsCacheMaxAge, kDefaultCacheMaxAgeNs);
    if (!maxAge)
        return refuse(texts.invalidCacheDuration(textOf(mount.vfsCacheMaxAge)));
    request.vfsOpt["CacheMaxAge"] = *maxAge;
    const std::optional<qint64> dirCache = duration(mount.vfsDirCacheTime, kDefaultDirCacheTimeNs);
    if (!dirCache)
        return refuse(texts.invalidCacheDuration(textOf(mount.vfsDirCacheTime)));
    request.vfsOpt["DirCacheTime"] = *dirCache;
    request.vfsOpt["ReadOnly"] = flagOf(mount.readOnly);

    // Empty on a Windows server, where the file system decides.
    for (const auto &[field, key] :
         {std::pair{&mount.vfsFilePerms, "FilePerms"}, std::pair{&mount.vfsDirPerms, "DirPerms"}}) {
        const QString text = textOf(*field);
        // The key is left out altogether instead of being sent as 0, which would be a permission
        // value of its own.
        if (text.isEmpty())
            continue;
        const std::optional<int> bits = MountValues::parsePermissions(text);
        if (!bits)
            return refuse(texts.invalidPermissions(text));
        request.vfsOpt[key] = *bits;
    }
    // The caller tells success by an empty text, so one left from an earlier use must not remain.
    if (failure)
        failure->clear();
    return request;
}

nlohmann::ordered_json MountRequest::body() const {
    using jsonfields::toStd;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["fs"] = toStd(fs);
    json["mountPoint"] = toStd(mountPoint);
    json["mountType"] = toStd(mountType);
    json["mountOpt"] = mountOpt;
    json["vfsOpt"] = vfsOpt;
    return json;
}
