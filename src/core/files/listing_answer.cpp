#include "core/files/listing_answer.h"

#include "core/base/json_fields.h"

#include <nlohmann/json.hpp>

#include <QStringDecoder>
#include <QVarLengthArray>

#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using AnswerJson = nlohmann::ordered_json;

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

// rclone writes a name's bytes that are not UTF-8 as the escape \ufffd and a real U+FFFD as the
// character itself. Before parsing, such escapes become the noncharacter U+FDD0 (no file name in
// practice holds it), so the entries whose names are not UTF-8 can be told apart afterwards.
constexpr std::string_view kNotUtf8Mark = "\xEF\xB7\x90";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool markNotUtf8Escapes(QByteArray &body) {
    bool marked = false;
    for (qsizetype i = body.indexOf('\\'); i >= 0 && i + 1 < body.size();
         i = body.indexOf('\\', i)) {
        if (body.at(i + 1) == 'u' && i + 5 < body.size() &&
            QByteArrayView(body).sliced(i + 2, 4).compare("fffd", Qt::CaseInsensitive) == 0) {
            body.replace(i + 2, 4, "fdd0");
            marked = true;
        }
        i += 2; // the escaped character, a backslash included, is never the start of another
    }
    return marked;
}

// Turns the marks back into U+FFFD; true when there were any.
bool unmark(std::string &text) {
    bool found = false;
    for (std::size_t at = text.find(kNotUtf8Mark); at != std::string::npos;
         at = text.find(kNotUtf8Mark, at)) {
        text.replace(at, kNotUtf8Mark.size(), kReplacement);
        found = true;
    }
    return found;
}

// Reads the answer's events into entries. The answer's shape is {"list": [entry, ...], ...};
// values of keys it does not know are passed over whatever their depth.
class ListingSax {
public:
    ListingSax(const ListingEntryLinks &links, bool marked)
        : m_links(links)
        , m_marked(marked) {}

    QList<FileItemPtr> take() { return std::move(m_items); }

    bool null() {
        if (skipping())
            return true;
        switch (m_level) {
        case Level::entry:
            clearField();
            return true;
        case Level::hashes:
            wrongField("Hashes", "texts");
        default:
            return scalar();
        }
    }

    bool boolean(bool value) {
        if (skipping())
            return true;
        if (m_level != Level::entry)
            return scalar();
        switch (m_field) {
        case Field::isDir:
            m_item->IsDir = value;
            m_seen |= kIsDir;
            return true;
        case Field::dirty:
            m_item->Dirty = value;
            return true;
        case Field::other:
            return true;
        default:
            return wrongType();
        }
    }

    bool number_integer(AnswerJson::number_integer_t value) { return integer(value, true); }

    bool number_unsigned(AnswerJson::number_unsigned_t value) {
        const bool fits =
            value <= AnswerJson::number_unsigned_t(std::numeric_limits<qint64>::max());
        return integer(fits ? qint64(value) : 0, fits);
    }

    bool number_float(AnswerJson::number_float_t, const AnswerJson::string_t &) {
        return integer(0, false);
    }

    bool string(AnswerJson::string_t &value) {
        if (skipping())
            return true;
        if (m_level == Level::hashes) {
            m_hashes.insert(QString::fromStdString(m_hashKey), QString::fromStdString(value));
            return true;
        }
        if (m_level != Level::entry)
            return scalar();
        switch (m_field) {
        case Field::id:
            m_id = std::move(value);
            m_seen |= kId;
            return true;
        case Field::mimeType:
            m_item->MimeType = sharedType(value);
            m_seen |= kMimeType;
            return true;
        case Field::modTime:
            m_modTime = std::move(value);
            m_seen |= kModTime;
            return true;
        case Field::name:
            m_name = std::move(value);
            m_seen |= kName;
            return true;
        case Field::path:
            m_path = std::move(value);
            m_seen |= kPath;
            return true;
        case Field::displayName:
            m_item->DisplayName = QString::fromStdString(value);
            return true;
        case Field::remote:
        case Field::other:
            // The entry's remote is the listed folder's; a text here is only checked.
            return true;
        default:
            return wrongType();
        }
    }

    bool binary(AnswerJson::binary_t &) { return scalar(); }

    bool start_object(std::size_t) {
        if (skipping()) {
            ++m_skip;
            return true;
        }
        switch (m_level) {
        case Level::outside:
            m_level = Level::root;
            return true;
        case Level::root:
            if (m_rootKeyIsList)
                m_sawList = false; // an object holds no list
            m_skip = 1;
            return true;
        case Level::list:
            m_level = Level::entry;
            m_item = std::make_shared<FileItem>();
            m_seen = 0;
            m_id.clear();
            return true;
        case Level::entry:
            if (m_field == Field::hashes) {
                m_level = Level::hashes;
                m_hashes.clear();
                return true;
            }
            if (m_field == Field::other) {
                m_skip = 1;
                return true;
            }
            return wrongType();
        case Level::hashes:
            wrongField("Hashes", "texts");
        }
        return true;
    }

    bool end_object() {
        if (skipping()) {
            --m_skip;
            return true;
        }
        switch (m_level) {
        case Level::root:
            if (!m_sawList)
                throw std::runtime_error("the answer holds no list");
            m_level = Level::done;
            return true;
        case Level::entry:
            finishEntry();
            m_level = Level::list;
            return true;
        case Level::hashes:
            m_item->Hashes = m_hashes;
            m_level = Level::entry;
            return true;
        default:
            return true;
        }
    }

    bool start_array(std::size_t size) {
        if (skipping()) {
            ++m_skip;
            return true;
        }
        switch (m_level) {
        case Level::root:
            if (!m_rootKeyIsList) {
                m_skip = 1;
                return true;
            }
            // A repeated "list" key: the last one counts.
            m_items = QList<FileItemPtr>();
            if (size != std::size_t(-1))
                m_items.reserve(qsizetype(size));
            m_sawList = true;
            m_level = Level::list;
            return true;
        case Level::entry:
            if (m_field == Field::other) {
                m_skip = 1;
                return true;
            }
            return wrongType();
        default:
            return scalar();
        }
    }

    bool end_array() {
        if (skipping()) {
            --m_skip;
            return true;
        }
        if (m_level == Level::list)
            m_level = Level::root;
        return true;
    }

    bool key(AnswerJson::string_t &key) {
        if (skipping())
            return true;
        switch (m_level) {
        case Level::root:
            m_rootKeyIsList = key == "list";
            return true;
        case Level::entry:
            m_field = fieldOf(key);
            return true;
        case Level::hashes:
            m_hashKey = std::move(key);
            return true;
        default:
            return true;
        }
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) {
        throw error;
    }

private:
    enum class Level { outside, root, list, entry, hashes, done };
    enum class Field {
        id,
        isDir,
        mimeType,
        modTime,
        name,
        path,
        size,
        hashes,
        remote,
        dirty,
        displayName,
        other
    };
    static constexpr unsigned kId = 1, kIsDir = 2, kMimeType = 4, kModTime = 8, kName = 16,
                              kPath = 32, kSize = 64;

    static Field fieldOf(const std::string &key) {
        static const std::unordered_map<std::string, Field> fields = {
            {"ID", Field::id},
            {"IsDir", Field::isDir},
            {"MimeType", Field::mimeType},
            {"ModTime", Field::modTime},
            {"Name", Field::name},
            {"Path", Field::path},
            {"Size", Field::size},
            {"Hashes", Field::hashes},
            {"Remote", Field::remote},
            {"Dirty", Field::dirty},
            {"DisplayName", Field::displayName}};
        const auto found = fields.find(key);
        return found == fields.end() ? Field::other : found->second;
    }

    static const char *keyOf(Field field) {
        switch (field) {
        case Field::id:
            return "ID";
        case Field::isDir:
            return "IsDir";
        case Field::mimeType:
            return "MimeType";
        case Field::modTime:
            return "ModTime";
        case Field::name:
            return "Name";
        case Field::path:
            return "Path";
        case Field::size:
            return "Size";
        case Field::hashes:
            return "Hashes";
        case Field::remote:
            return "Remote";
        case Field::dirty:
            return "Dirty";
        case Field::displayName:
            return "DisplayName";
        case Field::other:
            break;
        }
        return "";
    }

    static const char *expectedOf(Field field) {
        switch (field) {
        case Field::isDir:
        case Field::dirty:
            return "a truth value";
        case Field::size:
            return "an exact integer";
        default:
            return "a text";
        }
    }

    bool skipping() const { return m_skip > 0; }

    [[noreturn]] bool wrongType() {
        if (m_field == Field::hashes)
            throw RecordDecodeError("Expected a JSON object for Hashes");
        wrongField(keyOf(m_field), expectedOf(m_field));
    }

    // A plain value where the answer's shape wants a container.
    bool scalar() {
        switch (m_level) {
        case Level::outside:
            throw std::runtime_error("the answer is not a JSON object");
        case Level::root:
            if (m_rootKeyIsList)
                m_sawList = false; // "list": null or a plain value holds no list
            return true;
        case Level::list:
            throw RecordDecodeError("Expected a JSON object for a listing entry");
        case Level::hashes:
            wrongField("Hashes", "texts");
        default:
            return true;
        }
    }

    bool integer(qint64 value, bool exact) {
        if (skipping())
            return true;
        if (m_level == Level::hashes)
            wrongField("Hashes", "texts");
        if (m_level != Level::entry)
            return scalar();
        if (m_field == Field::other)
            return true;
        if (m_field != Field::size || !exact)
            return wrongType();
        m_item->Size = value;
        m_seen |= kSize;
        return true;
    }

    // null reads as absent.
    void clearField() {
        switch (m_field) {
        case Field::id:
            m_seen &= ~kId;
            break;
        case Field::isDir:
            m_seen &= ~kIsDir;
            break;
        case Field::mimeType:
            m_seen &= ~kMimeType;
            break;
        case Field::modTime:
            m_seen &= ~kModTime;
            break;
        case Field::name:
            m_seen &= ~kName;
            break;
        case Field::path:
            m_seen &= ~kPath;
            break;
        case Field::size:
            m_seen &= ~kSize;
            break;
        case Field::hashes:
            m_item->Hashes.reset();
            break;
        case Field::dirty:
            m_item->Dirty = false;
            break;
        case Field::displayName:
            m_item->DisplayName.reset();
            break;
        default:
            break;
        }
    }

    QString sharedType(const std::string &type) {
        auto found = m_types.find(type);
        if (found == m_types.end())
            found = m_types.emplace(type, QString::fromStdString(type)).first;
        return found->second;
    }

    void finishEntry() {
        static constexpr std::pair<unsigned, const char *> required[] = {
            {kIsDir, "IsDir"}, {kMimeType, "MimeType"}, {kModTime, "ModTime"},
            {kName, "Name"},   {kPath, "Path"},         {kSize, "Size"}};
        for (const auto &[bit, key] : required) {
            if (!(m_seen & bit))
                wrongField(key, bit == kIsDir  ? "a truth value"
                                : bit == kSize ? "an exact integer"
                                               : "a text");
        }
        if (m_marked) {
            const bool name = unmark(m_name);
            const bool path = unmark(m_path);
            unmark(m_id);
            m_item->nameNotUtf8 = name || path;
        }
        // Neighbours listed in one go often share their time; they share its text too.
        const bool sameTime = !m_items.isEmpty() && m_modTime == m_lastModTime;
        EntryTexts texts = entryTexts(m_decoder, m_path, m_name, sameTime ? nullptr : &m_modTime);
        FileItem &item = *m_item;
        item.Path = std::move(texts.path);
        item.Name = std::move(texts.name);
        if (sameTime) {
            item.ModTime = m_items.constLast()->ModTime;
        } else {
            item.ModTime = std::move(texts.modTime);
            m_lastModTime = m_modTime;
        }
        if ((m_seen & kId) && m_id != m_path)
            item.ID = QString::fromStdString(m_id);
        else
            item.ID = item.Path;
        item.Remote = m_links.remote;
        item.parent = m_links.parent;
        item.remoteItem = m_links.remoteItem;
        m_items.append(std::move(m_item));
    }

    const ListingEntryLinks &m_links;
    const bool m_marked;
    QList<FileItemPtr> m_items;
    Level m_level = Level::outside;
    int m_skip = 0;
    bool m_rootKeyIsList = false;
    bool m_sawList = false;

    FileItemPtr m_item;
    Field m_field = Field::other;
    unsigned m_seen = 0;
    std::string m_id;
    std::string m_name;
    std::string m_path;
    std::string m_modTime;
    std::string m_lastModTime;
    std::string m_hashKey;
    QMap<QString, QString> m_hashes;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::unordered_map<std::string, QString> m_types;
};

} // namespace

QList<FileItemPtr> parseListingAnswer(const QByteArray &body, const ListingEntryLinks &links) {
    // Names that are not UTF-8 are rare: only then is the answer copied and marked.
    if (body.contains("\\ufffd") || body.contains("\\uFFFD")) {
        QByteArray marked = body;
        ListingSax sax(links, markNotUtf8Escapes(marked));
        AnswerJson::sax_parse(marked.constBegin(), marked.constEnd(), &sax);
        return sax.take();
    }
    ListingSax sax(links, false);
    AnswerJson::sax_parse(body.constBegin(), body.constEnd(), &sax);
    return sax.take();
}
