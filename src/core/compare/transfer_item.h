#pragma once

#include "core/compare/compare_item.h"
#include "core/compare/compare_transfer_item.h"
#include "core/files/file_operations.h"
#include "core/model/connection_info.h"

#include <QString>

#include <memory>
#include <optional>

struct TransferItem;
// The queue and its followers change an item in place; everyone holds the same record.
using TransferItemPtr = std::shared_ptr<TransferItem>;

// One queued compare copy: one file, one server job.
struct TransferItem {
    // The server's job id; 0 until the job has started.
    qint64 jobid = 0;
    CompareTransferItem item;
    // The row the copy was queued for.
    CompareItemPtr row;
    bool isCompleted = false;
    // Cleared when the job failed, never started, or was cancelled.
    bool isSuccess = true;
    // Bytes copied so far, never above size.
    qint64 receivedByte = 0;
    qint64 size = 0;
    FileOperationType operationType = FileOperationType::copyToRight;
    // Why the copy failed.
    QString error;
    // The server the copy runs on.
    std::optional<ConnectionInfo> connection;
    // Set when the copy must not start; it then fails with this reason.
    QString refusal;
    // The hash the comparison compared, asked again of the copy that arrived.
    std::optional<QString> hashType;
    // What the finished copy left on the destination, as read back there.
    std::optional<CompactFileItem> written;

    // "TransferItem(jobid: 1, item: ..., ...)" for logs.
    QString toString() const;
};
