#pragma once

#include <QString>

#include <optional>

// The kind of a server job the program follows. The display text is what the transfers list
// shows and what the database stores, so it is also how a stored kind is read back.
enum class JobGroupType { none, copy, move, download, delete_, sync, newFolder, rename, upload };

namespace JobGroupTypes {

// "None", "Copy", "Move", "Download", "Delete", "Sync", "New Folder", "Rename", "Upload".
QString displayText(JobGroupType type);
// The first kind whose display text equals the text exactly; `none` for any other text.
JobGroupType fromDisplayText(const QString &text);
// Whether the transfers list shows speed, time left and percentage for a job type text.
bool showProgress(const QString &displayText);
// Kinds whose jobs move no file data, so their transferred files are not followed while they run.
bool skipsTransferredWhileRunning(JobGroupType type);

} // namespace JobGroupTypes
