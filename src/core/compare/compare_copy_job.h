#pragma once

#include "core/compare/transfer_item.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppContext;

// What the compare copy sends and checks, one file per server job. The file is always
// transferred, even when the destination has its size and time: the row showed it as different.
// A job that reported success is checked on the destination before its row turns equal.
class CompareCopyJob {
public:
    struct Start {
        // The server's job id; below 1 when nothing started.
        qint64 jobId = -1;
        QString error;
    };

    // Starts the copy of the item's file onto its destination (operations/copyfile, followed
    // by the job monitor like the explorer's copies, so views of the destination reload).
    static QCoro::Task<Start> start(TransferItemPtr item, AppContext *context);
    // Reads the destination back: nullopt when the file is there with the source's size (and
    // hash, when the comparison compared hashes), else the reason. Sets item->written.
    static QCoro::Task<std::optional<QString>> checkArrived(TransferItemPtr item);

    // The request body of the copy (exposed for tests).
    static nlohmann::ordered_json requestBody(const TransferItem &item, bool serverIsWindows);
};
