#pragma once

#include "core/db/db_job_group_info.h"
#include "core/db/db_transferred_item.h"

#include <QList>

// A stored group with its files, as the run history is loaded back in one read.
struct StoredTransferGroup {
    DbJobGroupInfo group;
    // Earliest `started_at` first.
    QList<DbTransferredItem> items;
};
