#pragma once

#include <QString>

// The outcome of a call: success; failed (the server answered with a status other than 200);
// exception (no usable answer: unreachable, time limit, unreadable answer).
enum class OperationStatus { success, failed, exception };

// "success", "failed", "exception".
QString operationStatusName(OperationStatus status);
// "OperationStatus." + the name, e.g. "OperationStatus.failed" (the network-error message uses it).
QString operationStatusText(OperationStatus status);
