#pragma once

#include "core/compare/compare_item.h"

#include <QList>
#include <QString>

// A delete job of one row that has ended (or never started).
struct CompletedDelete {
    CompareItemPtr row;
    bool isLeftSide = true;
    bool success = true;
    QString error;
};

// What the compare delete poller publishes.
struct CompareDeleteItemState {
    // Deletions are under way: the window shows its progress dialog.
    bool isLoading = false;
    // Ended deletions the window has not applied to its rows yet.
    QList<CompletedDelete> completed;
    // The side of the latest delete action.
    bool isLeftSide = true;
};
