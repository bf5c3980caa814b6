/*
 * Maps an entry's name to an icon shape, asset key and colour, and its extension or MIME type to
 * the text of the type column. One extension table serves both: icons fall back to a general file
 * shape, while type texts fall back to Qt's MIME database. The results of that slower lookup are
 * kept in a process-wide cache behind a mutex. The overloads for FileItem and shared pointers only
 * unpack the entry and end in the versions that take a name and a folder flag.
 */
#include "core/files/entry_icons.h"

#include "core/model/file_item.h"

#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct ExtensionRule {
    EntryIconShape shape;
    const char *typeText; // nullptr: the type comes from the MIME table
};

// Compared exactly, capitals included: "PDF" is not "pdf".
const QHash<QString, ExtensionRule> &extensionRules() {
    // Built once, on first use, and only read afterwards, so the returned reference and iterators
    // into the table stay valid for callers.
    static const QHash<QString, ExtensionRule> rules = {
        {QStringLiteral("zip"), {EntryIconShape::archive, "Archive"}},
        {QStringLiteral("rar"), {EntryIconShape::archive, "Archive"}},
        {QStringLiteral("7z"), {EntryIconShape::archive, "Archive"}},
        {QStringLiteral("dmg"), {EntryIconShape::archive, "Archive"}},
        {QStringLiteral("exe"), {EntryIconShape::fileCheckOutlined, "Application"}},
        {QStringLiteral("txt"), {EntryIconShape::textDocument, "Text Document"}},
        {QStringLiteral("doc"), {EntryIconShape::textDocument, "Word Document"}},
        {QStringLiteral("docx"), {EntryIconShape::textDocument, "Word Document"}},
        {QStringLiteral("xls"), {EntryIconShape::textDocument, "Excel Document"}},
        {QStringLiteral("xlsx"), {EntryIconShape::textDocument, "Excel Document"}},
        {QStringLiteral("ppt"), {EntryIconShape::textDocument, "PowerPoint Document"}},
        {QStringLiteral("pdf"), {EntryIconShape::pdfDocument, "PDF Document"}},
        {QStringLiteral("jpg"), {EntryIconShape::picture, "Image"}},
        {QStringLiteral("jpeg"), {EntryIconShape::picture, "Image"}},
        {QStringLiteral("png"), {EntryIconShape::picture, "Image"}},
        {QStringLiteral("gif"), {EntryIconShape::picture, "Image"}},
        {QStringLiteral("mp3"), {EntryIconShape::musicNote, "Audio"}},
        {QStringLiteral("wav"), {EntryIconShape::musicNote, "Audio"}},
        {QStringLiteral("flac"), {EntryIconShape::musicNote, "Audio"}},
        {QStringLiteral("mp4"), {EntryIconShape::videoFile, "Video"}},
        {QStringLiteral("avi"), {EntryIconShape::videoFile, "Video"}},
        {QStringLiteral("mkv"), {EntryIconShape::videoFile, "Video"}},
        {QStringLiteral("msi"), {EntryIconShape::installer, "Installer"}},
        {QStringLiteral("pkg"), {EntryIconShape::installer, "Installer"}},
    };
    return rules;
}

EntryIconData dataFor(EntryIconShape shape) {
    return EntryIconData{shape, entry_icons::iconKey(shape)};
}

// A listing repeats the same few MIME types many times; the table lookup is cached per type.
QString typeFromMimeTable(const QString &extension, const QString &mimeType) {
    // rclone writes parameters for text types ("text/plain; charset=utf-8").
    const QString bareType = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    // The leading dot keeps extension keys apart from MIME keys in the one cache: extension "md"
    // without a type is stored under ".md", while a typed entry is stored under a key such as
    // "text/plain".
    const QString cacheKey = bareType.isEmpty() ? QStringLiteral(".") + extension : bareType;

    // The mutex guards only the cache. It is released before the MIME lookup, so a slow lookup
    // does not hold up threads that find their key. Two threads may then miss the same key and
    // both do the lookup; the later insert simply replaces the earlier one.
    static QMutex mutex;
    static QHash<QString, QString> cache;
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(cacheKey);
        if (it != cache.constEnd()) {
            return it.value();
        }
    }

    static const QMimeDatabase database;
    QString text;
    if (bareType.isEmpty()) {
        // No type from the server: judge by the name only, never by reading the file.
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension,
                                                        QMimeDatabase::MatchExtension);
        // For an extension it does not know, Qt answers with its default type,
        // application/octet-stream. That says nothing about the file, so the text stays empty; the
        // empty result is cached too.
        text = type.isValid() && !type.isDefault() && !type.suffixes().isEmpty()
                   ? type.suffixes().constFirst()
                   : QString();
    } else {
        // The lookup needs the bare name, because Qt's database knows "text/plain" but not
        // "text/plain; charset=utf-8".
        const QMimeType type = database.mimeTypeForName(bareType);
        text = type.isValid() && !type.suffixes().isEmpty() ? type.suffixes().constFirst()
                                                            : mimeType.toLower();
    }

    QMutexLocker lock(&mutex);
    cache.insert(cacheKey, text);
    return text;
}

} // namespace

namespace entry_icons {

// The switch has no default branch, which lets a compiler warn when a new shape has no case. The
// return after it covers a value outside the enumerators.
QString iconKey(EntryIconShape shape) {
    switch (shape) {
    case EntryIconShape::arrowUpward:
        return QStringLiteral("arrow_upward");
    case EntryIconShape::arrowDownward:
        return QStringLiteral("arrow_downward");
    case EntryIconShape::folder:
        return QStringLiteral("folder");
    case EntryIconShape::archive:
        return QStringLiteral("archive");
    case EntryIconShape::fileCheckOutlined:
        return QStringLiteral("file_check_outlined");
    case EntryIconShape::textDocument:
        return QStringLiteral("text_document");
    case EntryIconShape::pdfDocument:
        return QStringLiteral("pdf_document");
    case EntryIconShape::picture:
        return QStringLiteral("picture");
    case EntryIconShape::musicNote:
        return QStringLiteral("music_note");
    case EntryIconShape::videoFile:
        return QStringLiteral("video_file");
    case EntryIconShape::installer:
        return QStringLiteral("installer");
    case EntryIconShape::fileCheckFilled:
        return QStringLiteral("file_check");
    }
    return QStringLiteral("file_check");
}

// This list is kept by hand: a shape added to the enum must be added here too, or code that walks
// the list will miss it.
QList<EntryIconShape> allShapes() {
    return {EntryIconShape::arrowUpward,
            EntryIconShape::arrowDownward,
            EntryIconShape::folder,
            EntryIconShape::archive,
            EntryIconShape::fileCheckOutlined,
            EntryIconShape::textDocument,
            EntryIconShape::pdfDocument,
            EntryIconShape::picture,
            EntryIconShape::musicNote,
            EntryIconShape::videoFile,
            EntryIconShape::installer,
            EntryIconShape::fileCheckFilled};
}

// "a.tar.gz" gives "gz", ".profile" gives "profile", and "notes." gives an empty text. A name
// without a dot comes back whole, so a file called just "zip" matches the rule for zip.
QString extensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

} // namespace entry_icons

EntryIconData getDisplayIconData(const QString &name, bool isDir) {
    // The two special rows are tested before isDir, since they are folders as well and would
    // otherwise get the folder shape.
    if (name == QLatin1String("..")) {
        return dataFor(EntryIconShape::arrowUpward);
    }
    if (name == QLatin1String(".")) {
        return dataFor(EntryIconShape::arrowDownward);
    }
    if (isDir) {
        return dataFor(EntryIconShape::folder);
    }
    const auto &rules = extensionRules();
    const auto it = rules.constFind(entry_icons::extensionOf(name));
    return dataFor(it == rules.constEnd() ? EntryIconShape::fileCheckFilled : it->shape);
}

EntryIcon getDisplayIcon(const QString &name, bool isDir) {
    const EntryIconData data = getDisplayIconData(name, isDir);
    // Colour follows the chosen shape and not isDir, which is what keeps ".." and "." grey even
    // when they are flagged as folders.
    const bool yellow = data.shape == EntryIconShape::folder;
    return EntryIcon{data, yellow ? EntryIconColor::folderYellow : EntryIconColor::neutralGrey,
                     yellow ? entry_icons::kFolderYellowRgb : entry_icons::kNeutralGreyRgb};
}

QString getDisplayFileType(const QString &extension, const QString &mimeType) {
    const auto &rules = extensionRules();
    // The table wins over the MIME type: "pdf" reads "PDF Document" even if the server reports
    // text/plain.
    const auto it = rules.constFind(extension);
    if (it != rules.constEnd()) {
        return QString::fromLatin1(it->typeText);
    }
    return typeFromMimeTable(extension, mimeType);
}

EntryIconData getDisplayIconData(const FileItem &entry) {
    return getDisplayIconData(entry.Name, entry.IsDir);
}

// A null pointer is treated as a file without a name: no rule matches the empty extension, so it
// gets the general file shape.
EntryIconData getDisplayIconData(const std::shared_ptr<FileItem> &entry) {
    return entry ? getDisplayIconData(*entry) : getDisplayIconData(QString(), false);
}

EntryIcon getDisplayIcon(const FileItem &entry) {
    return getDisplayIcon(entry.Name, entry.IsDir);
}

EntryIcon getDisplayIcon(const std::shared_ptr<FileItem> &entry) {
    return entry ? getDisplayIcon(*entry) : getDisplayIcon(QString(), false);
}
