#pragma once

#include "gui/shell/tray_menu_model.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The main window's tray icon and its menu. The menu is kept as a model (menuModel()) and turned
// into a QMenu each time it is built; a click reaches the click handler with the item's key.
class TrayController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kIcon = ":/nimbara/icons/app_icon.svg";

    static TrayController *instance();
    explicit TrayController(QObject *parent = nullptr);
    ~TrayController() override;

    // Makes the four fixed items, sets the icon and builds the menu; again on every call.
    QCoro::Task<> setupTray();
    // Rebuilds the menu from the remote list and the saved mounts. A failure is logged and the
    // previous menu stays.
    QCoro::Task<> setTrayContextMenu();

    bool isSetUp() const { return m_icon != nullptr; }
    // The four fixed items by their names: "show-window", "exit-app", "unmountAll", "newMount".
    const QMap<QString, TrayMenuItem> &trayMenuItems() const { return m_fixedItems; }
    const QList<TrayMenuItem> &menuModel() const { return m_model; }
    QMenu *contextMenu() const { return m_menu.get(); }
    QSystemTrayIcon *trayIcon() const { return m_icon; }

    // The main page's handler of clicked keys; replaces the one before.
    void attachClickHandler(std::function<void(const QString &key)> handler);
    // As if the item of that key had been clicked.
    void activateItem(const QString &key);

    // Where the menu's remotes and mounts come from; by default the remote list and no mounts
    // (the mounts subsystem sets its own).
    void setRemoteNamesSource(std::function<QStringList()> source);
    void setMountsSource(std::function<QCoro::Task<QList<TrayMountEntry>>()> source);

    // A message balloon from the tray icon; false when there is no tray icon to show it.
    bool showMessage(const QString &title, const QString &text);

Q_SIGNALS:
    void menuChanged();
    void messageClicked();

private:
    QString nextId();
    void onActivated(int reason);

    QSystemTrayIcon *m_icon = nullptr;
    struct DeleteLater {
        void operator()(QMenu *menu) const;
    };
    // Replaced menus are deleted later: a click on one may be what asked for the rebuild.
    std::unique_ptr<QMenu, DeleteLater> m_menu;
    QMap<QString, TrayMenuItem> m_fixedItems;
    QList<TrayMenuItem> m_model;
    std::function<void(const QString &)> m_clickHandler;
    std::function<QStringList()> m_remoteNames;
    std::function<QCoro::Task<QList<TrayMountEntry>>()> m_mounts;
    int m_nextId = 1;
    // Orders concurrent rebuilds: only the newest may replace the menu.
    int m_generation = 0;
};
