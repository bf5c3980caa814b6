#pragma once

#include "core/base/optional_text.h"
#include "core/model/remote_item.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class FileItem;
using FileItemPtr = std::shared_ptr<FileItem>;

// One entry of a folder listing (or the item of operations/stat). Views hold, select and compare
// these objects themselves, so FileItem is mutable and compared by identity: compare pointers.
class FileItem {
public:
    // Declared so that nothing is padded: a listing holds one per entry.
    OptionalText ID;
    QString MimeType;
    QString ModTime;
    QString Name;
    QString Path;
    qint64 Size = -1;
    std::optional<QMap<QString, QString>> Hashes;
    OptionalText Remote;
    // The folder whose listing produced this entry.
    FileItemPtr parent;
    RareText DisplayName;
    std::shared_ptr<RemoteItem> remoteItem;
    bool IsDir = false;
    bool Dirty = false;
    // The name on disk is not valid UTF-8: rclone listed it with its bad bytes replaced, and by
    // that name no request reaches this entry.
    bool nameNotUtf8 = false;
    // Whether another entry of the same folder is listed under this entry's name.
    enum class NameTwin : quint8 {
        none,
        // Only entries whose names are not UTF-8: a request by the exact name reaches this one
        // alone, a filter rule (which reads each bad byte as U+FFFD) reaches them too.
        notUtf8,
        // Another entry that carries the very same name: no request can tell the two apart.
        listedTwice,
    };
    NameTwin nameTwin = NameTwin::none;

    // "IsDir", "MimeType", "ModTime", "Name", "Path" and an exact integer "Size" are required;
    // throws RecordDecodeError otherwise.
    static FileItemPtr fromJson(const nlohmann::ordered_json &json);
    // An item the program makes itself (a root folder, for example).
    static FileItemPtr make(bool isDir, const QString &mimeType, const QString &modTime,
                            const QString &name, const QString &path, qint64 size);

    // Keys as rclone writes them; the in-memory links are left out.
    nlohmann::ordered_json toJson() const;

    bool operator==(const FileItem &) const = delete;
};

// The one shared "not found" entry; folder pickers test for it by identity. Never change it.
extern const FileItemPtr kErrorFileItem;
