#pragma once

#include "core/platform/tray_availability.h"

// Asks the desktop at every call: a tray may come and go with the panel.
class TrayAvailabilityLinux : public TrayAvailability {
public:
    bool isSystemTrayAvailable() const override;
};
