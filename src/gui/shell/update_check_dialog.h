#pragma once

#include "core/telemetry/update_checker.h"

class QWidget;

// Tells the user what a look at the update feed found; the text of each outcome.
class UpdateCheckDialog {
public:
    static QString messageFor(const UpdateCheckResult &result);
    static void show(QWidget *context, const UpdateCheckResult &result);
};
