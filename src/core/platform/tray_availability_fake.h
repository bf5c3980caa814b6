/*
 * Answers the tray question from a stored flag that callers can flip at any time through the
 * setter.
 */
#pragma once

#include "core/platform/tray_availability.h"

class FakeTrayAvailability : public TrayAvailability {
public:
    explicit FakeTrayAvailability(bool available = true)
        : m_available(available) {}
    bool isSystemTrayAvailable() const override { return m_available; }
    void setAvailable(bool available) { m_available = available; }

private:
    bool m_available;
};
