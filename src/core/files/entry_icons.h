#pragma once

#include <QString>

#include <memory>

class FileItem;

// The icon of a listing entry as data: the widgets map `key` to an SVG of the UI kit and paint
// it in `rgb`. Everything here is decided from the entry's name alone, never from its content,
// so a folder of 100,000 entries costs no file access.

enum class EntryIconShape {
    arrowUpward,   // the ".." row
    arrowDownward, // the "." row
    folder,
    archive,           // zip, rar, 7z, dmg
    fileCheckOutlined, // exe
    textDocument,      // txt, doc(x), xls(x), ppt
    pdfDocument,
    picture,
    musicNote,
    videoFile,
    installer,       // msi, pkg
    fileCheckFilled, // anything else
};

// Which palette entry paints the icon; the theme may map them, `rgb` is the default.
enum class EntryIconColor {
    folderYellow, // yellow shade 700
    neutralGrey,  // grey shade 500
};

struct EntryIconData {
    EntryIconShape shape = EntryIconShape::fileCheckFilled;
    // Stable asset key of the shape, e.g. "folder", "pdf_document".
    QString key;

    bool operator==(const EntryIconData &other) const = default;
};

struct EntryIcon {
    EntryIconData data;
    EntryIconColor color = EntryIconColor::neutralGrey;
    quint32 rgb = 0; // 0xAARRGGBB

    bool operator==(const EntryIcon &other) const = default;
};

namespace entry_icons {
inline constexpr quint32 kFolderYellowRgb = 0xFFFBC02D; // yellow 700
inline constexpr quint32 kNeutralGreyRgb = 0xFF9E9E9E;  // grey 500

// The asset key of a shape.
QString iconKey(EntryIconShape shape);
// All shapes, in declaration order (for the asset check of the widgets).
QList<EntryIconShape> allShapes();
// The text after the last "." of a name, or the whole name when it has none.
QString extensionOf(const QString &name);
} // namespace entry_icons

// The icon shape of an entry by its name and folder flag.
EntryIconData getDisplayIconData(const QString &name, bool isDir);
EntryIconData getDisplayIconData(const FileItem &entry);
EntryIconData getDisplayIconData(const std::shared_ptr<FileItem> &entry);

// The shape with its colour: yellow for a folder other than "." and "..", grey for the rest.
EntryIcon getDisplayIcon(const QString &name, bool isDir);
EntryIcon getDisplayIcon(const FileItem &entry);
EntryIcon getDisplayIcon(const std::shared_ptr<FileItem> &entry);

// The type column text of a file (fixed English texts). Callers pass the text after the last "."
// of the name (extensionOf) and the entry's MIME type; an unknown extension shows the first
// extension that the system's MIME table lists for the MIME type, else the MIME type in lower
// case. An empty MIME type is looked up from the extension.
QString getDisplayFileType(const QString &extension, const QString &mimeType);
