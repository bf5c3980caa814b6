/*
 * Asks Qt on each call and keeps no answer of its own.
 */
#include "platform/gui/tray_availability_linux.h"

#include <QSystemTrayIcon>

bool TrayAvailabilityLinux::isSystemTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}
