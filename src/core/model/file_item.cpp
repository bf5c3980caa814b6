/*
 * Creates shared FileItem objects, either from a listing entry in JSON or from given values, and
 * writes them back as JSON. Reading fills only what the JSON carries: parent, remoteItem,
 * nameNotUtf8 and nameTwin keep their defaults until other code sets them.
 */
#include "core/model/file_item.h"

#include "core/base/json_fields.h"

using namespace jsonfields;

// Built during static initialization, so static objects in other source files must not rely on it
// while they are being constructed.
const FileItemPtr kErrorFileItem = FileItem::make(false, {}, {}, QStringLiteral("Error"), {}, -1);

FileItemPtr FileItem::make(bool isDir, const QString &mimeType, const QString &modTime,
                           const QString &name, const QString &path, qint64 size) {
    auto item = std::make_shared<FileItem>();
    item->IsDir = isDir;
    item->MimeType = mimeType;
    item->ModTime = modTime;
    item->Name = name;
    item->Path = path;
    item->Size = size;
    return item;
}

FileItemPtr FileItem::fromJson(const Json &json) {
    requireObject(json, "a listing entry");
    auto item = std::make_shared<FileItem>();
    item->ID = optString(json, "ID");
    item->IsDir = reqBool(json, "IsDir");
    item->MimeType = reqString(json, "MimeType");
    item->ModTime = reqString(json, "ModTime");
    item->Name = reqString(json, "Name");
    item->Path = reqString(json, "Path");
    item->Size = reqInt(json, "Size", true);
    // A missing or null "Hashes" leaves the optional empty, while {} gives an empty map. toJson()
    // keeps the two apart, writing null for the first and {} for the second.
    if (const auto it = json.find("Hashes"); it != json.end() && !it->is_null()) {
        requireObject(*it, "Hashes");
        QMap<QString, QString> hashes;
        for (auto h = it->begin(); h != it->end(); ++h) {
            // One value that is not a text rejects the whole entry; the item is still local, so
            // nothing half-read gets out.
            if (!h.value().is_string())
                throw RecordDecodeError("Invalid value for \"Hashes\": expected texts");
            hashes.insert(toQString(h.key()), toQString(h.value().get<std::string>()));
        }
        item->Hashes = hashes;
    }
    item->Remote = optString(json, "Remote");
    // A missing "Dirty" counts as false, and toJson() then writes it out explicitly.
    item->Dirty = optBool(json, "Dirty").value_or(false);
    item->DisplayName = optString(json, "DisplayName");
    return item;
}

Json FileItem::toJson() const {
    Json out = Json::object();
    out["ID"] = optToJson(ID);
    out["IsDir"] = IsDir;
    out["MimeType"] = toStd(MimeType);
    out["ModTime"] = toStd(ModTime);
    out["Name"] = toStd(Name);
    out["Path"] = toStd(Path);
    out["Size"] = Size;
    if (Hashes) {
        Json h = Json::object();
        for (auto it = Hashes->cbegin(); it != Hashes->cend(); ++it)
            h[toStd(it.key())] = toStd(it.value());
        out["Hashes"] = h;
    } else {
        out["Hashes"] = nullptr;
    }
    out["Remote"] = optToJson(Remote);
    out["Dirty"] = Dirty;
    out["DisplayName"] = optToJson(DisplayName);
    return out;
}
