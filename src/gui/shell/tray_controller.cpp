#include "gui/shell/tray_controller.h"

#include "core/base/app_log.h"
#include "core/l10n/interface_language.h"
#include "core/remotes/fetch_remote_list.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <exception>

TrayController *TrayController::instance() {
    static TrayController *controller = new TrayController();
    return controller;
}

TrayController::TrayController(QObject *parent)
    : QObject(parent) {
    m_remoteNames = [] {
        QStringList names;
        for (const RemoteItem &item : FetchRemoteList::instance()->remoteItemList())
            names.append(item.remoteName);
        return names;
    };
}

TrayController::~TrayController() {
    // The icon is a child of this object; the menu must outlive it.
    delete m_icon;
    m_icon = nullptr;
}

void TrayController::DeleteLater::operator()(QMenu *menu) const {
    if (menu)
        menu->deleteLater();
}

QString TrayController::nextId() {
    return QString::number(m_nextId++);
}

void TrayController::attachClickHandler(std::function<void(const QString &)> handler) {
    m_clickHandler = std::move(handler);
}

void TrayController::activateItem(const QString &key) {
    if (m_clickHandler)
        m_clickHandler(key);
}

void TrayController::setRemoteNamesSource(std::function<QStringList()> source) {
    m_remoteNames = std::move(source);
}

void TrayController::setMountsSource(std::function<QCoro::Task<QList<TrayMountEntry>>()> source) {
    m_mounts = std::move(source);
}

QCoro::Task<> TrayController::setupTray() {
    m_fixedItems = TrayMenuModel::makeFixedItems([this] { return nextId(); });
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setToolTip(QStringLiteral("Nimbara"));
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { onActivated(int(reason)); });
        connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayController::messageClicked);
        // The menu has to follow the remote list, or a tray built before the list has loaded
        // would offer no remotes until the next mount change.
        connect(FetchRemoteList::instance(), &FetchRemoteList::changed, this, [this] {
            if (FetchRemoteList::instance()->state() == RemoteListState::success)
                setTrayContextMenu();
        });
        // The menu is no widget of a window: a live language switch reaches it only here.
        connect(InterfaceLanguage::instance(), &InterfaceLanguage::changed, this, [this] {
            m_fixedItems = TrayMenuModel::makeFixedItems([this] { return nextId(); });
            setTrayContextMenu();
        });
    }
    m_icon->setIcon(QIcon(QString::fromLatin1(kIcon)));
    m_icon->show();
    auto task = setTrayContextMenu();
    co_await std::move(task);
}

QCoro::Task<> TrayController::setTrayContextMenu() {
    const int generation = ++m_generation;
    QPointer<TrayController> self(this);
    // Two try blocks with the early end between them: GCC 12 mis-compiles co_return in a try.
    QStringList remotes;
    QList<TrayMountEntry> mounts;
    bool read = false;
    try {
        if (m_fixedItems.isEmpty())
            m_fixedItems = TrayMenuModel::makeFixedItems([this] { return nextId(); });
        remotes = m_remoteNames ? m_remoteNames() : QStringList();
        if (m_mounts) {
            auto task = m_mounts();
            mounts = co_await std::move(task);
        }
        read = true;
    } catch (const std::exception &error) {
        appLogError(QStringLiteral("Error setting tray menu: ") + QString::fromUtf8(error.what()));
    }
    // A newer rebuild started while the mounts were read; its menu is the current one.
    if (!read || !self || generation != m_generation)
        co_return;
    try {
        QList<TrayMenuItem> model =
            TrayMenuModel::build(m_fixedItems, remotes, mounts, [this] { return nextId(); });
        std::unique_ptr<QMenu, DeleteLater> menu(
            TrayMenuModel::toQMenu(model, [this](const QString &key) { activateItem(key); }));
        if (m_icon)
            m_icon->setContextMenu(menu.get());
        m_menu = std::move(menu);
        m_model = std::move(model);
        Q_EMIT menuChanged();
    } catch (const std::exception &error) {
        appLogError(QStringLiteral("Error setting tray menu: ") + QString::fromUtf8(error.what()));
    }
}

void TrayController::onActivated(int reason) {
    // A left click opens the menu too; the right click is handled by the tray itself.
    if (reason == QSystemTrayIcon::Trigger && m_menu)
        m_menu->popup(QCursor::pos());
}

bool TrayController::showMessage(const QString &title, const QString &text) {
    if (!m_icon || !m_icon->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_icon->showMessage(title, text, QIcon(QString::fromLatin1(kIcon)));
    return true;
}
