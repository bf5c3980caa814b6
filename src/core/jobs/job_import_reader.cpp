/*
 * Reads a JSON array of job records as a stream of parser events, so no document tree is built.
 * Input comes from a device, through a buffer that refills itself, or from a string; the builder
 * fills one record at a time, checks it when its object closes and adds it to the outcome. A
 * handler that returns false stops the parser, so the first refused record ends the import and
 * drops the ones gathered before it. At the end finish() settles the fault, with a cancel taking
 * precedence over the others.
 */
#include "core/jobs/job_import_reader.h"

#include "core/jobs/job_options.h"

#include <QIODevice>

#include <nlohmann/json.hpp>

#include <istream>
#include <limits>
#include <streambuf>

// A record's texts share one string, and a span says where each lies. The view points into that
// string, so it must not be used after the record is changed, moved or destroyed. An empty text
// gives an empty view, an absent one nullopt.
std::optional<std::string_view> ImportRecord::text(Text which) const {
    const Span &span = m_spans[size_t(which)];
    if (span.length == kAbsent)
        return std::nullopt;
    return std::string_view(m_texts).substr(span.offset, span.length);
}

QString ImportRecord::qtext(Text which) const {
    const auto value = text(which);
    return value ? QString::fromUtf8(value->data(), qsizetype(value->size())) : QString();
}

// Appends and points the span at the new bytes: "ab" and then "cde" give the spans 0+2 and 2+3. If
// a key is repeated, the last value wins and the earlier bytes stay behind unused.
void ImportRecord::setText(Text which, const std::string &value) {
    m_spans[size_t(which)] = Span{quint32(m_texts.size()), quint32(value.size())};
    m_texts.append(value);
}

// Only the span is reset; the bytes stay, so the offsets of the other texts remain right.
void ImportRecord::clearText(Text which) {
    m_spans[size_t(which)] = Span{};
}

// The column holds a text, so only the exact string "true" counts; a JSON true is refused by the
// builder before it gets here.
bool ImportRecord::isChild() const {
    const auto child = text(Text::isChildJob);
    return child && *child == "true";
}

namespace {

using ImportJson = nlohmann::json;

// A device read in pieces of 1 MiB: the file is never held whole, and each piece counts as
// progress and gives a cancel its chance.
class DeviceBuffer : public std::streambuf {
public:
    DeviceBuffer(QIODevice &device, std::atomic<qint64> *bytesRead,
                 const std::atomic<bool> *cancelled)
        : m_device(device)
        , m_bytesRead(bytesRead)
        , m_cancelled(cancelled)
        , m_piece(1 << 20) {}

protected:
    // Called by the stream when the current piece is used up; the first read comes here too, since
    // no piece is set at the start.
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // The parser sees a cancel as the end of the input. It then usually reports a syntax
        // error, which parse_error and finish turn back into a cancel.
        if (m_cancelled && m_cancelled->load())
            return traits_type::eof();
        const qint64 got = m_device.read(m_piece.data(), qint64(m_piece.size()));
        // A read error ends the input just as the real end does, so a device that fails midway
        // looks like a truncated file.
        if (got <= 0)
            return traits_type::eof();
        if (m_bytesRead)
            m_bytesRead->fetch_add(got);
        // Only the bytes really read are exposed, since the last piece is usually shorter than the
        // buffer.
        setg(m_piece.data(), m_piece.data(), m_piece.data() + got);
        // The conversion keeps a byte 0xFF from being mistaken for the end-of-file value.
        return traits_type::to_int_type(*gptr());
    }

private:
    QIODevice &m_device;
    std::atomic<qint64> *m_bytesRead;
    const std::atomic<bool> *m_cancelled;
    std::vector<char> m_piece;
};

// Builds one record at a time from the parser's events and checks it when it closes.
class RecordBuilder : public nlohmann::json_sax<ImportJson> {
public:
    using Outcome = JobImportReader::Outcome;
    using Fault = JobImportReader::Fault;

    explicit RecordBuilder(const std::atomic<bool> *cancelled)
        : m_cancelled(cancelled) {}

    // Moves the outcome out, so it is meant to be called once, after parsing; sawEnd() still works
    // afterwards.
    Outcome take() { return std::move(m_outcome); }
    bool sawEnd() const { return m_ended; }

    bool null() override {
        if (!scalarAllowed())
            return false;
        if (atColumn())
            setNull();
        return true;
    }
    bool boolean(bool) override { return wrongType("a true or false value"); }
    bool number_integer(number_integer_t number) override {
        if (!scalarAllowed())
            return false;
        return !atColumn() || setNumber(number);
    }
    // The parser reports whole numbers without a minus sign here and negative ones through
    // number_integer. 9223372036854775807 still fits; one more is refused instead of turning
    // negative.
    bool number_unsigned(number_unsigned_t number) override {
        if (!scalarAllowed())
            return false;
        if (!atColumn())
            return true;
        if (number > number_unsigned_t(std::numeric_limits<qint64>::max()))
            return refuse(QStringLiteral("\"%1\" is too large").arg(keyName()));
        return setNumber(qint64(number));
    }
    // The way a number is written decides: 7.0 arrives here and is refused for a column, although
    // its value is whole.
    bool number_float(number_float_t, const string_t &) override {
        return wrongType("not a whole number");
    }
    bool string(string_t &text) override {
        if (!scalarAllowed())
            return false;
        return !atColumn() || setText(text);
    }
    bool binary(binary_t &) override { return wrongType("binary data"); }

    // The depth tells what opens: at 0 the file is no array, at 1 a record starts, at 2 a value
    // nested in a record, and deeper down only the skip count grows.
    bool start_object(std::size_t) override {
        if (m_depth == 0)
            return refuseWhole(Fault::notArray);
        if (m_depth == 1) {
            m_record = ImportRecord();
            // Counted when the record opens, so positions start at 1 and a fault found inside the
            // record already names it.
            ++m_position;
        } else if (m_depth == 2 && !m_skip) {
            // A nested value is fine under a key of its own, not under one of the columns.
            if (m_field != Field::unknown)
                return refuse(QStringLiteral("\"%1\" is an object").arg(keyName()));
            m_skip = 1;
            ++m_depth;
            return true;
        } else if (m_skip) {
            ++m_skip;
        }
        ++m_depth;
        return true;
    }
    // For {"id":1,"x":{"y":2}} the inner object raises the depth to 3 and the skip to 1; its end
    // brings them back to 2 and 0, and the outer end brings the depth to 1, which finishes the
    // record.
    bool end_object() override {
        --m_depth;
        if (m_skip) {
            --m_skip;
            return true;
        }
        if (m_depth == 1)
            return finishRecord();
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        // The position is raised first because this item never opened as a record: after two good
        // records, a list in third place is reported as record 3.
        if (m_depth == 1)
            return refuse(QStringLiteral("not an object"), ++m_position);
        if (m_depth == 2 && !m_skip) {
            if (m_field != Field::unknown)
                return refuse(QStringLiteral("\"%1\" is a list").arg(keyName()));
            m_skip = 1;
            ++m_depth;
            return true;
        }
        ++m_skip;
        ++m_depth;
        return true;
    }
    bool end_array() override {
        --m_depth;
        if (m_skip) {
            --m_skip;
            return true;
        }
        // Only the closing of the outermost array sets this; finish() takes input without it as
        // incomplete.
        if (m_depth == 0)
            m_ended = true;
        return true;
    }
    bool key(string_t &name) override {
        // Keys inside a skipped value are ignored, so the inner "id" of {"x":{"id":5}} does not
        // pass for the record's own.
        if (atColumn()) {
            m_field = fieldOf(name);
            m_key = QString::fromStdString(name);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &error) override {
        // A cancel cuts the input short and so ends up here as a syntax error; the flag tells the
        // two apart.
        if (m_outcome.fault == Fault::none)
            m_outcome.fault = cancelled() ? Fault::cancelled : Fault::notJson;
        m_outcome.detail = QString::fromUtf8(error.what());
        return false;
    }

private:
    // A new text column needs an entry here, in fieldOf and in textField. Without the last one
    // setText accepts the value but does not store it.
    enum class Field {
        unknown,
        id,
        type,
        title,
        lastUpdated,
        lastExecution,
        created,
        srcRemote,
        srcPath,
        dstRemote,
        dstPath,
        configJson,
        anotherAddTargetList,
        isChildJob,
        parentId,
        connectionName,
    };

    // Names must match exactly, including case. Anything else is unknown, and its value is passed
    // over instead of refused.
    static Field fieldOf(const std::string &name) {
        static const std::pair<const char *, Field> fields[] = {
            {"id", Field::id},
            {"type", Field::type},
            {"title", Field::title},
            {"lastUpdated", Field::lastUpdated},
            {"lastExecution", Field::lastExecution},
            {"created", Field::created},
            {"srcRemote", Field::srcRemote},
            {"srcPath", Field::srcPath},
            {"dstRemote", Field::dstRemote},
            {"dstPath", Field::dstPath},
            {"configJson", Field::configJson},
            {"anotherAddTargetList", Field::anotherAddTargetList},
            {"isChildJob", Field::isChildJob},
            {"parentId", Field::parentId},
            {"connectionName", Field::connectionName},
        };
        for (const auto &[text, field] : fields) {
            if (name == text)
                return field;
        }
        return Field::unknown;
    }

    QString keyName() const { return m_key; }

    std::optional<ImportRecord::Text> textField() const {
        using Text = ImportRecord::Text;
        switch (m_field) {
        case Field::title:
            return Text::title;
        case Field::lastUpdated:
            return Text::lastUpdated;
        case Field::lastExecution:
            return Text::lastExecution;
        case Field::created:
            return Text::created;
        case Field::srcRemote:
            return Text::srcRemote;
        case Field::srcPath:
            return Text::srcPath;
        case Field::dstRemote:
            return Text::dstRemote;
        case Field::dstPath:
            return Text::dstPath;
        case Field::configJson:
            return Text::configJson;
        case Field::anotherAddTargetList:
            return Text::anotherAddTargetList;
        case Field::isChildJob:
            return Text::isChildJob;
        case Field::parentId:
            return Text::parentId;
        case Field::connectionName:
            return Text::connectionName;
        default:
            return std::nullopt;
        }
    }

    bool cancelled() const { return m_cancelled && m_cancelled->load(); }

    // True only for a direct value of a record, not for one inside a nested object or list.
    bool atColumn() const { return m_depth == 2 && !m_skip; }

    // A value at the top, or directly in the array, is no record.
    bool scalarAllowed() {
        if (m_depth == 0)
            return refuseWhole(Fault::notArray);
        if (m_depth == 1)
            return refuse(QStringLiteral("not an object"), ++m_position);
        return true;
    }

    // Refuses a value whose type fits no column, but lets it pass under an unknown key or inside a
    // skipped value.
    bool wrongType(const char *what) {
        if (!scalarAllowed())
            return false;
        if (atColumn() && m_field != Field::unknown)
            return refuse(QStringLiteral("\"%1\" is %2").arg(keyName(), QLatin1String(what)));
        return true;
    }

    // A null also removes what an earlier key of the same name had set.
    void setNull() {
        if (m_field == Field::id)
            m_record.id.reset();
        else if (m_field == Field::type)
            m_record.type.reset();
        else if (const auto field = textField())
            m_record.clearText(*field);
    }

    bool setNumber(qint64 number) {
        if (m_field == Field::id)
            m_record.id = number;
        else if (m_field == Field::type)
            m_record.type = number;
        else if (m_field != Field::unknown)
            return refuse(QStringLiteral("\"%1\" is not a text").arg(keyName()));
        return true;
    }

    // Nothing is converted: "12" under "id" is refused, as setNumber refuses 12 under "title".
    bool setText(const std::string &text) {
        if (m_field == Field::id || m_field == Field::type)
            return refuse(QStringLiteral("\"%1\" is not a whole number").arg(keyName()));
        if (const auto field = textField())
            m_record.setText(*field, text);
        return true;
    }

    // The checks run in the order type, options, title, and the first that fails gives the
    // message.
    bool finishRecord() {
        // A missing type becomes 0 and is refused like an unknown one.
        const qint64 type = m_record.type.value_or(0);
        if (type != 7 && type != 8 && type != 9)
            return refuse(QStringLiteral("unknown job type"));
        try {
            // Parsed only to see whether it throws; the record keeps the original text.
            JobOptions::fromJsonText(m_record.qtext(ImportRecord::Text::configJson));
        } catch (const std::exception &error) {
            return refuse(QStringLiteral("options: ") + QString::fromUtf8(error.what()));
        }
        // Only a record that is not a child needs a title, and one made of spaces does not count.
        if (!m_record.isChild() && m_record.qtext(ImportRecord::Text::title).trimmed().isEmpty())
            return refuse(QStringLiteral("no title"));
        m_record.compact();
        m_outcome.records.push_back(std::move(m_record));
        m_record = ImportRecord();
        // Checked after each record as well, because text read from a string never passes through
        // DeviceBuffer and its cancel test.
        return !cancelled() || refuseWhole(Fault::cancelled);
    }

    // A position of 0 means the current record; callers that meet an item which is no object pass
    // its number. It returns false so that a handler can return it directly and stop the parser.
    bool refuse(const QString &detail, int position = 0) {
        m_outcome.fault = Fault::badRecord;
        m_outcome.record = position > 0 ? position : m_position;
        m_outcome.detail = detail;
        m_outcome.records.clear();
        return false;
    }

    // For faults of the file or the run as a whole, so no record number is set.
    bool refuseWhole(Fault fault) {
        m_outcome.fault = fault;
        m_outcome.records.clear();
        return false;
    }

    const std::atomic<bool> *m_cancelled;
    Outcome m_outcome;
    ImportRecord m_record;
    Field m_field = Field::unknown;
    QString m_key;
    // 0 is outside the array, 1 inside it, 2 inside a record. While a nested value is skipped,
    // m_skip equals this depth minus 2.
    int m_depth = 0;
    // Levels inside a value under a key of its own, skipped as a whole.
    int m_skip = 0;
    int m_position = 0;
    bool m_ended = false;
};

// A cancel wins even if the whole input was parsed, so a cancelled import hands over no records. A
// fault set by the builder is otherwise kept, since it says more than a plain notJson.
JobImportReader::Outcome finish(RecordBuilder &builder, bool parsed, bool cancelled) {
    JobImportReader::Outcome outcome = builder.take();
    if (cancelled) {
        outcome.fault = JobImportReader::Fault::cancelled;
        outcome.records.clear();
    } else if (outcome.fault == JobImportReader::Fault::none && (!parsed || !builder.sawEnd())) {
        outcome.fault = JobImportReader::Fault::notJson;
        outcome.records.clear();
    }
    outcome.records.shrink_to_fit();
    return outcome;
}

} // namespace

// Both pointers may be null, which turns off progress or cancelling. They are not owned and must
// outlive the read.
JobImportReader::JobImportReader(std::atomic<qint64> *bytesRead, const std::atomic<bool> *cancelled)
    : m_bytesRead(bytesRead)
    , m_cancelled(cancelled) {}

JobImportReader::Outcome JobImportReader::read(QIODevice &device) {
    DeviceBuffer buffer(device, m_bytesRead, m_cancelled);
    std::istream stream(&buffer);
    RecordBuilder builder(m_cancelled);
    // The parser also checks what follows the array: anything but white space after the closing
    // bracket is an error.
    const bool parsed = ImportJson::sax_parse(stream, &builder);
    return finish(builder, parsed, m_cancelled && m_cancelled->load());
}

JobImportReader::Outcome JobImportReader::read(const std::string &text) {
    RecordBuilder builder(m_cancelled);
    const bool parsed = ImportJson::sax_parse(text, &builder);
    // The text is already in memory, so its size is added in one step after parsing, whatever the
    // result.
    if (m_bytesRead)
        m_bytesRead->fetch_add(qint64(text.size()));
    return finish(builder, parsed, m_cancelled && m_cancelled->load());
}
