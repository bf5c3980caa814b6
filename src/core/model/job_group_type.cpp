/*
 * Ties each job kind to its display text in one table that is scanned in both directions. The nine
 * texts differ from each other, so each kind's text reads back as the same kind.
 */
#include "core/model/job_group_type.h"

#include <array>

namespace {

struct TypeText {
    JobGroupType type;
    const char *text;
};

// Declaration order: the first match wins when reading a stored text back.
constexpr std::array<TypeText, 9> kTexts{{
    {JobGroupType::none, "None"},
    {JobGroupType::copy, "Copy"},
    {JobGroupType::move, "Move"},
    {JobGroupType::download, "Download"},
    {JobGroupType::delete_, "Delete"},
    {JobGroupType::sync, "Sync"},
    {JobGroupType::newFolder, "New Folder"},
    {JobGroupType::rename, "Rename"},
    {JobGroupType::upload, "Upload"},
}};

} // namespace

namespace JobGroupTypes {

QString displayText(JobGroupType type) {
    for (const TypeText &entry : kTexts) {
        if (entry.type == type)
            return QString::fromLatin1(entry.text);
    }
    // Reached only by a value without a row in the table; a new kind needs its row and a larger
    // array size.
    return QStringLiteral("None");
}

JobGroupType fromDisplayText(const QString &text) {
    for (const TypeText &entry : kTexts) {
        if (text == QLatin1String(entry.text))
            return entry.type;
    }
    return JobGroupType::none;
}

// Compares texts rather than kinds, so a label changed in the table must be changed here too, or
// that type stops showing progress.
bool showProgress(const QString &displayText) {
    return displayText == QLatin1String("Copy") || displayText == QLatin1String("Move") ||
           displayText == QLatin1String("Download") || displayText == QLatin1String("Upload") ||
           displayText == QLatin1String("Sync");
}

bool skipsTransferredWhileRunning(JobGroupType type) {
    return type == JobGroupType::delete_ || type == JobGroupType::rename ||
           type == JobGroupType::newFolder;
}

} // namespace JobGroupTypes
