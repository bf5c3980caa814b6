#pragma once

#include "core/db/db_job_group_info.h"
#include "core/db/db_transferred_item.h"

#include <QDateTime>
#include <QList>

#include <optional>

// A stored group with its files, as the run history is loaded back in one read; or, read
// without its files, what the group's row needs of them.
struct StoredTransferGroup {
    DbJobGroupInfo group;
    // Earliest `started_at` first.
    QList<DbTransferredItem> items;
    // Whether any file is stored, and how many carry an error text (stored files only).
    bool hasFiles = false;
    qint64 failedFiles = 0;
    // group.startTimeAsDateTime(), worked out on the database thread when read without files
    // (parsing local times is the costly part of making thousands of groups).
    std::optional<QDateTime> startTime;
};
