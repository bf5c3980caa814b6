#pragma once

#include "core/base/brightness.h"

#include <QString>
#include <QtGlobal>

// Process-wide values of one window process. The main window has window id 0; a secondary window
// gets its id from its command line.
class Global {
public:
    static int windowId();
    static void setWindowId(int id);
    static bool isMainWindow() { return windowId() == 0; }

    // First 8 characters of a random UUID, fixed for this run.
    static QString sessionId();

    // Private temporary folder (mode 0700) inside the system's temporary folder, made on first
    // use. Empty when it could not be made.
    static QString tempFolder();
    static bool hasTempFolder();
    // Deletes it with its contents; failures are ignored.
    static void removeTempFolder();

    static Brightness brightness();
    static void setBrightness(Brightness brightness);

    static QString appVersion();
    static void setAppVersion(const QString &version);
};
