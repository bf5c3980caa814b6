/*
 * Passes the tray question to Qt, caching no answer.
 */
#include "gui/platform/tray_availability_linux.h"

#include <QSystemTrayIcon>

bool TrayAvailabilityLinux::isSystemTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}
