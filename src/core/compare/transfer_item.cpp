/*
 * Renders a queued copy as one line of text for logs, with two file-local helpers spelling out its
 * flags and operation type.
 */
#include "core/compare/transfer_item.h"

namespace {

QString operationTypeText(FileOperationType type) {
    switch (type) {
    case FileOperationType::copyToRight:
        return QStringLiteral("FileOperationType.copyToRight");
    case FileOperationType::copyToLeft:
        return QStringLiteral("FileOperationType.copyToLeft");
    case FileOperationType::deleteLeftSide:
        return QStringLiteral("FileOperationType.deleteLeftSide");
    case FileOperationType::deleteRightSide:
        return QStringLiteral("FileOperationType.deleteRightSide");
    case FileOperationType::none:
        // Leaves the switch for the final return, so a value outside the enumerators also yields
        // readable text.
        break;
    }
    return QStringLiteral("FileOperationType.none");
}

QString flagText(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString TransferItem::toString() const {
    // The source may be null, in which case the path prints empty.
    const FileItemPtr &source = item.source();
    return QStringLiteral("TransferItem(jobid: %1, item: %2, index: %3, isCompleted: %4, "
                          "receivedByte: %5, size: %6, isSuccess: %7, operationType: %8)")
        .arg(jobid)
        .arg(source ? source->Path : QString())
        .arg(quintptr(row.get()), 0, 16)
        .arg(flagText(isCompleted))
        .arg(receivedByte)
        .arg(size)
        .arg(flagText(isSuccess))
        .arg(operationTypeText(operationType));
}
