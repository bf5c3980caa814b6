/*
 * Turns the JSON of a folder listing into one record per entry, handed to a ListingSink as each
 * entry ends. readListing() pairs an AnswerReader, which splits the bytes into tokens and checks
 * the grammar, with a ListingSax, which follows the nesting, fills one reused record and charges
 * its cost to a total shared by the listings being read. The bytes come from one body or from a
 * ListingStream, where the receiving side calls append() and then finish() while the reader waits
 * in next(). Errors leave as exceptions, and abandon() ends a waiting read the same way.
 */
#include "core/files/listing_reader.h"
#include <QCoreApplication>

#include "core/base/json_fields.h"

#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdexcept>
#include <string_view>

namespace {

// Ends the whole read: the exception passes through the reader, so a wrong value is neither
// skipped nor replaced by a default.
[[noreturn]] void invalidValue(const char *key, const char *expected) {
    throw RecordDecodeError(std::string("Invalid value for \"") + key + "\": expected " + expected);
}

// Marks the escapes in body[from, end); returns where an escape cut by the end begins (the end
// when none is cut). `marked` is set when one was rewritten.
qsizetype markFrom(QByteArray &body, qsizetype from, bool &marked) {
    // indexOf gives -1 when no backslash is left, which ends the loop. The replacement below is as
    // long as what it replaces, so i and the size stay right after it.
    for (qsizetype i = body.indexOf('\\', from); i >= 0; i = body.indexOf('\\', i)) {
        if (i + 1 >= body.size())
            return i;
        if (body.at(i + 1) == 'u') {
            if (i + 5 >= body.size())
                return i;
            if (QByteArrayView(body).sliced(i + 2, 4).compare("fffd", Qt::CaseInsensitive) == 0) {
                // The reader later decodes this to the bytes EF B7 90, which listing_answer.cpp
                // looks for. A U+FFFD that came as plain UTF-8 bytes is not touched.
                body.replace(i + 2, 4, "fdd0");
                marked = true;
            }
        }
        i += 2; // the escaped character, a backslash included, is never the start of another
    }
    return body.size();
}

// One total for the whole process. Relaxed order is enough, as it is only a count and no other
// data is handed over through it.
std::atomic<qint64> &listingsReadNow() {
    static std::atomic<qint64> bytes = 0;
    return bytes;
}

// What one listing's read has counted of the shared bound, given back when the read ends,
// whichever way. Counted a piece at a time, not for every entry.
class ListingCharge {
public:
    ListingCharge() = default;
    // A copy would give the same bytes back a second time when it is destroyed.
    ListingCharge(const ListingCharge &) = delete;
    ListingCharge &operator=(const ListingCharge &) = delete;
    ~ListingCharge() { listingsReadNow().fetch_sub(m_charged, std::memory_order_relaxed); }

    void add(qint64 bytes, std::size_t entries) {
        m_pending += bytes;
        if (m_pending < kPieceBytes)
            return;
        const qint64 piece = std::exchange(m_pending, 0);
        // Noted before the bound is checked, so that the destructor gives this piece back even
        // when the throw below ends the read.
        m_charged += piece;
        const qint64 now = listingsReadNow().fetch_add(piece, std::memory_order_relaxed) + piece;
        if (now > kListingsReadAtOnceBytes)
            throw ListingTooLarge(entries);
    }

private:
    // With entries of 520 bytes the shared total is first touched at the 2,017th entry (1,048,840
    // bytes); a rest smaller than one piece is not counted.
    static constexpr qint64 kPieceBytes = 1 << 20;
    qint64 m_pending = 0;
    qint64 m_charged = 0;
};

// Reads the answer's events into records for the sink.
class ListingSax {
public:
    explicit ListingSax(ListingSink &sink)
        : m_sink(sink) {}

    // Inside an entry null undoes the field, and among the hashes it is refused. At the other
    // levels scalar() decides, which refuses it as the whole answer and as an element of the list.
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
            // No bit is kept for this field: when it is missing, the false set by start_object()
            // stands.
            m_record.dirty = value;
            return true;
        case Field::other:
            return true;
        default:
            return wrongType();
        }
    }

    bool string(std::string_view value) {
        if (skipping())
            return true;
        if (m_level == Level::hashes) {
            // Copied into the room of the entries before: no allocation for most texts.
            auto &hashes = m_record.hashes;
            // hashCount, not the vector's size, says how many pairs belong to this entry. After an
            // entry with three hashes, one with a single hash writes slot 0 and leaves the other
            // two as spare room.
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
            m_record.displayName.emplace(value);
            return true;
        case Field::remote:
        case Field::other:
            // The entry's remote is the listed folder's; a text here is only checked.
            return true;
        default:
            return wrongType();
        }
    }

    bool start_object() {
        if (skipping()) {
            ++m_skip;
            return true;
        }
        switch (m_level) {
        case Level::outside:
            m_level = Level::root;
            return true;
        // Of two "list" keys the later one decides: an answer with a list first and an object
        // second is refused by end_object() as holding no list.
        case Level::root:
            if (m_rootKeyIsList)
                m_sawList = false; // an object holds no list
            m_skip = 1;
            return true;
        case Level::list:
            m_level = Level::entry;
            // The texts and isDir keep the values of the entry before, so their room is used
            // again; only a bit in `seen` says that this entry has set them. A field without a bit
            // must be reset here, or it would leak into the next entry.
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
                // A second Hashes object in the same entry starts over instead of adding to the
                // first.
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
            // Checked only when the object ends, since "list" may come after other keys.
            if (!m_sawList)
                throw std::runtime_error("the answer holds no list");
            m_level = Level::done;
            return true;
        case Level::entry:
            // Charged before the sink gets the entry: the one that breaks the bound is not handed
            // over, and the number in ListingTooLarge counts the entries that were.
            m_charge.add(listingEntryCost(m_record), m_entries);
            m_sink.entry(m_record);
            ++m_entries;
            m_level = Level::list;
            return true;
        case Level::hashes:
            m_level = Level::entry;
            return true;
        default:
            return true;
        }
    }

    bool start_array() {
        if (skipping()) {
            ++m_skip;
            return true;
        }
        switch (m_level) {
        case Level::root:
            // Only an array directly under the root's "list" key is read; one under another key is
            // skipped whole.
            if (!m_rootKeyIsList) {
                m_skip = 1;
                return true;
            }
            m_sink.listBegins(0); // the reader never knows the count ahead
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
            // An array is as wrong here as a plain value: scalar() refuses it as the whole answer,
            // as an element of the list and as a hash.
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

    bool key(std::string_view key) {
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
            // Copied, because the view is gone once the token of the value is read.
            m_hashKey.assign(key);
            return true;
        default:
            return true;
        }
    }

private:
    // The way down is outside, root, list, entry, hashes. The end of a container leads one level
    // back up, except that the end of root leads to done. Skipped containers leave the level as it
    // is.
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
    static Field fieldOf(std::string_view key) {
        const auto is = [key](std::string_view known) { return key == known; };
        switch (key.size()) {
        case 2:
            return is("ID") ? Field::id : Field::other;
        case 4:
            // Case counts: "path" has the right length but matches none of these, so it becomes
            // `other` and its value is ignored.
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
        // expectedOf() would ask for a text here, so the one field that wants an object gets a
        // message of its own.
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

public:
    // A number: `exact` when it is an integer that fits Size.
    bool integer(qint64 value, bool exact) {
        if (skipping())
            return true;
        if (m_level == Level::hashes)
            invalidValue("Hashes", "texts");
        if (m_level != Level::entry)
            return scalar();
        if (m_field == Field::other)
            return true;
        // A number is right for Size alone. 12 under Name, or 1.5 under Size, ends the read with
        // the field's key and what it needs.
        if (m_field != Field::size || !exact)
            return wrongType();
        m_record.size = value;
        m_record.seen |= seenBit(Field::size);
        return true;
    }

private:
    // null reads as absent.
    void clearField() {
        // After {"Name":"a","Name":null} the bit is off again, and the sink treats the name as
        // missing. For fields without a bit the mask changes nothing, and the switch below resets
        // those that hold a value.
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

    // Held by reference, so the sink must outlive the read.
    ListingSink &m_sink;

public:
    // Entries handed to the sink so far.
    std::size_t entries() const { return m_entries; }

private:
    std::size_t m_entries = 0;
    ListingCharge m_charge;
    Level m_level = Level::outside;
    // How deep the reading is inside a value that is not wanted. For an unknown field with the
    // value {"a":[1]} it goes 1, 2, 1, 0; until it is back at 0, events change nothing else.
    int m_skip = 0;
    bool m_rootKeyIsList = false;
    // Whether the latest value under "list" was an array.
    bool m_sawList = false;
    Field m_field = Field::other;
    ListingRecord m_record;
    std::string m_hashKey;
};

// Reads the answer's JSON straight from its pieces and drives a ListingSax with it. Texts come
// as views into the piece when they lie in one and hold no escape, else from a room of its own;
// a view lives until the next token is read.
class AnswerReader {
public:
    // For a stream, `begin` and `end` are null: the first peek() finds the piece used up and
    // fetches one. For a body, the caller must keep the bytes alive during read().
    AnswerReader(const char *begin, const char *end, ListingStream *stream)
        : m_piece(begin)
        , m_at(begin)
        , m_end(end)
        , m_stream(stream) {}

    // Works with its own stack in place of recursion, so deep nesting grows `open` and not the
    // call stack. Each round takes one value and then closes the containers that end with it. For
    // {"list":[]} the object is pushed, the array opens and closes at once, and the last brace
    // pops the object and leaves the stack empty.
    void read(ListingSax &sax) {
        m_sax = &sax;
        skipBom();
        // true for an object, false for an array, one per open container.
        std::vector<bool> open;
        Token token = scan();
        for (;;) {
            // A value begins with `token`.
            switch (token) {
            case Token::beginObject:
                sax.start_object();
                token = scan();
                // An empty object is closed here and never pushed. The break goes on to what
                // follows a finished value, while the continue below takes `token` as the first
                // value inside the object.
                if (token == Token::endObject) {
                    sax.end_object();
                    break;
                }
                readKey(sax, token);
                open.push_back(true);
                token = scan();
                continue;
            case Token::beginArray:
                sax.start_array();
                token = scan();
                if (token == Token::endArray) {
                    sax.end_array();
                    break;
                }
                open.push_back(false);
                continue;
            case Token::text:
                sax.string(m_text);
                break;
            case Token::number:
                sax.integer(m_number, m_exact);
                break;
            case Token::literalTrue:
                sax.boolean(true);
                break;
            case Token::literalFalse:
                sax.boolean(false);
                break;
            case Token::literalNull:
                sax.null();
                break;
            default:
                unexpected(token, "a value");
            }
            // The value ends: what follows it in its container.
            bool another = false;
            // One value may end several containers: in [[1]] the 1 is followed by two closing
            // brackets, and this loop pops both. A comma stops it, with `token` already on the
            // next value.
            while (!open.empty()) {
                token = scan();
                if (token == Token::comma) {
                    // This is where a trailing comma comes to light: in [1,] the bracket reaches
                    // the switch above in place of a value, and in an object readKey() gets the
                    // brace in place of a key.
                    token = scan();
                    if (open.back()) {
                        readKey(sax, token);
                        token = scan();
                    }
                    another = true;
                    break;
                }
                if (open.back()) {
                    if (token != Token::endObject)
                        unexpected(token, "',' or '}'");
                    sax.end_object();
                } else {
                    if (token != Token::endArray)
                        unexpected(token, "',' or ']'");
                    sax.end_array();
                }
                open.pop_back();
            }
            if (!another)
                break;
        }
        // Whitespace may follow the outermost value, another token may not. On a stream this waits
        // for more bytes or for finish(), so a read is not over just because the last brace has
        // come.
        const Token after = scan();
        if (after != Token::end)
            unexpected(after, "the end of the answer");
    }

private:
    enum class Token {
        beginObject,
        endObject,
        beginArray,
        endArray,
        colon,
        comma,
        text,
        number,
        literalTrue,
        literalFalse,
        literalNull,
        end
    };

    // Names the byte where reading stopped, so that a broken answer can be found in a log.
    [[noreturn]] void fail(const std::string &reason) const {
        // The bytes of the earlier pieces plus those taken from this one. scan() steps past a byte
        // before it judges it, so a stray x at the very start is reported at byte 1.
        const std::size_t at = m_before + std::size_t(m_at - m_piece);
        throw std::runtime_error("the answer is not valid JSON at byte " + std::to_string(at) +
                                 ": " + reason);
    }

    [[noreturn]] void unexpected(Token token, const char *expected) const {
        fail(std::string(token == Token::end ? "it ends" : "unexpected token") +
             " where it needs " + expected);
    }

    // A key and its colon; `token` is the key's.
    void readKey(ListingSax &sax, Token token) {
        if (token != Token::text)
            unexpected(token, "a key");
        // Handed over before the colon is scanned: the colon may lie in the next piece, and
        // fetching that ends the life of the view.
        sax.key(m_text);
        const Token colon = scan();
        if (colon != Token::colon)
            unexpected(colon, "':'");
    }

    // False at the end of the answer.
    bool refill() {
        if (!m_stream)
            return false;
        const char *begin = nullptr;
        const char *end = nullptr;
        boundEntrySize();
        // next() may wait, and it lets go of the piece before, so whatever is still needed of that
        // must have been copied by now. Empty pieces are passed over: true means that there is at
        // least one byte.
        while (m_stream->next(begin, end)) {
            if (begin != end) {
                // Must come before the pointers move, as it adds the length of the piece just used
                // up.
                m_before += std::size_t(m_end - m_piece);
                m_piece = begin;
                m_at = begin;
                m_end = end;
                return true;
            }
        }
        m_at = m_end;
        return false;
    }

    // No entry of a listing, nor what lies between two, comes near this size: an answer that goes
    // on without ending one (a name or a value without end) is refused here, a piece after the
    // bound, instead of being held in memory up to the answer's bound.
    static constexpr std::size_t kLargestEntryBytes = 4 << 20;
    void boundEntrySize() {
        // Runs once for each refill, before the next piece is asked for. When an entry has ended
        // since the last look, the mark moves up to here; otherwise the distance grows. With the
        // mark at byte 1,000,000 the read still goes on at 5,194,304 bytes and is refused at
        // 5,194,305.
        const std::size_t readSoFar = m_before + std::size_t(m_end - m_piece);
        if (!m_sax || m_sax->entries() != m_entriesAtMark) {
            m_entriesAtMark = m_sax ? m_sax->entries() : 0;
            m_markAt = readSoFar;
            return;
        }
        if (readSoFar - m_markAt > kLargestEntryBytes)
            throw std::runtime_error(
                "the answer holds more than " + std::to_string(kLargestEntryBytes >> 20) +
                " MB without ending an entry, far more than any entry of a listing; it was "
                "refused at byte " +
                std::to_string(readSoFar));
    }

    // The next byte, or -1 at the end.
    int peek() {
        if (m_at == m_end && !refill())
            return -1;
        // Through unsigned char, so that a byte such as 0xFF reads as 255 and cannot be taken for
        // the -1 of the end.
        return static_cast<unsigned char>(*m_at);
    }

    int get() {
        const int c = peek();
        if (c >= 0)
            ++m_at;
        return c;
    }

    // An answer may begin with the byte order mark.
    void skipBom() {
        // No JSON token begins with 0xEF, so once it is seen the other two bytes have to follow.
        // get() finds them even when the mark is split between pieces.
        if (peek() != 0xEF)
            return;
        ++m_at;
        if (get() != 0xBB || get() != 0xBF)
            fail("a broken byte order mark");
    }

    Token scan() {
        int c;
        for (;;) {
            while (m_at != m_end) {
                c = static_cast<unsigned char>(*m_at);
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                    goto found;
                ++m_at;
            }
            if (!refill())
                return Token::end;
        }
    found:
        // Steps past the first byte of the token: readText() and literal() start behind it, and
        // readNumber() gets it as its argument.
        ++m_at;
        switch (c) {
        case '{':
            return Token::beginObject;
        case '}':
            return Token::endObject;
        case '[':
            return Token::beginArray;
        case ']':
            return Token::endArray;
        case ':':
            return Token::colon;
        case ',':
            return Token::comma;
        case '\0':
            // Where a token begins, a NUL byte ends the answer, as the JSON library read it.
            return Token::end;
        case '"':
            readText();
            return Token::text;
        case 't':
            literal("rue");
            return Token::literalTrue;
        case 'f':
            literal("alse");
            return Token::literalFalse;
        case 'n':
            literal("ull");
            return Token::literalNull;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            readNumber(char(c));
            return Token::number;
        default:
            fail("an unexpected character");
        }
    }

    void literal(const char *rest) {
        // At the end get() gives -1, which equals no byte, so a cut literal fails too. What comes
        // after is left alone: in "truex" the next scan() fails on the x.
        for (; *rest; ++rest)
            if (get() != static_cast<unsigned char>(*rest))
                fail("a misspelt literal");
    }

    // A number as the JSON library would turn it into Size: exact when it is an integer that
    // fits; any other number that is not too big for a double is read but not exact.
    void readNumber(char first) {
        std::string &digits = m_digits;
        // Gathered in a string because a number may be split between pieces, and because strtod_l
        // below needs a text that ends with NUL.
        digits.assign(1, first);
        const auto digitsOn = [this, &digits] {
            int c;
            while ((c = peek()) >= '0' && c <= '9') {
                digits.push_back(char(c));
                ++m_at;
            }
        };
        bool integer = true;
        if (first == '-') {
            const int c = get();
            if (c < '0' || c > '9')
                fail("a minus sign without digits");
            digits.push_back(char(c));
            // Digits are not read on after a leading 0: "-01" gives the number -0, and the 1 then
            // comes as a token where none fits.
            if (c != '0')
                digitsOn();
        } else if (first != '0') {
            digitsOn();
        }
        if (peek() == '.') {
            ++m_at;
            digits.push_back('.');
            const int c = get();
            if (c < '0' || c > '9')
                fail("a decimal point without digits");
            digits.push_back(char(c));
            digitsOn();
            integer = false;
        }
        if (const int e = peek(); e == 'e' || e == 'E') {
            ++m_at;
            digits.push_back(char(e));
            int c = get();
            if (c == '+' || c == '-') {
                digits.push_back(char(c));
                c = get();
            }
            if (c < '0' || c > '9')
                fail("an exponent without digits");
            digits.push_back(char(c));
            digitsOn();
            // An exponent, like a decimal point, makes the number inexact even when its value is
            // whole: 1e3 is not accepted for Size.
            integer = false;
        }
        const char *begin = digits.data();
        const char *end = begin + digits.size();
        if (integer) {
            if (first == '-') {
                qint64 value = 0;
                // Fails only for a value out of range, as the text is known to be a minus sign and
                // digits. -9223372036854775808 still fits.
                if (std::from_chars(begin, end, value).ec == std::errc()) {
                    m_number = value;
                    m_exact = true;
                    return;
                }
            } else {
                quint64 value = 0;
                if (std::from_chars(begin, end, value).ec == std::errc()) {
                    // 9223372036854775807 is exact. 9223372036854775808 fits only the unsigned
                    // type and is read as inexact; 18446744073709551616 fits neither and goes on
                    // to the test as a double.
                    m_exact = value <= quint64(std::numeric_limits<qint64>::max());
                    m_number = m_exact ? qint64(value) : 0;
                    return;
                }
            }
        }
        // The C locale's decimal point, whatever the program's locale.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        // 1e400 becomes infinite and ends the read, even inside a value that is skipped. 1e300 is
        // finite, so it only counts as inexact.
        if (!std::isfinite(strtod_l(digits.c_str(), nullptr, cLocale)))
            fail("a number too large");
        m_number = 0;
        m_exact = false;
    }

    // Bytes that stand for themselves in a text: printable ASCII but the quote and backslash.
    static bool plainByte(unsigned char c) {
        return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }

    // Eight bytes at a time: whether any is not plain (never wrong when it says none is).
    static bool allPlain(const char *at) {
        std::uint64_t v;
        // A copy, since `at` need not be aligned for a 64-bit read.
        std::memcpy(&v, at, 8);
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        // Sets the high bit of each zero byte, as 0x00 - 0x01 borrows and leaves 0xFF. The borrow
        // may mark the byte beside it as well, which does no harm: the answer for the eight bytes
        // is the same by then.
        const auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        // Four tests in one word: below 0x20, the quote, the backslash, and 0x80 or above. XOR
        // with eight quotes turns a quote into the zero that hasZero finds. A line feed gives 0x0A
        // - 0x20 = 0xEA, with the high bit set; the letter A gives 0x21, without it.
        const std::uint64_t special = ((v - ones * 0x20) & ~v & highs) | hasZero(v ^ (ones * '"')) |
                                      hasZero(v ^ (ones * '\\')) | (v & highs);
        return special == 0;
    }

    // The length of the UTF-8 sequence at `at` (its lead byte not ASCII) when it lies whole
    // before `end`; 0 when it is ill-formed, -1 when it is cut by `end`.
    static int sequenceAt(const unsigned char *at, const unsigned char *end) {
        // The range allowed for the next byte; some lead bytes narrow it for the second byte only.
        // After E0 and F0 the lower bound rises to keep out overlong forms, after ED the upper
        // bound falls to keep out surrogates, and after F4 it falls to stop at U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        int length;
        const unsigned char lead = *at;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // 80 to BF can only continue a sequence, C0 and C1 would begin overlong forms, and F5
            // and above lie past U+10FFFF.
            return 0;
        }
        for (int i = 1; i < length; ++i) {
            // Checked byte by byte, so a wrong byte counts before a cut does: E2 28 gives 0, E2 82
            // at the end gives -1, and E2 82 AC gives 3.
            if (at + i == end)
                return -1;
            const unsigned char c = at[i];
            if (c < low || c > high)
                return 0;
            low = 0x80;
            high = 0xBF;
        }
        return length;
    }

    // After the opening quote.
    void readText() {
        const char *begin = m_at;
        const char *at = m_at;
        for (;;) {
            // allPlain() reads eight bytes, so it may run only while that many are left. The rest
            // of the piece, and a block with a special byte in it, go one byte at a time below.
            while (m_end - at >= 8 && allPlain(at))
                at += 8;
            if (at == m_end)
                break;
            const unsigned char c = static_cast<unsigned char>(*at);
            if (plainByte(c)) {
                ++at;
                continue;
            }
            if (c == '"') {
                m_text = std::string_view(begin, std::size_t(at - begin));
                m_at = at + 1;
                return;
            }
            if (c < 0x80)
                break; // an escape or a control character
            const int length = sequenceAt(reinterpret_cast<const unsigned char *>(at),
                                          reinterpret_cast<const unsigned char *>(m_end));
            // A cut sequence may go on in the next piece, while an ill-formed one is an error.
            // Both are left to readTextSlowly(), which tells them apart.
            if (length <= 0)
                break;
            at += length;
        }
        // What was accepted so far is copied before the piece can change, and m_at moves to the
        // byte that stopped the loop, so the slow path starts with that same byte.
        m_room.assign(begin, at);
        m_at = at;
        readTextSlowly();
        // Set only when the text is complete, since appending may move the buffer of m_room.
        m_text = m_room;
    }

    // The rest of a text into m_room, across pieces.
    void readTextSlowly() {
        for (;;) {
            // Plain runs within the piece at once.
            const char *run = m_at;
            while (m_at != m_end && plainByte(static_cast<unsigned char>(*m_at)))
                ++m_at;
            // Has to come before get(), which may fetch a new piece and free the one `run` points
            // into.
            m_room.append(run, m_at);
            const int c = get();
            if (c < 0)
                fail("a text that does not end");
            if (c == '"')
                return;
            if (c == '\\') {
                readEscape();
                continue;
            }
            if (c < 0x20)
                fail("a control character in a text");
            if (c < 0x80) {
                // The first byte of the next piece.
                m_room.push_back(char(c));
                continue;
            }
            // Not ASCII: a whole UTF-8 sequence, its bytes maybe in two pieces.
            unsigned char bytes[4] = {static_cast<unsigned char>(c)};
            // sequenceAt() asks for more only while there are fewer bytes than the lead byte calls
            // for, four at most, so `bytes` cannot overflow. With C3 at the end of a piece it
            // gives -1; once A9 is added from the next piece it gives 2.
            int have = 1;
            int length;
            while ((length = sequenceAt(bytes, bytes + have)) < 0) {
                const int next = get();
                if (next < 0)
                    fail("a text that does not end");
                bytes[have++] = static_cast<unsigned char>(next);
            }
            if (length == 0)
                fail("a text that is not UTF-8");
            m_room.append(reinterpret_cast<const char *>(bytes), std::size_t(length));
        }
    }

    // Four hex digits; -1 when they are not.
    int hexQuad() {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = get();
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return -1;
            // For 00e9 the value goes 0, 0, 14 and then 14 * 16 + 9 = 233, which is U+00E9. The
            // end of the answer counts as a bad digit, as get() then gives -1.
            value = value * 16 + digit;
        }
        return value;
    }

    void readEscape() {
        const int c = get();
        switch (c) {
        case '"':
        case '\\':
        case '/':
            m_room.push_back(char(c));
            return;
        case 'b':
            m_room.push_back('\b');
            return;
        case 'f':
            m_room.push_back('\f');
            return;
        case 'n':
            m_room.push_back('\n');
            return;
        case 'r':
            m_room.push_back('\r');
            return;
        case 't':
            m_room.push_back('\t');
            return;
        case 'u':
            break;
        default:
            fail("a bad escape in a text");
        }
        int code = hexQuad();
        if (code < 0)
            fail("a bad \\u escape in a text");
        if (code >= 0xD800 && code <= 0xDBFF) {
            // Half a pair has no form in UTF-8, so the second escape must follow at once; a low
            // half that comes first is refused further down.
            if (get() != '\\' || get() != 'u')
                fail("an unpaired surrogate in a text");
            const int low = hexQuad();
            if (low < 0)
                fail("a bad \\u escape in a text");
            if (low < 0xDC00 || low > 0xDFFF)
                fail("an unpaired surrogate in a text");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            fail("an unpaired surrogate in a text");
        }
        const auto put = [this](unsigned value) { m_room.push_back(static_cast<char>(value)); };
        const unsigned u = unsigned(code);
        if (u < 0x80) {
            put(u);
        } else if (u < 0x800) {
            put(0xC0 | (u >> 6));
            put(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            // U+FDD0, the mark set by markFrom(), becomes EF B7 90 here: 0xFDD0 >> 12 is 0xF, the
            // middle six bits are 0x37 and the last six are 0x10.
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        } else {
            put(0xF0 | (u >> 18));
            put(0x80 | ((u >> 12) & 0x3F));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }

    const char *m_piece; // where the piece being read begins
    const char *m_at;
    const char *m_end;
    ListingStream *m_stream;
    std::size_t m_before = 0; // the bytes of the pieces read before it
    // Used only to ask how many entries have ended, for boundEntrySize().
    const ListingSax *m_sax = nullptr;
    std::size_t m_entriesAtMark = 0;
    std::size_t m_markAt = 0; // bytes read when the last entry was seen to end
    std::string_view m_text;
    std::string m_room;
    std::string m_digits;
    qint64 m_number = 0;
    bool m_exact = false;
};

} // namespace

namespace {

// Plain pointers to the living streams: the constructor adds each one and the destructor removes
// it, both under the mutex.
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
        // Runs once, with the first stream, so the application object has to exist by then for the
        // connection to be made.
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
    // Makes the destructor wait while abandonAll() goes through the list, so that it does not call
    // abandon() on a stream already gone.
    const std::lock_guard lock(open.mutex);
    std::erase(open.streams, this);
}

void ListingStream::abandonAll() {
    OpenStreams &open = openStreams();
    // Held while each abandon() takes the mutex of its stream. Code that holds a stream's mutex
    // must therefore not ask for this one, or the two could block each other.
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
        // Set before the piece is queued, so the flag is already up when the reader meets the mark
        // in it.
        if (marked)
            m_sawNotUtf8.store(true, std::memory_order_release);
    }
    // The whole piece may have gone into the tail; then there is nothing to wake the reader for.
    if (piece.isEmpty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_queued.fetch_add(piece.size(), std::memory_order_relaxed);
        m_pieces.push_back(std::move(piece));
    }
    m_arrived.notify_one();
}

void ListingStream::finish() {
    {
        const std::lock_guard lock(m_mutex);
        // What is left is an escape cut by the end of the answer. It is passed on as it is, so
        // that the reader reports broken JSON instead of the bytes vanishing.
        if (!m_tail.isEmpty())
            m_pieces.push_back(std::exchange(m_tail, QByteArray()));
        // Pieces still queued are read first, as next() gives false only once the queue is empty.
        m_finished = true;
    }
    m_arrived.notify_one();
}

void ListingStream::abandon() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, although it is atomic: otherwise a reader that has just tested its
        // condition and is about to sleep could miss the wake-up.
        m_abandoned.store(true, std::memory_order_relaxed);
        // The piece being read is left alone, since the reader still has pointers into it; its
        // next call of next() throws.
        m_pieces.clear();
        m_queued.store(0, std::memory_order_relaxed);
    }
    m_arrived.notify_one();
}

bool ListingStream::next(const char *&begin, const char *&end) {
    std::unique_lock lock(m_mutex);
    // The piece just read goes here, not on the receiving thread.
    QByteArray done = std::exchange(m_reading, QByteArray());
    m_arrived.wait(lock, [this] { return isAbandoned() || m_finished || !m_pieces.empty(); });
    // Looked at before the queue, so an abandoned stream throws even when it was finished.
    if (isAbandoned())
        throw ListingAbandoned();
    // Awake, not abandoned and nothing queued: finish() was called and every piece has been read.
    if (m_pieces.empty())
        return false;
    m_reading = std::move(m_pieces.front());
    m_pieces.pop_front();
    m_queued.fetch_sub(m_reading.size(), std::memory_order_relaxed);
    // The old piece is freed after the unlock, so that append() does not wait for it.
    lock.unlock();
    done = QByteArray();
    // Both pointers hold until the next call, which lets go of m_reading.
    begin = m_reading.constData();
    end = begin + m_reading.size();
    return true;
}

qint64 listingEntryCost(const ListingRecord &record) {
    // A shared entry, its record, list slot, links and the room its texts are kept in.
    constexpr qint64 kEntryBytes = 320;
    // The record keeps the texts of the entry before where this one has none.
    const auto size = [&](unsigned key, const std::string &text) {
        return (record.seen & key) ? text.size() : 0;
    };
    std::size_t texts =
        size(ListingRecord::kPath, record.path) + size(ListingRecord::kName, record.name) +
        size(ListingRecord::kModTime, record.modTime) + size(ListingRecord::kId, record.id) +
        size(ListingRecord::kMimeType, record.mimeType);
    if (record.displayName)
        texts += record.displayName->size();
    // Bounded by hashCount, as the slots behind it may still hold pairs of earlier entries.
    for (std::size_t i = 0; i < record.hashCount; ++i)
        texts += record.hashes[i].first.size() + record.hashes[i].second.size();
    // Doubled because a byte of UTF-8 can become a UTF-16 unit of two bytes. An entry with 90
    // bytes of text costs 320 + 180 = 500. Texts that entries share are counted in full for each.
    return kEntryBytes + 2 * qint64(texts);
}

qint64 listingsReadNowBytes() {
    return listingsReadNow().load(std::memory_order_relaxed);
}

ListingTooLarge::ListingTooLarge(std::size_t entries)
    : std::runtime_error("the listing was stopped after " + std::to_string(entries) +
                         " entries: the listings read at once may take " +
                         std::to_string(kListingsReadAtOnceBytes >> 20) + " MB at most")
    , m_entries(entries) {}

void readListing(QByteArrayView body, ListingSink &sink) {
    // Lives as long as the read and, whether that returns or throws, gives its charge back to the
    // shared total when it goes.
    ListingSax sax(sink);
    AnswerReader(body.data(), body.data() + body.size(), nullptr).read(sax);
}

// Blocks the calling thread whenever the stream has no piece ready, so append() and finish() must
// be called from another one.
void readListing(ListingStream &stream, ListingSink &sink) {
    ListingSax sax(sink);
    AnswerReader(nullptr, nullptr, &stream).read(sax);
}

bool markNotUtf8Escapes(QByteArray &body) {
    bool marked = false;
    // The place of a cut escape is not needed: a whole body has no next piece, and the reader
    // refuses such an escape.
    markFrom(body, 0, marked);
    return marked;
}
