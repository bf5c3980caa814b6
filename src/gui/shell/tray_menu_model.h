#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QObject;
struct Mount;

enum class TrayMenuItemType { normal, checkbox, separator, submenu };

// "normal", "checkbox", "separator", "submenu".
QString trayMenuItemTypeName(TrayMenuItemType type);

// One entry of the tray menu, addressed by its key when clicked.
struct TrayMenuItem {
    // Made by the tray from a running counter; unique within the process.
    QString id;
    QString key;
    TrayMenuItemType type = TrayMenuItemType::normal;
    QString label;
    // A resource or file path; empty for none.
    QString icon;
    bool checked = false;
    bool disabled = false;
    QList<TrayMenuItem> submenu;

    bool operator==(const TrayMenuItem &other) const = default;
};

// The menu's keys and the prefixes the main page's click handler splits on.
namespace TrayKeys {
inline constexpr const char *showWindow = "show-window";
inline constexpr const char *exitApp = "exit-app";
inline constexpr const char *unmountAll = "mount-remote-unmount-all";
inline constexpr const char *newMount = "mount-remote-new-mount";
inline constexpr const char *openRemotePrefix = "open-remote";
inline constexpr const char *mountRemotePrefix = "mount-remote";
} // namespace TrayKeys

// What the menu needs of a saved mount.
struct TrayMountEntry {
    qint64 id = 0;
    QString remoteName;
    QString remotePath;
    QString mountPoint;
    QString status;

    static TrayMountEntry fromMount(const Mount &mount);
};

// The tray menu as data, built top to bottom as the tray shows it; tests read it, toQMenu()
// turns it into widgets.
class TrayMenuModel {
public:
    // The four fixed items under their names "show-window", "exit-app", "unmountAll",
    // "newMount", labelled from the message table.
    static QMap<QString, TrayMenuItem> makeFixedItems(const std::function<QString()> &nextId);

    // Show Window, separator, "Open" (one item per remote), "Mount" (one check item per mount
    // with a remote name and a mount point, then a separator and Unmount all when there is one,
    // New mount always last), separator, Exit.
    static QList<TrayMenuItem> build(const QMap<QString, TrayMenuItem> &fixedItems,
                                     const QStringList &remoteNames,
                                     const QList<TrayMountEntry> &mounts,
                                     const std::function<QString()> &nextId);

    // The first item of that key at any depth; null when there is none.
    static const TrayMenuItem *find(const QList<TrayMenuItem> &items, const QString &key);

    // Widgets for the model; a click calls onClicked with the item's key. Owned by parent.
    static QMenu *toQMenu(const QList<TrayMenuItem> &items,
                          const std::function<void(const QString &key)> &onClicked,
                          QMenu *menu = nullptr);
};
