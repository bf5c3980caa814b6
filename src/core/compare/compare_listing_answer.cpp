#include "core/compare/compare_listing_answer.h"

#include "core/base/json_fields.h"
#include "core/files/listing_answer.h"
#include "core/files/listing_reader.h"

#include <QStringDecoder>
#include <QVarLengthArray>

namespace {

// A text over part of `owner`'s block, holding its own reference to the block: a name that ends
// its path costs no allocation of its own.
QString viewOf(const QString &owner, qsizetype offset, qsizetype length) {
    QString::DataPointer view = owner.data_ptr();
    view.ptr += offset;
    view.size = length;
    return QString(std::move(view));
}

QString decoded(QStringDecoder &decoder, const std::string &utf8) {
    return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

// The paths and times of many entries decoded one after another into one shared block: a listing of
// 100,000 entries costs a few dozen allocations instead of one per entry, which the window's
// thread and the other reader no longer wait for in the allocator. Each path holds a reference
// to its block, so a block lives while any path in it does, and a change to one copies it first
// like any shared text.
class TextBlocks {
public:
    QString add(QStringDecoder &decoder, const std::string &utf8) {
        // One unit per byte of UTF-8 at most, and a NUL after each text keeps utf16() valid.
        const qsizetype room = qsizetype(utf8.size()) + 1;
        if (room > kBlockUnits / 8)
            return decoded(decoder, utf8);
        if (m_block.isNull() || m_used + room > kBlockUnits) {
            m_block = QString(kBlockUnits, Qt::Uninitialized);
            m_used = 0;
        }
        // Written through the block's own pointer: the texts already handed out share the block,
        // and QString::data() would copy it.
        QChar *out = reinterpret_cast<QChar *>(m_block.data_ptr().data()) + m_used;
        const qsizetype length =
            decoder.appendToBuffer(out, QByteArrayView(utf8.data(), qsizetype(utf8.size()))) - out;
        out[length] = QChar(u'\0');
        const QString text = viewOf(m_block, m_used, length);
        m_used += length + 1;
        return text;
    }

private:
    static constexpr qsizetype kBlockUnits = 16 * 1024;
    QString m_block;
    qsizetype m_used = 0;
};

// Makes compact entries of the records read.
class CompactEntrySink : public ListingSink {
public:
    // Entries go to `tree` when given, else into a list. Names that are not UTF-8 were marked
    // in the whole body (`marked`) or are marked by `stream` as it goes.
    CompactEntrySink(bool marked, const ListingStream *stream = nullptr,
                     CompareSideTree *tree = nullptr, QString root = QString())
        : m_tree(tree)
        , m_root(std::move(root))
        , m_marked(marked)
        , m_stream(stream) {}

    QList<CompactFileItem> take() { return std::move(m_entries); }

    void listBegins(std::size_t announced) override {
        if (m_tree) {
            *m_tree = CompareSideTree(m_root);
            return;
        }
        m_entries = QList<CompactFileItem>();
        if (announced > 0)
            m_entries.reserve(qsizetype(announced));
    }

    void entry(ListingRecord &record) override {
        constexpr unsigned needed =
            ListingRecord::kPath | ListingRecord::kName | ListingRecord::kIsDir;
        if ((record.seen & needed) != needed)
            throw RecordDecodeError("A listing entry lacks its path, name or kind");
        CompactFileItem entry;
        if (m_marked || (m_stream && m_stream->sawNotUtf8())) {
            const bool name = unmarkNotUtf8Escapes(record.name);
            const bool path = unmarkNotUtf8Escapes(record.path);
            unmarkNotUtf8Escapes(record.id);
            entry.nameNotUtf8 = name || path;
        }
        entry.IsDir = record.isDir;
        if (record.seen & ListingRecord::kSize)
            entry.Size = record.size;
        const QString path = m_texts.add(m_decoder, record.path);
        entry.Path = path;
        // The name is nearly always the path's tail; it then costs nothing of its own.
        QVarLengthArray<QChar, 256> name16(qsizetype(record.name.size()));
        name16.resize(
            m_decoder.appendToBuffer(
                name16.data(), QByteArrayView(record.name.data(), qsizetype(record.name.size()))) -
            name16.data());
        const QStringView name(name16.constData(), name16.size());
        entry.Name = !name.isEmpty() && QStringView(path).endsWith(name)
                         ? viewOf(path, path.size() - name.size(), name.size())
                         : name.toString();
        if (record.seen & ListingRecord::kModTime) {
            // Files written together share their time, and then its text; other times go into
            // the blocks the paths fill, not into an allocation each.
            if (record.modTime != m_lastModTime || m_lastModTimeText.isNull()) {
                m_lastModTime = record.modTime;
                m_lastModTimeText = m_texts.add(m_decoder, record.modTime);
            }
            entry.ModTime = m_lastModTimeText;
        }
        entry.ID = (record.seen & ListingRecord::kId) && record.id != record.path
                       ? decoded(m_decoder, record.id)
                       : path;
        // The first hash of the entry is the one compared.
        if (record.hasHashes && record.hashCount > 0)
            entry.Hash = decoded(m_decoder, record.hashes.front().second);
        if (m_tree)
            m_tree->add(std::move(entry));
        else
            m_entries.append(std::move(entry));
    }

private:
    CompareSideTree *m_tree;
    QString m_root;
    bool m_marked;
    const ListingStream *m_stream;
    QList<CompactFileItem> m_entries;
    std::string m_lastModTime;
    QString m_lastModTimeText;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    TextBlocks m_texts;
};

} // namespace

QList<CompactFileItem> parseCompareListing(QByteArray body) {
    CompactEntrySink sink(markNotUtf8Escapes(body));
    readListing(body, sink);
    return sink.take();
}

CompareSideTree readCompareSide(ListingStream &stream, const QString &root) {
    CompareSideTree tree(root);
    CompactEntrySink sink(false, &stream, &tree, root);
    readListing(stream, sink);
    tree.finish();
    return tree;
}
