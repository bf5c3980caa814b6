#pragma once

#include "core/settings/settings_state.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class QWidget;
class SettingsStore;

// A placement read back from the settings store.
struct WindowPositionAndSize {
    QPointF position;
    QSizeF size;

    // "WindowPositionAndSize(position: Offset(10.0, 20.0), size: Size(1024.0, 768.0))"
    QString toString() const;
    bool operator==(const WindowPositionAndSize &other) const = default;
};

// How a window is prepared before it is first shown.
struct WindowPlacementOptions {
    QSize size;
    bool centered = false;
    QSize minimumSize;
    bool skipTaskbar = false;
    QString title;
    bool hideTitleBar = true;
    bool transparentBackground = true;
};

// Where windows open: one saved placement per arrangement of displays, so a laptop that is docked
// and undocked finds its window where it last was on each. Only the main window writes; secondary
// windows open at the main window's placement.
class WindowPlacement {
public:
    static constexpr QSize kDefaultSize{1024, 768};
    static constexpr QSize kDefaultMinimumSize{1024, 768};
    static constexpr QSize kSavedMinimumSize{800, 600};
    // A smaller window is stored at this size.
    static constexpr QSize kSmallestStoredSize{1024, 768};
    static constexpr const char *kKeyPrefix = PreferenceKeys::displayConfigPrefix;

    // Shortest decimal form with at least one digit after the point: 1920 -> "1920.0".
    static QString formatNumber(double value);

    // "display-config" then "-left-top-width-height" of every display's visible area, in order.
    static QString displayConfigurationId(const QList<QRect> &visibleAreas);
    // The arrangement of the displays attached now.
    static QString displayConfigurationId();

    // "left-top-width-height".
    static QString formatPlacement(const QPointF &position, const QSizeF &size);
    // Exactly four decimal numbers joined by "-", each with an optional leading "-" sign.
    static std::optional<WindowPositionAndSize> parsePlacement(const QString &text);

    static WindowPlacementOptions optionsFor(const std::optional<WindowPositionAndSize> &placement,
                                             bool mainWindow);

    // Prepares and places the window, then shows and focuses it, or leaves it hidden when it is
    // to start minimised (read from zeltra.startMinimized when not given). True when a saved
    // placement was used.
    static bool restoreWindowPositionAndSizeFromPrefs(QWidget *window,
                                                      SettingsStore *store = nullptr,
                                                      std::optional<bool> startMinimized = {});
    // Main window only (false elsewhere): stores the window's placement, at least 1024 x 768, under
    // the current arrangement's key.
    static bool saveWindowPositionAndSizeToPrefs(QWidget *window, SettingsStore *store = nullptr);
};
