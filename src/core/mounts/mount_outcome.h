#pragma once

#include <QString>

// The result of mounting or unmounting one saved mount: whether it happened and, when not,
// why, in words for the user.
struct MountOutcome {
    bool ok = false;
    QString reason;
    // False when it was refused before anything was asked of the server.
    bool requestSent = false;
};
