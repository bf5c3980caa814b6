#include "core/compare/compare_listing_answer.h"

#include "core/base/json_fields.h"

#include <nlohmann/json.hpp>

#include <QStringDecoder>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

using AnswerJson = nlohmann::json;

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

// Reads the answer's events into compact entries. The answer's shape is {"list": [entry, ...]};
// values of keys it does not know are passed over whatever their depth.
class CompactListingSax {
public:
    QList<CompactFileItem> take() { return std::move(m_entries); }

    bool null() {
        if (m_skip > 0)
            return true;
        if (m_level == Level::entry) {
            if (m_field == Field::hashes)
                m_hasHash = false;
            return true;
        }
        return plain();
    }

    bool boolean(bool value) {
        if (m_skip > 0)
            return true;
        if (m_level != Level::entry)
            return plain();
        if (m_field == Field::isDir) {
            m_entry.IsDir = value;
            m_seen |= kIsDir;
            return true;
        }
        return m_field == Field::other ? true : wrongKind();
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
        if (m_skip > 0)
            return true;
        if (m_level == Level::hashes) {
            // The first hash of the entry is the one compared.
            if (!m_hasHash) {
                m_hash = std::move(value);
                m_hasHash = true;
            }
            return true;
        }
        if (m_level != Level::entry)
            return plain();
        switch (m_field) {
        case Field::id:
            m_id = std::move(value);
            m_seen |= kId;
            return true;
        case Field::name:
            m_name = std::move(value);
            m_seen |= kName;
            return true;
        case Field::path:
            m_path = std::move(value);
            m_seen |= kPath;
            return true;
        case Field::modTime:
            m_modTime = std::move(value);
            m_seen |= kModTime;
            return true;
        case Field::other:
            return true;
        default:
            return wrongKind();
        }
    }

    bool binary(AnswerJson::binary_t &) { return m_skip > 0 ? true : plain(); }

    bool start_object(std::size_t) {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        switch (m_level) {
        case Level::outside:
            m_level = Level::root;
            return true;
        case Level::root:
            m_skip = 1;
            return true;
        case Level::list:
            m_level = Level::entry;
            m_entry = CompactFileItem();
            m_seen = 0;
            m_hasHash = false;
            return true;
        case Level::entry:
            if (m_field == Field::hashes) {
                m_level = Level::hashes;
                return true;
            }
            if (m_field == Field::other) {
                m_skip = 1;
                return true;
            }
            return wrongKind();
        case Level::hashes:
            throw RecordDecodeError("Invalid value for \"Hashes\": expected texts");
        case Level::done:
            break;
        }
        return true;
    }

    bool end_object() {
        if (m_skip > 0) {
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
            m_level = Level::entry;
            return true;
        default:
            return true;
        }
    }

    bool start_array(std::size_t size) {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (m_level == Level::root && m_rootKeyIsList) {
            m_entries = QList<CompactFileItem>();
            if (size != std::size_t(-1))
                m_entries.reserve(qsizetype(size));
            m_sawList = true;
            m_level = Level::list;
            return true;
        }
        if (m_level == Level::root || (m_level == Level::entry && m_field == Field::other)) {
            m_skip = 1;
            return true;
        }
        return m_level == Level::entry ? wrongKind() : plain();
    }

    bool end_array() {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        if (m_level == Level::list)
            m_level = Level::root;
        return true;
    }

    bool key(AnswerJson::string_t &key) {
        if (m_skip > 0)
            return true;
        if (m_level == Level::root)
            m_rootKeyIsList = key == "list";
        else if (m_level == Level::entry)
            m_field = fieldOf(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) {
        throw error;
    }

private:
    enum class Level { outside, root, list, entry, hashes, done };
    enum class Field { id, isDir, modTime, name, path, size, hashes, other };
    static constexpr unsigned kId = 1, kIsDir = 2, kModTime = 4, kName = 8, kPath = 16;

    static Field fieldOf(const std::string &key) {
        if (key == "Path")
            return Field::path;
        if (key == "Name")
            return Field::name;
        if (key == "Size")
            return Field::size;
        if (key == "ModTime")
            return Field::modTime;
        if (key == "IsDir")
            return Field::isDir;
        if (key == "ID")
            return Field::id;
        if (key == "Hashes")
            return Field::hashes;
        return Field::other;
    }

    [[noreturn]] bool wrongKind() {
        throw RecordDecodeError("A listing entry holds a value of the wrong kind");
    }

    // A plain value where the answer's shape wants a container.
    bool plain() {
        switch (m_level) {
        case Level::outside:
            throw std::runtime_error("the answer is not a JSON object");
        case Level::list:
            throw RecordDecodeError("Expected a JSON object for a listing entry");
        case Level::hashes:
            throw RecordDecodeError("Invalid value for \"Hashes\": expected texts");
        default:
            return true;
        }
    }

    bool integer(qint64 value, bool exact) {
        if (m_skip > 0)
            return true;
        if (m_level != Level::entry)
            return plain();
        if (m_field == Field::other)
            return true;
        if (m_field != Field::size || !exact)
            return wrongKind();
        m_entry.Size = value;
        return true;
    }

    void finishEntry() {
        if (!(m_seen & kPath) || !(m_seen & kName) || !(m_seen & kIsDir))
            throw RecordDecodeError("A listing entry lacks its path, name or kind");
        const QString path = decoded(m_decoder, m_path);
        m_entry.Path = path;
        const QString name = decoded(m_decoder, m_name);
        m_entry.Name = !name.isEmpty() && path.endsWith(name)
                           ? viewOf(path, path.size() - name.size(), name.size())
                           : name;
        if (m_seen & kModTime) {
            // Files written together share their time, and then its text.
            if (m_modTime != m_lastModTime || m_lastModTimeText.isNull()) {
                m_lastModTime = m_modTime;
                m_lastModTimeText = decoded(m_decoder, m_modTime);
            }
            m_entry.ModTime = m_lastModTimeText;
        }
        m_entry.ID = (m_seen & kId) && m_id != m_path ? decoded(m_decoder, m_id) : path;
        if (m_hasHash)
            m_entry.Hash = decoded(m_decoder, m_hash);
        m_entries.append(std::move(m_entry));
    }

    QList<CompactFileItem> m_entries;
    Level m_level = Level::outside;
    int m_skip = 0;
    bool m_rootKeyIsList = false;
    bool m_sawList = false;

    CompactFileItem m_entry;
    Field m_field = Field::other;
    unsigned m_seen = 0;
    bool m_hasHash = false;
    std::string m_id;
    std::string m_name;
    std::string m_path;
    std::string m_modTime;
    std::string m_hash;
    std::string m_lastModTime;
    QString m_lastModTimeText;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

} // namespace

QList<CompactFileItem> parseCompareListing(const QByteArray &body) {
    CompactListingSax sax;
    AnswerJson::sax_parse(body.constBegin(), body.constEnd(), &sax);
    return sax.take();
}
