#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class QIODevice;

// One record of a job export file as read: the fifteen columns, each absent or null when the
// file says nothing, the texts in UTF-8 one after another in one piece of memory. Kept this
// small so that a file of 100,000 jobs is held about once, not as a document tree beside its
// text.
class ImportRecord {
public:
    enum class Text {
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
        count
    };

    std::optional<qint64> id;
    std::optional<qint64> type;

    std::optional<std::string_view> text(Text which) const;
    QString qtext(Text which) const;
    void setText(Text which, const std::string &value);
    void clearText(Text which);
    bool isChild() const;
    // Gives back what growing the texts left unused.
    void compact() { m_texts.shrink_to_fit(); }

private:
    static constexpr quint32 kAbsent = 0xffffffffu;
    struct Span {
        quint32 offset = 0;
        quint32 length = kAbsent;
    };
    std::string m_texts;
    std::array<Span, size_t(Text::count)> m_spans{};
};

// Reads a job export file in one pass, from a device in pieces or from text, and checks each
// record as it is completed: the types of its values, a job type of 7, 8 or 9, an options
// record the job editor can read, and a title for a parent. Stops at the first fault.
class JobImportReader {
public:
    enum class Fault { none, notJson, notArray, badRecord, cancelled };

    struct Outcome {
        Fault fault = Fault::none;
        // The 1-based position of the record at fault.
        int record = 0;
        QString detail;
        // A deque: growing it never copies what was read.
        std::deque<ImportRecord> records;
    };

    // `bytesRead` grows as the device is read; `cancelled` stops the reading at its next piece.
    JobImportReader(std::atomic<qint64> *bytesRead, const std::atomic<bool> *cancelled);

    Outcome read(QIODevice &device);
    Outcome read(const std::string &text);

private:
    std::atomic<qint64> *m_bytesRead;
    const std::atomic<bool> *m_cancelled;
};
