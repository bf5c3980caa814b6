/*
 * Saves and restores a window's position and size, with a separate entry for each arrangement of
 * displays. The settings key is built from the displays' available areas, and the value is four
 * numbers joined by "-". Restoring reads and parses that value, derives the options from it or
 * from defaults, then sizes, moves and shows or hides the window. Only the main window saves,
 * while secondary windows read the same entry.
 */
#include "gui/shell/window_placement.h"

#include "core/base/global.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <charconv>
#include <cmath>

namespace {

QString pointText(const QPointF &point) {
    return QStringLiteral("Offset(%1, %2)")
        .arg(WindowPlacement::formatNumber(point.x()), WindowPlacement::formatNumber(point.y()));
}

QString sizeText(const QSizeF &size) {
    return QStringLiteral("Size(%1, %2)")
        .arg(WindowPlacement::formatNumber(size.width()),
             WindowPlacement::formatNumber(size.height()));
}

} // namespace

QString WindowPositionAndSize::toString() const {
    return QStringLiteral("WindowPositionAndSize(position: ") + pointText(position) +
           QStringLiteral(", size: ") + sizeText(size) + QLatin1Char(')');
}

// Writes the shortest text that reads back as the same double, and gives whole numbers a decimal
// part: 100 becomes "100.0", 12.5 stays "12.5". Exponent forms, infinities and NaN are left as
// they are.
QString WindowPlacement::formatNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// One display at (0, 0) with 1920 x 1040 available adds "-0.0-0.0-1920.0-1040.0" to the prefix.
// The order of the list is part of the key, and a change to this format would make stored
// placements unreachable.
QString WindowPlacement::displayConfigurationId(const QList<QRect> &visibleAreas) {
    QString key = QString::fromLatin1(kKeyPrefix);
    for (const QRect &area : visibleAreas) {
        // A display without a visible area says nothing about the arrangement.
        if (area.isNull())
            continue;
        key += QLatin1Char('-') + formatNumber(area.left()) + QLatin1Char('-') +
               formatNumber(area.top()) + QLatin1Char('-') + formatNumber(area.width()) +
               QLatin1Char('-') + formatNumber(area.height());
    }
    return key;
}

QString WindowPlacement::displayConfigurationId() {
    QList<QRect> areas;
    // The available area leaves out panels and docks, so moving or resizing a panel also leads to
    // another key.
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return displayConfigurationId(areas);
}

// Must stay in step with parsePlacement(). Position (100, -8) and size 1280 x 720 give
// "100.0--8.0-1280.0-720.0", where the second of the two dashes is a sign.
QString WindowPlacement::formatPlacement(const QPointF &position, const QSizeF &size) {
    return QStringList{formatNumber(position.x()), formatNumber(position.y()),
                       formatNumber(size.width()), formatNumber(size.height())}
        .join(QLatin1Char('-'));
}

std::optional<WindowPositionAndSize> WindowPlacement::parsePlacement(const QString &text) {
    // A "-" at the start or right after a joining "-" is a sign: windows left of or above the
    // primary display have negative coordinates.
    static const QRegularExpression pattern(QStringLiteral(
        "^(-?\\d+(?:\\.\\d+)?)-(-?\\d+(?:\\.\\d+)?)-(-?\\d+(?:\\.\\d+)?)-(-?\\d+(?:\\.\\d+)?)$"));
    // "-8.0--20.5-800.0-600.0" yields -8, -20.5, 800 and 600. The pattern is anchored at both
    // ends, so a missing number, extra text or an exponent form gives no placement.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = match.captured(i + 1).toDouble(&ok);
        // A very long run of digits matches the pattern but doesn't fit a double.
        if (!ok || !std::isfinite(values[i]))
            return std::nullopt;
    }
    return WindowPositionAndSize{QPointF(values[0], values[1]), QSizeF(values[2], values[3])};
}

// A saved position isn't part of the options; the caller applies it. Without a placement only the
// main window is centered, and a secondary one is left where the window system puts it.
WindowPlacementOptions
WindowPlacement::optionsFor(const std::optional<WindowPositionAndSize> &placement,
                            bool mainWindow) {
    WindowPlacementOptions options;
    options.title = QStringLiteral("Nimbara");
    options.skipTaskbar = !mainWindow;
    if (placement) {
        options.size = placement->size.toSize();
        options.minimumSize = kSavedMinimumSize;
    } else {
        options.size = kDefaultSize;
        options.centered = mainWindow;
        options.minimumSize = kDefaultMinimumSize;
    }
    return options;
}

bool WindowPlacement::restoreWindowPositionAndSizeFromPrefs(QWidget *window, SettingsStore *store,
                                                            std::optional<bool> startMinimized) {
    if (!window)
        return false;
    if (!store)
        store = SettingsStore::instance();
    // The main window writes the key; a secondary window must see its latest value.
    store->sync();
    // An arrangement of displays not seen before has no entry, so it falls back to the defaults
    // just as unreadable text does.
    const std::optional<QString> saved = store->getString(displayConfigurationId());
    // The caller's choice wins over the setting, even when it is false.
    const bool minimized = startMinimized.value_or(
        store->getBool(QString::fromLatin1(SettingsKeys::startMinimized), false));
    const std::optional<WindowPositionAndSize> placement =
        saved ? parsePlacement(*saved) : std::nullopt;
    const WindowPlacementOptions options = optionsFor(placement, Global::isMainWindow());

    // The hidden title bar, the transparent background and leaving secondary windows out of the
    // task bar belong to the window that draws its own title bar; they are not applied here.
    window->setMinimumSize(options.minimumSize);
    // The minimum size is set first and bounds this call, so a smaller saved size is raised to it.
    window->resize(options.size);
    // A title the window already has is kept.
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(options.title);
    if (placement) {
        window->move(qRound(placement->position.x()), qRound(placement->position.y()));
    } else if (options.centered) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // Uses the size the window really got, not the one asked for. A 1000 x 600 window on
            // an available area of 1920 x 1040 at (0, 0) lands at (460, 220).
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }

    // Size and position are settled before the window is shown, so it doesn't appear elsewhere and
    // jump. Starting minimised means hidden here, not minimised to the task bar.
    if (minimized) {
        window->hide();
    } else {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return placement.has_value();
}

bool WindowPlacement::saveWindowPositionAndSizeToPrefs(QWidget *window, SettingsStore *store) {
    // Secondary windows open at the main window's placement and never change it.
    if (!window || !Global::isMainWindow())
        return false;
    if (!store)
        store = SettingsStore::instance();
    // pos() includes the window frame and size() doesn't, which matches what move() and resize()
    // take when the values are restored.
    const QPoint position = window->pos();
    // Width and height are raised to the lower bound separately, so a window collapsed in one
    // direction keeps its other measure.
    const QSize size = window->size().expandedTo(kSmallestStoredSize);
    return store->setString(displayConfigurationId(), formatPlacement(position, size));
}
