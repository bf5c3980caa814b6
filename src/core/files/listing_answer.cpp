#include "core/files/listing_answer.h"

#include "core/base/json_fields.h"
#include "core/files/listing_reader.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

[[noreturn]] void wrongField(const char *key, const char *expected) {
    throw RecordDecodeError(std::string("Invalid value for \"") + key + "\": expected " + expected);
}

// One allocation holds an entry's path, its name (the path's tail when it ends with the name)
// and its time: three texts for one block instead of three. Each QString holds a reference to
// the block, so it lives while any of them does, and a change to any of them copies it first
// like any shared text.
struct EntryTexts {
    QString path;
    QString name;
    QString modTime;
};

// A text over part of `owner`'s block, holding its own reference to the block.
QString viewOf(const QString &owner, qsizetype offset, qsizetype length) {
    QString::DataPointer view = owner.data_ptr();
    view.ptr += offset;
    view.size = length;
    return QString(std::move(view));
}

// Decodes UTF-8 into `out` (room for one unit per byte); returns the units written.
qsizetype decodeInto(QStringDecoder &decoder, QChar *out, const std::string &utf8) {
    return decoder.appendToBuffer(out, QByteArrayView(utf8.data(), qsizetype(utf8.size()))) - out;
}

EntryTexts entryTexts(QStringDecoder &decoder, const std::string &path, const std::string &name,
                      const std::string *modTime) {
    // One unit per byte of UTF-8 at most; a NUL after each text keeps utf16() valid.
    const qsizetype timeRoom = modTime ? qsizetype(modTime->size()) + 1 : 0;
    QString block(qsizetype(path.size()) + 1 + timeRoom, Qt::Uninitialized);
    QChar *out = block.data();
    const qsizetype pathLength = decodeInto(decoder, out, path);
    out[pathLength] = QChar(u'\0');
    EntryTexts texts;
    texts.path = viewOf(block, 0, pathLength);
    if (modTime) {
        QChar *time = out + pathLength + 1;
        const qsizetype timeLength = decodeInto(decoder, time, *modTime);
        time[timeLength] = QChar(u'\0');
        texts.modTime = viewOf(block, pathLength + 1, timeLength);
    }
    // The name is nearly always the path's tail; it then costs nothing of its own.
    QVarLengthArray<QChar, 256> name16(qsizetype(name.size()));
    name16.resize(decodeInto(decoder, name16.data(), name));
    const QStringView nameView(name16.constData(), name16.size());
    if (!nameView.isEmpty() && QStringView(texts.path).endsWith(nameView))
        texts.name = viewOf(block, pathLength - nameView.size(), nameView.size());
    else
        texts.name = nameView.toString();
    return texts;
}

constexpr std::string_view kNotUtf8Mark = "\xEF\xB7\x90";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Turns the marks of listing_reader's markNotUtf8Escapes back into U+FFFD; true when there were
// any.
bool unmark(std::string &text) {
    bool found = false;
    for (std::size_t at = text.find(kNotUtf8Mark); at != std::string::npos;
         at = text.find(kNotUtf8Mark, at)) {
        text.replace(at, kNotUtf8Mark.size(), kReplacement);
        found = true;
    }
    return found;
}

// Makes the explorer's entries of the records read.
class EntrySink : public ListingSink {
public:
    // `stream`, when given, says whether names that are not UTF-8 were marked so far.
    EntrySink(const ListingEntryLinks &links, bool marked, const ListingStream *stream = nullptr)
        : m_links(links)
        , m_marked(marked)
        , m_stream(stream) {}

    QList<FileItemPtr> take() {
        markNameTwins(m_items);
        return std::move(m_items);
    }

    void listBegins(std::size_t announced) override {
        m_items = QList<FileItemPtr>();
        if (announced > 0)
            m_items.reserve(qsizetype(announced));
    }

    void entry(ListingRecord &record) override {
        static constexpr std::pair<unsigned, const char *> required[] = {
            {ListingRecord::kIsDir, "IsDir"},     {ListingRecord::kMimeType, "MimeType"},
            {ListingRecord::kModTime, "ModTime"}, {ListingRecord::kName, "Name"},
            {ListingRecord::kPath, "Path"},       {ListingRecord::kSize, "Size"}};
        for (const auto &[bit, key] : required) {
            if (!(record.seen & bit))
                wrongField(key, bit == ListingRecord::kIsDir  ? "a truth value"
                                : bit == ListingRecord::kSize ? "an exact integer"
                                                              : "a text");
        }
        auto item = std::make_shared<FileItem>();
        if (m_marked || (m_stream && m_stream->sawNotUtf8())) {
            const bool name = unmark(record.name);
            const bool path = unmark(record.path);
            unmark(record.id);
            item->nameNotUtf8 = name || path;
        }
        item->IsDir = record.isDir;
        item->Dirty = record.dirty;
        item->Size = record.size;
        item->MimeType = sharedType(record.mimeType);
        if (record.displayName)
            item->DisplayName = QString::fromStdString(*record.displayName);
        if (record.hasHashes) {
            QMap<QString, QString> hashes;
            for (std::size_t i = 0; i < record.hashCount; ++i)
                hashes.insert(QString::fromStdString(record.hashes[i].first),
                              QString::fromStdString(record.hashes[i].second));
            item->Hashes = std::move(hashes);
        }
        // Neighbours listed in one go often share their time; they share its text too.
        const bool sameTime = !m_items.isEmpty() && record.modTime == m_lastModTime;
        EntryTexts texts =
            entryTexts(m_decoder, record.path, record.name, sameTime ? nullptr : &record.modTime);
        item->Path = std::move(texts.path);
        item->Name = std::move(texts.name);
        if (sameTime) {
            item->ModTime = m_items.constLast()->ModTime;
        } else {
            item->ModTime = std::move(texts.modTime);
            m_lastModTime = record.modTime;
        }
        if ((record.seen & ListingRecord::kId) && record.id != record.path)
            item->ID = QString::fromStdString(record.id);
        else
            item->ID = item->Path;
        item->Remote = m_links.remote;
        item->parent = m_links.parent;
        item->remoteItem = m_links.remoteItem;
        m_items.append(std::move(item));
    }

private:
    QString sharedType(const std::string &type) {
        auto found = m_types.find(type);
        if (found == m_types.end())
            found = m_types.emplace(type, QString::fromStdString(type)).first;
        return found->second;
    }

    const ListingEntryLinks &m_links;
    const bool m_marked;
    const ListingStream *m_stream;
    QList<FileItemPtr> m_items;
    std::string m_lastModTime;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::unordered_map<std::string, QString> m_types;
};

} // namespace

void markNameTwins(const QList<FileItemPtr> &entries) {
    // Equal names are neighbours in name order: one pass, and a sorted index only when the order
    // is another (a name that is not UTF-8 sorts by its bytes, not as the U+FFFD it is listed as).
    bool inOrder = true;
    for (qsizetype i = 1; i < entries.size() && inOrder; ++i)
        inOrder = entries[i - 1]->Name < entries[i]->Name;
    if (inOrder)
        return;
    std::vector<qsizetype> order(std::size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return entries[a]->Name < entries[b]->Name; });
    for (std::size_t first = 0; first < order.size();) {
        std::size_t end = first + 1;
        while (end < order.size() && entries[order[end]]->Name == entries[order[first]]->Name)
            ++end;
        if (end - first > 1) {
            qsizetype valid = 0;
            for (std::size_t i = first; i < end; ++i)
                valid += entries[order[i]]->nameNotUtf8 ? 0 : 1;
            for (std::size_t i = first; i < end; ++i)
                entries[order[i]]->nameTwin =
                    valid > 1 ? FileItem::NameTwin::listedTwice : FileItem::NameTwin::notUtf8;
        }
        first = end;
    }
}

QList<FileItemPtr> parseListingAnswer(const QByteArray &body, const ListingEntryLinks &links) {
    // Names that are not UTF-8 are rare: only then is the answer copied and marked.
    if (body.contains("\\ufffd") || body.contains("\\uFFFD")) {
        QByteArray marked = body;
        EntrySink sink(links, markNotUtf8Escapes(marked));
        readListing(marked, sink);
        return sink.take();
    }
    EntrySink sink(links, false);
    readListing(body, sink);
    return sink.take();
}

QList<FileItemPtr> parseListingStream(ListingStream &stream, const ListingEntryLinks &links) {
    EntrySink sink(links, false, &stream);
    readListing(stream, sink);
    return sink.take();
}

bool unmarkNotUtf8Escapes(std::string &text) {
    return unmark(text);
}
