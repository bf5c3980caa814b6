#pragma once

// Whether the desktop shows tray icons. Without a tray, closing the main window must not hide it,
// or it would be stranded.
class TrayAvailability {
public:
    virtual ~TrayAvailability() = default;
    virtual bool isSystemTrayAvailable() const = 0;
};
