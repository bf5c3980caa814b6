#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The server's file-cache defaults as the mount dialog uses them (the "vfs" block of
// options/get). The server gives durations in nanoseconds and sizes in bytes.
struct VFSOption {
    bool readOnly = false;
    qint64 dirCacheTime = 0;
    QString cacheMode;
    qint64 cacheMaxAge = 0;
    qint64 cacheMaxSize = 0; // -1: no limit
    qint64 dirPerms = 0;
    qint64 filePerms = 0;

    // What the dialog's fields edit, made from the numbers: durations with their units ("1h"),
    // permissions in octal ("777").
    QString cacheMaxAgeText;
    QString cacheMaxSizeText;
    QString dirCacheTimeText;
    QString dirPermsText;
    QString filePermsText;

    // Every key but "CacheMode" is required with exactly its type (integers must be JSON
    // integers). "CacheMode" 0 to 3 reads "off", "minimal", "writes", "full", a text stays as it
    // is, anything else reads "writes". Throws RecordDecodeError otherwise.
    static VFSOption fromJson(const nlohmann::ordered_json &json);
    // The same values; the editable texts start again from the numbers.
    VFSOption copy() const;

private:
    void makeTexts();
};
