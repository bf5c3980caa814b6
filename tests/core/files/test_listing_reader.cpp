/*
 * Each JSON body is read once by the reference and then by the reader under test, and what the two
 * did is compared as text. ListingSax turns the JSON library's events into ListingRecord values,
 * keeping track of where in the answer it stands; RecordingSink writes the resulting calls down,
 * and outcomeOf adds whether the reading threw. check reads a body whole, then in random pieces,
 * then byte by byte, and stops at the first difference. Bodies come from a hand-written table,
 * shortened step by step, and from Generator, whose random stream also chooses the cuts. A last
 * test abandons a stream while another thread reads it.
 */
#include "core/base/json_fields.h"
#include "core/files/listing_reader.h"

#include <QRandomGenerator>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

// The listing reader against the JSON library's SAX reading it replaced, kept here as the
// reference: for every body, whole or cut into pieces however small, the same calls on the sink
// with the same records, or both refusing.
namespace reference {

using AnswerJson = nlohmann::json;

// Throws, so callers need no break or return after it. For Size the message reads: Invalid value
// for "Size": expected an exact integer.
[[noreturn]] void invalidValue(const char *key, const char *expected) {
    throw RecordDecodeError(std::string("Invalid value for \"") + key + "\": expected " + expected);
}

// Reads the answer's events into records for the sink.
class ListingSax {
public:
    explicit ListingSax(ListingSink &sink)
        : m_sink(sink) {}

    // Within an entry a null is accepted for whichever key came last, Hashes included, and undoes
    // what an earlier duplicate key stored. A null inside the Hashes object is refused instead,
    // and elsewhere scalar() decides by level.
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

    // Dirty sets no seen bit, because seenBit gives 0 for it; its value is simply false unless
    // read. A truth value under Remote ends in wrongType(), although a text there would be
    // ignored.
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

    // The parser reports non-negative integers here and negative ones through number_integer.
    // 9223372036854775807 still fits; one more does not and is passed on as inexact, with 0 in
    // place of a cast that would change the value. Whether that refuses the answer is left to
    // integer().
    bool number_unsigned(AnswerJson::number_unsigned_t value) {
        const bool fits =
            value <= AnswerJson::number_unsigned_t(std::numeric_limits<qint64>::max());
        return integer(fits ? qint64(value) : 0, fits);
    }

    // A number written with a fraction or exponent counts as inexact even when its value is whole,
    // so "Size":1.0 and "Size":1e2 are refused while the same numbers under an unknown key pass.
    bool number_float(AnswerJson::number_float_t, const AnswerJson::string_t &) {
        return integer(0, false);
    }

    bool string(AnswerJson::string_t &value) {
        if (skipping())
            return true;
        if (m_level == Level::hashes) {
            // Copied into the room of the entries before: no allocation for most texts.
            auto &hashes = m_record.hashes;
            // hashCount, not hashes.size(), says how many pairs belong to this entry. After an
            // entry with three hashes, one with a single hash overwrites slot 0 and leaves
            // hashCount at 1; slots 1 and 2 still hold old texts and must not be read.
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
            // The parser hands its string over by non-const reference, so it may be moved from. No
            // seen bit is set: whether displayName holds a value is itself the mark of presence.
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

    // The SAX interface requires this method, though JSON text has no binary values.
    bool binary(AnswerJson::binary_t &) { return skipping() ? true : scalar(); }

    bool start_object(std::size_t) {
        // Inside an ignored value only the depth is counted. For "x":{"y":[1]} the object sets
        // m_skip to 1, the array raises it to 2, and the two closings bring it back to 0, where
        // the next key is read again.
        if (skipping()) {
            ++m_skip;
            return true;
        }
        switch (m_level) {
        case Level::outside:
            m_level = Level::root;
            return true;
        case Level::root:
            // With "list":[] followed by "list":{} the last one wins: the flag falls back to false
            // and end_object refuses the answer, although listBegins has already been called.
            if (m_rootKeyIsList)
                m_sawList = false; // an object holds no list
            m_skip = 1;
            return true;
        case Level::list:
            m_level = Level::entry;
            // The record is reused, so whatever the last entry left must be cleared or marked
            // absent here. The texts keep their old bytes and their storage; clearing seen is what
            // makes them invalid.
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
                // A second Hashes object in the same entry starts again at slot 0, so it replaces
                // the first one's pairs and does not add to them.
                m_record.hashCount = 0;
                return true;
            }
            if (m_field == Field::other) {
                m_skip = 1;
                return true;
            }
            return wrongType();
        case Level::hashes:
            // Control does not run on into the next case, since invalidValue throws.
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
            // This can be judged only at the closing brace, because a later "list" key may still
            // supply the list or take it away.
            if (!m_sawList)
                throw std::runtime_error("the answer holds no list");
            m_level = Level::done;
            return true;
        case Level::entry:
            // The entry goes out as soon as its brace closes, so the entries before a malformed
            // part have already reached the sink when the reading throws.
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
            // An array under another root key is ignored as a whole, including any "list" key
            // nested in it.
            if (!m_rootKeyIsList) {
                m_skip = 1;
                return true;
            }
            // The SAX interface passes size_t(-1) when the length is not known in advance, as with
            // JSON text, and the sink is told 0. A repeated "list" key calls listBegins again.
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
            // This refuses an array at the top, directly inside the list, or as a hash value;
            // scalar() picks the error by level.
            return scalar();
        }
    }

    bool end_array() {
        if (skipping()) {
            --m_skip;
            return true;
        }
        // Arrays under ignored keys were counted by m_skip above, so the list is the one array
        // whose end changes the level.
        if (m_level == Level::list)
            m_level = Level::root;
        return true;
    }

    bool key(AnswerJson::string_t &key) {
        if (skipping())
            return true;
        switch (m_level) {
        case Level::root:
            // Assigned for every root key, not just set on a match: in {"list":[],"y":[]} the key
            // y must turn it off, or its array would be read as a second list.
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

    // Throwing is needed because readListing does not look at the result of sax_parse; returning
    // false would make a malformed body pass as accepted.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) {
        throw error;
    }

private:
    // Where the next event belongs: outside is before the top brace, done after it. Containers
    // within ignored values have no level of their own and are counted in m_skip.
    enum class Level { outside, root, list, entry, hashes, done };
    // The key last read in the entry. Values under other may be of any kind, while each named
    // field accepts one kind or null.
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
        // strcmp stops at a NUL, but together with the length switch the match is exact. The key
        // Name followed by a NUL has size 5, so it is compared with IsDir and Dirty and ends as
        // other, not as Name.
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
            // Not reached through wrongType(), since each value handler accepts Field::other
            // before it would complain.
            break;
        }
        return "";
    }

    // Hashes needs no case here because wrongType() gives it a message of its own.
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

    // Declared bool although it never returns, so that handlers can write "return wrongType();" in
    // places that must yield a value.
    [[noreturn]] bool wrongType() {
        if (m_field == Field::hashes)
            throw RecordDecodeError("Expected a JSON object for Hashes");
        invalidValue(keyOf(m_field), expectedOf(m_field));
    }

    // A plain value where the answer's shape wants a container.
    bool scalar() {
        switch (m_level) {
        // An array at the top also ends here, through start_array, so [{"list":[]}] is refused at
        // its first bracket.
        case Level::outside:
            throw std::runtime_error("the answer is not a JSON object");
        case Level::root:
            // As the flag is examined at the closing brace, {"list":[{"Name":"a"}],"list":null}
            // still delivers its entry and is refused afterwards.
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
        // Tested before the level check below, and without regard to exactness: no number is a
        // valid hash value.
        if (m_level == Level::hashes)
            invalidValue("Hashes", "texts");
        if (m_level != Level::entry)
            return scalar();
        // This must come before the test of exact, so that an oversized or fractional number under
        // an unknown key is ignored and not refused.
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
        // For fields without a bit the mask is all ones and seen stays as it was. Size loses its
        // bit but keeps its number: after "Size":5,"Size":null the record still holds 5, marked as
        // not seen.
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

    // Held by reference, so the sink must outlive the reading.
    ListingSink &m_sink;
    Level m_level = Level::outside;
    // How many containers are open within an ignored value; 0 means events are being read.
    int m_skip = 0;
    bool m_rootKeyIsList = false;
    // Whether the latest root key "list" held an array, not whether any of them did.
    bool m_sawList = false;
    Field m_field = Field::other;
    // One record serves all entries and is passed to the sink by reference; its content is
    // overwritten by the entry after it.
    ListingRecord m_record;
    std::string m_hashKey;
};

// Success is returning normally. Malformed JSON and answers of the wrong shape both leave as
// exceptions, with the calls made so far already on the sink.
void readListing(QByteArrayView body, ListingSink &sink) {
    ListingSax sax(sink);
    AnswerJson::sax_parse(body.begin(), body.end(), &sax);
}

} // namespace reference

namespace {

// Every call on the sink, written out with every field of the record.
class RecordingSink : public ListingSink {
public:
    QByteArray calls;

    void listBegins(std::size_t announced) override {
        calls += "begin " + QByteArray::number(qulonglong(announced)) + '\n';
    }

    void entry(ListingRecord &r) override {
        // The length in front keeps neighbouring texts apart whatever they contain: "a b" is
        // written as "3:a b ", while "a" and "b" become "1:a 1:b ". Embedded NULs and spaces
        // therefore stay unambiguous.
        const auto text = [this](const std::string &value) {
            calls += QByteArray::number(qulonglong(value.size())) + ':';
            calls += QByteArray(value.data(), qsizetype(value.size())) + ' ';
        };
        // seen, isDir, dirty and size are written whether or not their fields were read, so values
        // left from an earlier entry or after a null take part in the comparison as well.
        calls += "entry " + QByteArray::number(r.seen) + ' ' + QByteArray::number(r.isDir) +
                 QByteArray::number(r.dirty) + ' ' + QByteArray::number(r.size) + ' ';
        // Fields that are not seen may hold anything: only the seen ones count.
        if (r.seen & ListingRecord::kId)
            text(r.id);
        if (r.seen & ListingRecord::kMimeType)
            text(r.mimeType);
        if (r.seen & ListingRecord::kModTime)
            text(r.modTime);
        if (r.seen & ListingRecord::kName)
            text(r.name);
        if (r.seen & ListingRecord::kPath)
            text(r.path);
        // The marker tells an absent name from an empty one, which is written as "dn 0: ".
        calls += r.displayName ? "dn " : "nodn ";
        if (r.displayName)
            text(*r.displayName);
        calls += r.hasHashes ? "hashes " : "nohashes ";
        // Bounded by hashCount because the vector may be longer and hold pairs of an earlier
        // entry.
        for (std::size_t i = 0; i < r.hashCount; ++i) {
            text(r.hashes[i].first);
            text(r.hashes[i].second);
        }
        calls += '\n';
    }
};

// What one reading did. The reason serves the failure message alone, so the two readers may word
// their errors differently.
struct Outcome {
    QByteArray calls;
    bool refused = false;
    QByteArray reason;
};

// Runs a reading on a fresh sink. Any std::exception counts as a refusal, whatever its type; other
// exceptions would pass through and end the test.
template <typename Read> Outcome outcomeOf(Read read) {
    Outcome outcome;
    RecordingSink sink;
    try {
        read(sink);
    } catch (const std::exception &error) {
        outcome.refused = true;
        outcome.reason = error.what();
    }
    // Copied on both paths, so the calls made before a refusal are kept and compared.
    outcome.calls = sink.calls;
    return outcome;
}

Outcome referenceReading(const QByteArray &body) {
    return outcomeOf([&body](ListingSink &sink) { reference::readListing(body, sink); });
}

Outcome wholeReading(const QByteArray &body) {
    return outcomeOf([&body](ListingSink &sink) { readListing(QByteArrayView(body), sink); });
}

// The body cut at `cuts` (ascending offsets), every piece queued before the reading starts.
Outcome streamReading(const QByteArray &body, const QList<qsizetype> &cuts) {
    // With 10 bytes and cuts at 3 and 7 the pieces are bytes 0 to 2, 3 to 6 and 7 to 9. Without
    // cuts the body goes in as one piece. finish() comes before the reading because both run on
    // this thread, and nobody could append later.
    ListingStream stream;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        stream.append(body.mid(from, cut - from));
        from = cut;
    }
    stream.append(body.mid(from));
    stream.finish();
    return outcomeOf([&stream](ListingSink &sink) { readListing(stream, sink); });
}

// A body of 4 bytes gives the cuts 1, 2 and 3, hence four pieces; bodies of one byte or none give
// no cuts.
QList<qsizetype> everyByte(const QByteArray &body) {
    QList<qsizetype> cuts;
    for (qsizetype i = 1; i < body.size(); ++i)
        cuts.append(i);
    return cuts;
}

// bounded() leaves out its upper end, so 1 to 11 offsets are drawn, each from 1 to size - 1. A
// body shorter than two bytes has no such offset and returns early. Sorting must precede unique,
// which drops only neighbouring duplicates; a repeated offset would queue an empty piece.
QList<qsizetype> randomCuts(const QByteArray &body, QRandomGenerator &random) {
    QList<qsizetype> cuts;
    if (body.size() < 2)
        return cuts;
    const int count = random.bounded(1, 12);
    for (int i = 0; i < count; ++i)
        cuts.append(random.bounded(1, int(body.size())));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// Percent-encodes control bytes and non-ASCII bytes, so that a body with invalid UTF-8 can still
// be printed and copied from a failure message.
QString shown(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toPercentEncoding(" {}[]:,\"'-+.=/"));
}

// Empty when the readings agree, else what differs.
QString disagreement(const Outcome &expected, const Outcome &actual, const char *how) {
    if (expected.refused != actual.refused)
        return QStringLiteral("%1: the reference %2 (%3), the reader %4 (%5)")
            .arg(QLatin1String(how), expected.refused ? "refuses" : "accepts",
                 QString::fromUtf8(expected.reason), actual.refused ? "refuses" : "accepts",
                 QString::fromUtf8(actual.reason));
    // Reached also when both refuse: they must have delivered the same entries before giving up.
    if (expected.calls != actual.calls)
        return QStringLiteral("%1: calls differ\nreference:\n%2\nreader:\n%3")
            .arg(QLatin1String(how), shown(expected.calls), shown(actual.calls));
    return {};
}

// Texts that try the reading of strings: escapes, UTF-8 of every length, marks, and faults.
const QList<QByteArray> &texts() {
    // These are JSON source, placed between quotes as they stand, so a doubled backslash here is
    // one backslash in the body. The order matters: Generator::text draws its sound texts from the
    // first kSoundTexts.
    static const QList<QByteArray> all = {
        "",
        "a.txt",
        "with space and/slash",
        "\\\"quoted\\\" \\\\ back \\/ solidus",
        "\\b\\f\\n\\r\\t",
        "\\u0000nul",
        "\\u0041\\u00e9\\u20AC",
        "\\ud83d\\ude00 pair",
        "\\uD800\\uDFFF",
        "\\ufdd0 marked",
        "\\ufffd replaced",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd",
        "\xed\x9f\xbf \xf4\x8f\xbf\xbf \xe0\xa0\x80 \xf0\x90\x80\x80",
        "del \x7f",
        "a rather longer name that spans more than eight bytes at a time.bin",
        // Faults (kSoundTexts before them).
        "\\ud800 lone high",
        "\\udc00 lone low",
        "\\ud800\\u0041",
        "\\ud800\\",
        "\\ud800x",
        "\\u12g4",
        "\\u12",
        "\\x",
        "\\",
        "tab\there",
        "nl\nhere",
        "\x01",
        "\xc0\x80",
        "\xc1\xbf",
        "\xed\xa0\x80",
        "\xe0\x80\x80",
        "\xf0\x80\x80\x80",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xff",
        "\x80",
        "\xc3",
        "\xe2\x82",
        "\xc3(",
    };
    return all;
}

// The number of leading entries in texts() that are valid JSON. A sound text added there belongs
// before the faults, with this count raised to match.
constexpr int kSoundTexts = 15;
// The number of leading entries in numbers() that are plain integers within qint64, from 0 to
// 123456789012; Generator::number draws mostly from these.
constexpr int kSmallNumbers = 6;

// The list covers both sides of the signed and unsigned 64-bit limits, of the range of a double,
// and of the JSON grammar, where forms such as 01, 1. and +1 are invalid.
const QList<QByteArray> &numbers() {
    static const QList<QByteArray> all = {
        "0",
        "-0",
        "1",
        "-1",
        "42",
        "123456789012",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999999999",
        "1.0",
        "1.5",
        "-0.0",
        "1e2",
        "1E+2",
        "1e-2",
        "0e0",
        "1e400",
        "-1e400",
        "1e-400",
        "1" + QByteArray(400, '0'),
        "01",
        "-01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "--1",
        "0x10",
        "1.2.3",
        "2e308",
        "1.7976931348623157e308",
        "NaN",
        "Infinity",
    };
    return all;
}

// Also JSON source. The escaped form of Name decodes to the real key and must be recognised, while
// "name", the key ending in a NUL and the empty key must be treated as unknown.
const QList<QByteArray> &keys() {
    static const QList<QByteArray> all = {
        "ID",         "IsDir",       "MimeType", "ModTime",     "Name",  "Path", "Size",
        "Hashes",     "Remote",      "Dirty",    "DisplayName", "Other", "name", "list",
        "Nam\\u0065", "Name\\u0000", "",
    };
    return all;
}

class Generator {
public:
    explicit Generator(quint32 seed)
        : m_random(seed) {}

    // Shared with check(), so the bodies and their cuts come from one sequence and a seed fixes
    // both.
    QRandomGenerator &random() { return m_random; }

    template <typename T> const T &pick(const QList<T> &from) {
        return from.at(m_random.bounded(int(from.size())));
    }

    // Three of the six choices are empty, so about half of the gaps have no white space.
    QByteArray ws() {
        static const QList<QByteArray> spaces = {"", "", "", " ", "\n", " \t\r\n "};
        return pick(spaces);
    }

    // Mostly a sound text: most answers should be read to their end.
    QByteArray text() {
        // One text in 25 is drawn from all 39, of which 24 are faulty, so roughly 2.5 percent of
        // texts spoil the answer. An answer holds many texts, and a higher share would leave few
        // that are accepted.
        const QByteArray &chosen =
            m_random.bounded(25) == 0 ? pick(texts()) : texts().at(m_random.bounded(kSoundTexts));
        return '"' + chosen + '"';
    }

    QByteArray number() {
        return m_random.bounded(4) == 0 ? pick(numbers())
                                        : numbers().at(m_random.bounded(kSmallNumbers));
    }

    // A value of any JSON kind, nested up to `depth`.
    QByteArray anyValue(int depth) {
        // At depth 0 only cases 0 to 5 can come up, none of which recurses, so nesting ends there.
        switch (m_random.bounded(depth > 0 ? 8 : 6)) {
        case 0:
            return text();
        case 1:
            return number();
        case 2:
            return "true";
        case 3:
            return "false";
        case 4:
            return "null";
        case 5:
            // One time in ten this is a broken literal, which makes the whole body invalid.
            return m_random.bounded(10) == 0 ? QByteArray("tru") : QByteArray("{}");
        case 6: {
            QByteArray out = "[" + ws();
            const int n = m_random.bounded(4);
            for (int i = 0; i < n; ++i)
                out += (i ? "," : "") + ws() + anyValue(depth - 1) + ws();
            return out + "]";
        }
        default: {
            QByteArray out = "{" + ws();
            const int n = m_random.bounded(4);
            for (int i = 0; i < n; ++i)
                out += (i ? "," : "") + ws() + '"' + pick(keys()) + '"' + ws() + ":" + ws() +
                       anyValue(depth - 1) + ws();
            return out + "}";
        }
        }
    }

    // A value for `key` that is mostly of the right kind.
    QByteArray fieldValue(const QByteArray &key) {
        // One value in six ignores the key and may be of any kind, which exercises the refusals
        // for wrong types.
        if (m_random.bounded(6) == 0)
            return anyValue(2);
        if (key == "IsDir" || key == "Dirty")
            return m_random.bounded(2) ? "true" : "false";
        if (key == "Size")
            return number();
        if (key == "Hashes") {
            QByteArray out = "{";
            const int n = m_random.bounded(4);
            for (int i = 0; i < n; ++i)
                out += QByteArray(i ? "," : "") + ws() + text() + ws() + ":" +
                       (m_random.bounded(8) == 0 ? anyValue(1) : text());
            return out + "}";
        }
        if (key == "Other")
            return anyValue(3);
        return text();
    }

    QByteArray entry() {
        QByteArray out = "{";
        const int n = m_random.bounded(9);
        for (int i = 0; i < n; ++i) {
            // Drawn with repetition, so an entry may name the same key twice and the later value
            // has to win in both readers.
            const QByteArray key = pick(keys());
            out += QByteArray(i ? "," : "") + ws() + '"' + key + '"' + ws() + ":" + ws() +
                   fieldValue(key) + ws();
        }
        return out + "}";
    }

    QByteArray list() {
        QByteArray out = "[" + ws();
        const int n = m_random.bounded(5);
        for (int i = 0; i < n; ++i)
            out += (i ? "," : "") + ws() + (m_random.bounded(30) == 0 ? anyValue(1) : entry());
        return out + ws() + "]";
    }

    // An answer: a list among other keys, sometimes none, sometimes twice.
    QByteArray answer() {
        QByteArray out = (m_random.bounded(40) == 0 ? "\xef\xbb\xbf" : "") + ws() + "{" + ws();
        const int n = m_random.bounded(1, 4);
        for (int i = 0; i < n; ++i) {
            // Three of four root keys are "list", and there are one to three keys, so an answer
            // may have several lists or none. The other keys come from text() and can themselves
            // be faulty.
            const bool isList = m_random.bounded(4) != 0;
            out += QByteArray(i ? "," : "") + ws() + (isList ? "\"list\"" : text()) + ws() + ":" +
                   ws() + (isList && m_random.bounded(10) != 0 ? list() : anyValue(2));
        }
        return out + ws() + "}" + ws();
    }

    // The same with a fault or two: bytes cut, replaced, doubled or added.
    QByteArray damaged(QByteArray body) {
        // The length is given because the last byte is a NUL, which a constructor that measures
        // the literal would drop.
        static const QByteArray significant("{}[]:,\"\\ -01e.tfnu\x01\x80\xff\0", 22);
        // One or two edits, as the upper end is left out.
        const int edits = m_random.bounded(1, 3);
        // The emptiness test matters between edits: truncating at 0 leaves nothing, and there
        // would be no position to draw for the next one.
        for (int i = 0; i < edits && !body.isEmpty(); ++i) {
            const int at = m_random.bounded(int(body.size()));
            switch (m_random.bounded(5)) {
            case 0:
                body.truncate(at);
                break;
            case 1:
                body.remove(at, 1);
                break;
            case 2:
                body[at] = significant.at(m_random.bounded(int(significant.size())));
                break;
            case 3:
                body.insert(at, body.at(at));
                break;
            default:
                body.insert(at, significant.at(m_random.bounded(int(significant.size()))));
                break;
            }
        }
        return body;
    }

private:
    QRandomGenerator m_random;
};

} // namespace

class TestListingReader : public QObject {
    Q_OBJECT

    // Whole, cut at random and cut into single bytes: all must agree with the reference.
    static QString check(const QByteArray &body, QRandomGenerator &random) {
        // The reference is read once and serves all three comparisons. The later ones run only
        // while the earlier agree, so the failure names the simplest way of reading that differs.
        const Outcome expected = referenceReading(body);
        QString found = disagreement(expected, wholeReading(body), "whole");
        if (found.isEmpty())
            found = disagreement(expected, streamReading(body, randomCuts(body, random)), "cut");
        // One piece is queued per byte, so this pass is limited to bodies under 4000 bytes.
        if (found.isEmpty() && body.size() < 4000)
            found = disagreement(expected, streamReading(body, everyByte(body)), "bytes");
        return found;
    }

private slots:
    // Qt Test runs this first and then calls readsLikeTheReference once for each row.
    void readsLikeTheReference_data() {
        QTest::addColumn<QByteArray>("body");
        const QByteArray entry =
            R"({"IsDir":false,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z",)"
            R"("Name":"n.txt","Path":"d/n.txt","Size":3,"ID":"x1","Hashes":{"md5":"ab",)"
            R"("sha1":"cd"},"Dirty":true,"DisplayName":"N","Remote":"r:"})";
        QTest::newRow("answer") << R"({"list":[)" + entry + "," + entry + "]}";
        QTest::newRow("keys in another order")
            << QByteArray(R"({"x":1, "list" : [ {"Size":-1,"Name":"a","IsDir":true} ] ,"y":[]})");
        QTest::newRow("unknown keys of any depth")
            << QByteArray(R"({"a":{"b":[[{"list":[{"Name":"no"}]}]],"c":null},"list":[)"
                          R"({"Name":"x","Other":{"k":[1,2,{"l":[true,false,null]}]}}],)"
                          R"("z":[{"list":1}]})");
        // The brackets alone make 4000 bytes, so this body goes past the limits in check() and in
        // the test below: it is read whole and cut at random, but neither byte by byte nor
        // shortened.
        QTest::newRow("deep unknown value")
            << R"({"list":[{"Other":)" + QByteArray(2000, '[') + QByteArray(2000, ']') + "}]}";
        QTest::newRow("list repeated")
            << QByteArray(R"({"list":[{"Name":"a"}],"list":[{"Name":"b"},{"Name":"c"}]})");
        QTest::newRow("list then null") << QByteArray(R"({"list":[{"Name":"a"}],"list":null})");
        QTest::newRow("list then object") << QByteArray(R"({"list":[],"list":{}})");
        QTest::newRow("list empty") << QByteArray(R"({"list":[]})");
        QTest::newRow("no list") << QByteArray(R"({"other":[]})");
        QTest::newRow("empty object") << QByteArray("{}");
        // Every value is taken back by a null after it, so the entry ends with seen at 0, no
        // display name, no hashes and dirty false.
        QTest::newRow("nulls read as absent")
            << QByteArray(R"({"list":[{"Name":"a","Name":null,"Hashes":{"md5":"x"},)"
                          R"("Hashes":null,"DisplayName":"d","DisplayName":null,"Dirty":true,)"
                          R"("Dirty":null,"Size":5,"Size":null,"ID":null}]})");
        QTest::newRow("hashes not texts") << QByteArray(R"({"list":[{"Hashes":{"md5":1}}]})");
        QTest::newRow("hashes null pair") << QByteArray(R"({"list":[{"Hashes":{"md5":null}}]})");
        QTest::newRow("hashes array") << QByteArray(R"({"list":[{"Hashes":["x"]}]})");
        QTest::newRow("entry not an object") << QByteArray(R"({"list":[1]})");
        QTest::newRow("name a number") << QByteArray(R"({"list":[{"Name":1}]})");
        QTest::newRow("isdir a text") << QByteArray(R"({"list":[{"IsDir":"true"}]})");
        QTest::newRow("remote a number") << QByteArray(R"({"list":[{"Remote":1}]})");
        QTest::newRow("top array") << QByteArray(R"([{"list":[]}])");
        QTest::newRow("top text") << QByteArray(R"("list")");
        QTest::newRow("top number") << QByteArray("1");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only spaces") << QByteArray(" \n\t\r ");
        // The three rows on the mark differ in whether it is complete and whether it stands at the
        // very start of the body.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"list\":[]}");
        QTest::newRow("broken byte order mark") << QByteArray("\xef\xbb{\"list\":[]}");
        QTest::newRow("byte order mark later") << QByteArray(" \xef\xbb\xbf{\"list\":[]}");
        QTest::newRow("trailing spaces") << QByteArray("{\"list\":[]} \n");
        QTest::newRow("trailing garbage") << QByteArray("{\"list\":[]}x");
        QTest::newRow("second document") << QByteArray("{\"list\":[]}{}");
        QTest::newRow("trailing comma") << QByteArray(R"({"list":[{"Name":"a"},]})");
        QTest::newRow("missing colon") << QByteArray(R"({"list" []})");
        QTest::newRow("key not a text") << QByteArray(R"({list:[]})");
        QTest::newRow("mismatched close") << QByteArray(R"({"list":[{"Name":"a"}}})");
        QTest::newRow("comment") << QByteArray("{\"list\":[]/* no */}");
        // Lengths are passed here and in the next row so that the NUL does not end the body: 11
        // bytes of answer, the NUL and the x make 13.
        QTest::newRow("nul after the answer") << QByteArray("{\"list\":[]}\0x", 13);
        QTest::newRow("nul inside the answer") << QByteArray("{\"list\":[\0]}", 12);
        QTest::newRow("literal cut") << QByteArray(R"({"list":[{"IsDir":tru}]})");
        QTest::newRow("literal upper") << QByteArray(R"({"list":[{"IsDir":True}]})");
        for (const QByteArray &number : numbers()) {
            // Each number is tried where its exact value matters and again inside an ignored
            // array, where just its grammar and range can. left(30) keeps the row name short for
            // the number of 401 digits.
            QTest::addRow("size %s", number.left(30).constData())
                << R"({"list":[{"Size":)" + number + "}]}";
            QTest::addRow("other %s", number.left(30).constData())
                << R"({"list":[{"Other":[)" + number + "]}]}";
        }
        int i = 0;
        for (const QByteArray &text : texts()) {
            QTest::addRow("name %d", i) << "{\"list\":[{\"Name\":\"" + text + "\"}]}";
            QTest::addRow("key %d", i) << "{\"list\":[{\"Hashes\":{\"" + text + "\":\"v\"}}]}";
            // The index moves on in this last row, so the three rows made from one text share its
            // number.
            QTest::addRow("skipped %d", i++) << "{\"x\":{\"y\":\"" + text + "\"},\"list\":[]}";
        }
    }

    void readsLikeTheReference() {
        QFETCH(QByteArray, body);
        QRandomGenerator random(7);
        // Every cut of the body short too: a truncated answer is refused alike.
        for (qsizetype length = body.size(); length >= 0; --length) {
            // Lengths run from the full body down to 0, so each row short enough to be cut also
            // tries the empty body.
            const QByteArray cut = body.left(length);
            const QString found = check(cut, random);
            if (!found.isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1\nbody: %2").arg(found, shown(cut))));
            // A longer body is checked at its full length and then left, since each shorter length
            // would mean another set of complete readings.
            if (body.size() > 4000)
                break;
        }
    }

    void readsGeneratedAnswersLikeTheReference() {
        // A fixed seed, so that a failure comes back; NIMBARA_READER_SEED tries others.
        const quint32 seed = qEnvironmentVariableIsSet("NIMBARA_READER_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("NIMBARA_READER_SEED"))
                                 : 20261216u;
        // A value of the variable that is not a number is read as 0 and thus runs with seed 0.
        Generator generator(seed);
        int accepted = 0;
        int refused = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray body = generator.answer();
            // Even rounds keep the generated answer and odd rounds damage it, which feeds both of
            // the counts checked at the end.
            if (round % 2)
                body = generator.damaged(body);
            const QString found = check(body, generator.random());
            if (!found.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1, round %2: %3\nbody: %4")
                                     .arg(seed)
                                     .arg(round)
                                     .arg(found, shown(body))));
            (referenceReading(body).refused ? refused : accepted) += 1;
        }
        // Both kinds must be well represented for the comparison to mean anything.
        QVERIFY2(accepted > 2000 && refused > 2000,
                 qPrintable(QStringLiteral("%1 accepted, %2 refused").arg(accepted).arg(refused)));
    }

    void abandonedStreamFails() {
        ListingStream stream;
        // The list is left open and finish() is not called, so the reader cannot reach a normal
        // end and has to be released by abandon().
        stream.append(QByteArray(R"({"list":[{"Name":"a"},)"));
        RecordingSink sink;
        // Exceptions must be caught inside the thread, as one leaving its function would terminate
        // the program. ListingAbandoned is listed first because handlers are tried in order.
        std::thread reader([&] {
            try {
                readListing(stream, sink);
            } catch (const ListingAbandoned &) {
                sink.calls += "abandoned";
            } catch (const std::exception &) {
                sink.calls += "failed";
            }
        });
        stream.abandon();
        // The join has to come before sink.calls is read, since the other thread writes to it
        // until then.
        reader.join();
        // Only the end is checked: abandon() may come before or after the reader takes the first
        // piece, so the begin and entry lines may or may not be there.
        QVERIFY(sink.calls.endsWith("abandoned"));
    }
};

QTEST_GUILESS_MAIN(TestListingReader)
#include "test_listing_reader.moc"
