#pragma once

#include "core/compare/compare_item.h"

#include <QList>
#include <QString>

#include <optional>

// A delete job of one row that has ended (or never started).
struct CompletedDelete {
    CompareItemPtr row;
    bool isLeftSide = true;
    bool success = true;
    QString error;
};

// How a delete action the user stopped ended: what its files are now.
struct StoppedDeletes {
    qint64 total = 0;
    // Deletes that ended with the file gone.
    qint64 deleted = 0;
    // Files still there: never sent, refused or failed.
    qint64 left() const { return total - deleted; }
};

// What the compare delete poller publishes.
struct CompareDeleteItemState {
    // Deletions are under way: the window shows its progress dialog.
    bool isLoading = false;
    // Ended deletions the window has not applied to its rows yet.
    QList<CompletedDelete> completed;
    // The side of the latest delete action.
    bool isLeftSide = true;
    // The user asked to stop: nothing more is sent, the deletes already sent are followed.
    bool isStopping = false;
    // Set once a stopped action's deletes have all ended; the window takes it to say so.
    std::optional<StoppedDeletes> stopped;
};
