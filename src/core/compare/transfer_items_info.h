#pragma once

#include "core/compare/transfer_item.h"

#include <QList>

// The copies of the current compare action and their totals, as published after every change.
struct TransferItemsInfo {
    QList<TransferItemPtr> items;
    double totalSpeed = 0;
    qint64 totalCount = 0;
    qint64 totalCompleteCount = 0;
    qint64 totalSize = 0;
    qint64 totalReceivedSize = 0;
    qint64 totalErrorCount = 0;
    // The user cancelled the copies: failed items are cancelled, not in error.
    bool isCancelled = false;

    bool allFinished() const { return totalCount > 0 && totalCompleteCount >= totalCount; }
};
