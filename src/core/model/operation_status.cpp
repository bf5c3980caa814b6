/*
 * Turns a call's outcome into text, the prefixed form being built on the plain name.
 */
#include "core/model/operation_status.h"

QString operationStatusName(OperationStatus status) {
    switch (status) {
    case OperationStatus::success:
        return QStringLiteral("success");
    case OperationStatus::failed:
        return QStringLiteral("failed");
    case OperationStatus::exception:
        return QStringLiteral("exception");
    }
    // Reached only by a value outside the three enumerators.
    return QString();
}

QString operationStatusText(OperationStatus status) {
    return QStringLiteral("OperationStatus.") + operationStatusName(status);
}
