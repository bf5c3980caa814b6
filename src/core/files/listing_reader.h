#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// One entry of an operations/list answer as rclone wrote it, before a caller makes an entry of
// its own from it. Texts are the answer's UTF-8. One record is filled again for every entry, so
// its texts keep their room: a sink copies what it keeps.
struct ListingRecord {
    enum Key : unsigned {
        kId = 1,
        kIsDir = 2,
        kMimeType = 4,
        kModTime = 8,
        kName = 16,
        kPath = 32,
        kSize = 64,
    };
    // Which of the keys above the entry held; null reads as absent.
    unsigned seen = 0;
    bool isDir = false;
    bool dirty = false;
    qint64 size = 0;
    std::string id;
    std::string mimeType;
    std::string modTime;
    std::string name;
    std::string path;
    std::optional<std::string> displayName;
    // Whether the entry held "Hashes" (not null); its pairs are the first hashCount of hashes,
    // in the answer's order (the rest is room kept for the next entry).
    bool hasHashes = false;
    std::size_t hashCount = 0;
    std::vector<std::pair<std::string, std::string>> hashes;
};

// Takes the entries of one answer as they are read.
class ListingSink {
public:
    virtual ~ListingSink() = default;
    // The answer's "list" begins (`announced` entries when the reader knows, else 0); a repeated
    // "list" key begins again, since the last one counts.
    virtual void listBegins(std::size_t announced) = 0;
    virtual void entry(ListingRecord &record) = 0;
};

// The bytes of one answer on their way from the thread that receives them to the thread that
// reads them: the reader starts on the first piece instead of waiting for the last.
class ListingStream {
public:
    ListingStream();
    ~ListingStream();
    ListingStream(const ListingStream &) = delete;
    ListingStream &operator=(const ListingStream &) = delete;

    // Abandons every stream still open: a program that quits never waits for bytes that will
    // not come.
    static void abandonAll();

    // Receiving side.
    void append(QByteArray piece);
    void finish();
    // Either side: no more bytes will be read; a reader waiting for them fails.
    void abandon();
    bool isAbandoned() const { return m_abandoned.load(std::memory_order_relaxed); }
    // Bytes appended and not yet taken by the reader (the receiving side holds back while many
    // wait: ApiAnswerSink::backlog).
    qint64 queuedBytes() const { return m_queued.load(std::memory_order_relaxed); }
    // Whether a name escape of bytes that are not UTF-8 was seen (see listing_answer.cpp).
    bool sawNotUtf8() const { return m_sawNotUtf8.load(std::memory_order_acquire); }

    // Reading side: the next piece, waiting for it; false at the end. Throws once abandoned.
    bool next(const char *&begin, const char *&end);

    // When set, escapes of bytes that are not UTF-8 are marked as they arrive.
    void markNotUtf8Escapes() { m_marking = true; }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<QByteArray> m_pieces;
    QByteArray m_reading; // the piece the reader is in
    QByteArray m_tail;    // an escape cut by the end of a piece, waiting for the rest
    bool m_finished = false;
    bool m_marking = false;
    std::atomic<bool> m_abandoned = false;
    std::atomic<bool> m_sawNotUtf8 = false;
    std::atomic<qint64> m_queued = 0;
};

// What the entries of the listings being read at once may take together, as counted by
// listingEntryCost: a folder of a million entries of about 200 bytes each fits. Counted across
// every listing, so that listings side by side (panels, tabs, a comparison's two sides) add up to
// no more than one may take, and given back as each read ends.
inline constexpr qint64 kListingsReadAtOnceBytes = qint64(768) << 20;

// What one entry of a listing is counted as taking once read: its texts twice over (they are
// kept as UTF-16) and its record, list slot and links.
qint64 listingEntryCost(const ListingRecord &record);

// What the listings being read now take, as counted by listingEntryCost.
qint64 listingsReadNowBytes();

// Thrown by a read whose entries, with those of the other listings being read at once, would
// take more than kListingsReadAtOnceBytes: the listing was stopped after `entries` entries.
class ListingTooLarge : public std::runtime_error {
public:
    explicit ListingTooLarge(std::size_t entries);
    std::size_t entries() const { return m_entries; }

private:
    std::size_t m_entries;
};

// Thrown by a read whose stream was abandoned.
class ListingAbandoned : public std::exception {
public:
    const char *what() const noexcept override { return "the listing was abandoned"; }
};

// Reads an operations/list answer, {"list": [entry, ...], ...}, into `sink` one entry at a time,
// never as a document tree; values of keys it does not know are passed over whatever their
// depth. Throws std::exception with the reason for a body that is not JSON or not of the
// answer's shape (a sink may throw too). Touches nothing but its arguments.
void readListing(QByteArrayView body, ListingSink &sink);
void readListing(ListingStream &stream, ListingSink &sink);

// Rewrites the escapes rclone writes for a name's bytes that are not UTF-8 (\ufffd) into the
// noncharacter escape \ufdd0, which no real name holds, so that such names can be told apart
// from a real U+FFFD after reading. True when there were any.
bool markNotUtf8Escapes(QByteArray &body);
