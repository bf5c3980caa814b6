#include "core/files/listing_reader.h"
#include <QCoreApplication>

#include "core/base/json_fields.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

using AnswerJson = nlohmann::json;

[[noreturn]] void invalidValue(const char *key, const char *expected) {
    throw RecordDecodeError(std::string("Invalid value for \"") + key + "\": expected " + expected);
}

// Marks the escapes in body[from, end); returns where an escape cut by the end begins (the end
// when none is cut). `marked` is set when one was rewritten.
qsizetype markFrom(QByteArray &body, qsizetype from, bool &marked) {
    for (qsizetype i = body.indexOf('\\', from); i >= 0; i = body.indexOf('\\', i)) {
        if (i + 1 >= body.size())
            return i;
        if (body.at(i + 1) == 'u') {
            if (i + 5 >= body.size())
                return i;
            if (QByteArrayView(body).sliced(i + 2, 4).compare("fffd", Qt::CaseInsensitive) == 0) {
                body.replace(i + 2, 4, "fdd0");
                marked = true;
            }
        }
        i += 2; // the escaped character, a backslash included, is never the start of another
    }
    return body.size();
}

// The bytes of a stream, one at a time, for the JSON reader: waits at the end of a piece for
// the next one.
class StreamCursor {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    StreamCursor() = default;
    explicit StreamCursor(ListingStream *stream)
        : m_stream(stream) {}

    // Only ever compared with the end; reaching the end of a piece fetches the next.
    bool operator!=(const StreamCursor &) const {
        if (m_at != m_end)
            return true;
        return m_stream && m_stream->next(m_at, m_end);
    }
    bool operator==(const StreamCursor &other) const { return !(*this != other); }
    const char &operator*() const { return *m_at; }
    StreamCursor &operator++() {
        ++m_at;
        return *this;
    }
    StreamCursor operator++(int) {
        StreamCursor before = *this;
        ++m_at;
        return before;
    }

private:
    ListingStream *m_stream = nullptr;
    mutable const char *m_at = nullptr;
    mutable const char *m_end = nullptr;
};

// Reads the answer's events into records for the sink.
class ListingSax {
public:
    explicit ListingSax(ListingSink &sink)
        : m_sink(sink) {}

    bool null() {
        if (skipping())
            return true;
        switch (m_level) {
        case Level::entry:
            clearField();
            return true;
        case Level::hashes:
            invalidValue("Hashes", "texts");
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
            m_record.isDir = value;
            m_record.seen |= seenBit(Field::isDir);
            return true;
        case Field::dirty:
            m_record.dirty = value;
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
            // Copied into the room of the entries before: no allocation for most texts.
            auto &hashes = m_record.hashes;
            if (m_record.hashCount == hashes.size())
                hashes.emplace_back();
            hashes[m_record.hashCount].first.assign(m_hashKey);
            hashes[m_record.hashCount].second.assign(value);
            ++m_record.hashCount;
            return true;
        }
        if (m_level != Level::entry)
            return scalar();
        switch (m_field) {
        case Field::id:
            m_record.id.assign(value);
            m_record.seen |= seenBit(Field::id);
            return true;
        case Field::mimeType:
            m_record.mimeType.assign(value);
            m_record.seen |= seenBit(Field::mimeType);
            return true;
        case Field::modTime:
            m_record.modTime.assign(value);
            m_record.seen |= seenBit(Field::modTime);
            return true;
        case Field::name:
            m_record.name.assign(value);
            m_record.seen |= seenBit(Field::name);
            return true;
        case Field::path:
            m_record.path.assign(value);
            m_record.seen |= seenBit(Field::path);
            return true;
        case Field::displayName:
            m_record.displayName = std::move(value);
            return true;
        case Field::remote:
        case Field::other:
            // The entry's remote is the listed folder's; a text here is only checked.
            return true;
        default:
            return wrongType();
        }
    }

    bool binary(AnswerJson::binary_t &) { return skipping() ? true : scalar(); }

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
            m_record.seen = 0;
            m_record.dirty = false;
            m_record.size = 0;
            m_record.displayName.reset();
            m_record.hasHashes = false;
            m_record.hashCount = 0;
            return true;
        case Level::entry:
            if (m_field == Field::hashes) {
                m_level = Level::hashes;
                m_record.hasHashes = true;
                m_record.hashCount = 0;
                return true;
            }
            if (m_field == Field::other) {
                m_skip = 1;
                return true;
            }
            return wrongType();
        case Level::hashes:
            invalidValue("Hashes", "texts");
        case Level::done:
            break;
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
            m_sink.entry(m_record);
            m_level = Level::list;
            return true;
        case Level::hashes:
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
            m_sink.listBegins(size == std::size_t(-1) ? 0 : size);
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
            m_hashKey.assign(key);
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

    // Eleven keys a entry, a hundred thousand entries: told apart by length first.
    static Field fieldOf(const std::string &key) {
        const auto is = [&key](const char *known) { return std::strcmp(key.c_str(), known) == 0; };
        switch (key.size()) {
        case 2:
            return is("ID") ? Field::id : Field::other;
        case 4:
            if (is("Path"))
                return Field::path;
            if (is("Name"))
                return Field::name;
            if (is("Size"))
                return Field::size;
            return Field::other;
        case 5:
            if (is("IsDir"))
                return Field::isDir;
            return is("Dirty") ? Field::dirty : Field::other;
        case 6:
            if (is("Hashes"))
                return Field::hashes;
            return is("Remote") ? Field::remote : Field::other;
        case 7:
            return is("ModTime") ? Field::modTime : Field::other;
        case 8:
            return is("MimeType") ? Field::mimeType : Field::other;
        case 11:
            return is("DisplayName") ? Field::displayName : Field::other;
        default:
            return Field::other;
        }
    }

    // The bit of ListingRecord::seen a field sets when read and clears when null; 0 for the
    // fields kept outside it.
    static constexpr unsigned seenBit(Field field) {
        switch (field) {
        case Field::id:
            return ListingRecord::kId;
        case Field::isDir:
            return ListingRecord::kIsDir;
        case Field::mimeType:
            return ListingRecord::kMimeType;
        case Field::modTime:
            return ListingRecord::kModTime;
        case Field::name:
            return ListingRecord::kName;
        case Field::path:
            return ListingRecord::kPath;
        case Field::size:
            return ListingRecord::kSize;
        default:
            return 0;
        }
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
        invalidValue(keyOf(m_field), expectedOf(m_field));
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
            invalidValue("Hashes", "texts");
        default:
            return true;
        }
    }

    bool integer(qint64 value, bool exact) {
        if (skipping())
            return true;
        if (m_level == Level::hashes)
            invalidValue("Hashes", "texts");
        if (m_level != Level::entry)
            return scalar();
        if (m_field == Field::other)
            return true;
        if (m_field != Field::size || !exact)
            return wrongType();
        m_record.size = value;
        m_record.seen |= seenBit(Field::size);
        return true;
    }

    // null reads as absent.
    void clearField() {
        m_record.seen &= ~seenBit(m_field);
        switch (m_field) {
        case Field::hashes:
            m_record.hasHashes = false;
            m_record.hashCount = 0;
            break;
        case Field::dirty:
            m_record.dirty = false;
            break;
        case Field::displayName:
            m_record.displayName.reset();
            break;
        default:
            break;
        }
    }

    ListingSink &m_sink;
    Level m_level = Level::outside;
    int m_skip = 0;
    bool m_rootKeyIsList = false;
    bool m_sawList = false;
    Field m_field = Field::other;
    ListingRecord m_record;
    std::string m_hashKey;
};

} // namespace

namespace {

struct OpenStreams {
    std::mutex mutex;
    std::vector<ListingStream *> streams;
};

OpenStreams &openStreams() {
    static OpenStreams open;
    return open;
}

} // namespace

ListingStream::ListingStream() {
    // Readers are awaited when the program ends: they must not wait for bytes then.
    [[maybe_unused]] static const bool hooked = [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, &ListingStream::abandonAll);
        return true;
    }();
    OpenStreams &open = openStreams();
    const std::lock_guard lock(open.mutex);
    open.streams.push_back(this);
}

ListingStream::~ListingStream() {
    OpenStreams &open = openStreams();
    const std::lock_guard lock(open.mutex);
    std::erase(open.streams, this);
}

void ListingStream::abandonAll() {
    OpenStreams &open = openStreams();
    const std::lock_guard lock(open.mutex);
    for (ListingStream *stream : open.streams)
        stream->abandon();
}

void ListingStream::append(QByteArray piece) {
    if (isAbandoned())
        return;
    bool marked = false;
    if (m_marking) {
        // Only the receiving side touches the tail.
        if (!m_tail.isEmpty())
            piece.prepend(std::exchange(m_tail, QByteArray()));
        const qsizetype cut = markFrom(piece, 0, marked);
        if (cut < piece.size()) {
            m_tail = piece.sliced(cut);
            piece.truncate(cut);
        }
        if (marked)
            m_sawNotUtf8.store(true, std::memory_order_release);
    }
    if (piece.isEmpty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_pieces.push_back(std::move(piece));
    }
    m_arrived.notify_one();
}

void ListingStream::finish() {
    {
        const std::lock_guard lock(m_mutex);
        if (!m_tail.isEmpty())
            m_pieces.push_back(std::exchange(m_tail, QByteArray()));
        m_finished = true;
    }
    m_arrived.notify_one();
}

void ListingStream::abandon() {
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned.store(true, std::memory_order_relaxed);
        m_pieces.clear();
    }
    m_arrived.notify_one();
}

bool ListingStream::next(const char *&begin, const char *&end) {
    std::unique_lock lock(m_mutex);
    // The piece just read goes here, not on the receiving thread.
    QByteArray done = std::exchange(m_reading, QByteArray());
    m_arrived.wait(lock, [this] { return isAbandoned() || m_finished || !m_pieces.empty(); });
    if (isAbandoned())
        throw ListingAbandoned();
    if (m_pieces.empty())
        return false;
    m_reading = std::move(m_pieces.front());
    m_pieces.pop_front();
    lock.unlock();
    done = QByteArray();
    begin = m_reading.constData();
    end = begin + m_reading.size();
    return true;
}

void readListing(QByteArrayView body, ListingSink &sink) {
    ListingSax sax(sink);
    AnswerJson::sax_parse(body.begin(), body.end(), &sax);
}

void readListing(ListingStream &stream, ListingSink &sink) {
    ListingSax sax(sink);
    AnswerJson::sax_parse(StreamCursor(&stream), StreamCursor(), &sax);
}

bool markNotUtf8Escapes(QByteArray &body) {
    bool marked = false;
    markFrom(body, 0, marked);
    return marked;
}
