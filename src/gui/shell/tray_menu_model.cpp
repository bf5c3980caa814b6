/*
 * Turns remotes and mounts into a tray menu in two stages: first a plain list of items, then a
 * QMenu made from it. The fixed items are created separately and passed to build(), which places
 * them around the two submenus. Keys tie the stages together: each clickable item carries one, and
 * the QMenu's actions hand it to the click callback. Ids come from the caller's generator, and
 * labels are fixed in the language current when the items are made, so a language switch needs new
 * fixed items and a new build.
 */
#include "gui/shell/tray_menu_model.h"

#include "core/db/mount.h"
#include "core/l10n/app_localizations.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

const QString kMountIcon = QStringLiteral(":/nimbara/icons/drive.svg");

// It has an id but no key, so find() cannot return it.
TrayMenuItem separator(const std::function<QString()> &nextId) {
    TrayMenuItem item;
    item.id = nextId();
    item.type = TrayMenuItemType::separator;
    item.disabled = true;
    return item;
}

TrayMenuItem normalItem(const std::function<QString()> &nextId, const QString &key,
                        const QString &label) {
    TrayMenuItem item;
    item.id = nextId();
    item.key = key;
    item.label = label;
    return item;
}

// A menu draws a checkable entry's icon in place of its check mark, so a ticked and an unticked
// mount would look alike: a ticked one's icon carries a green check of its own.
QIcon checkIcon(const QString &iconPath, bool checked) {
    const QIcon base(iconPath);
    if (!checked)
        return base;
    QIcon marked;
    // Each size gets its own badge instead of one picture being scaled. A size for which the icon
    // yields no picture is left out.
    for (const int side : {16, 24, 32, 48}) {
        QPixmap picture = base.pixmap(side, side);
        if (picture.isNull())
            continue;
        picture.setDevicePixelRatio(1);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // The badge fills the lower right corner: at 16 pixels it is 16 * 0.62 = 9.92 wide and
        // starts at 6.08.
        const qreal badge = side * 0.62;
        const QRectF circle(side - badge, side - badge, badge, badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2E7D32));
        painter.drawEllipse(circle);
        // The minimum width keeps small ticks visible: 9.92 / 7 is about 1.42, so 1.5 is used at
        // 16 pixels, while at 24 pixels 14.88 / 7 gives about 2.13.
        QPen tick(Qt::white, qMax(1.5, badge / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF tickPoints[] = {circle.topLeft() + QPointF(badge * 0.25, badge * 0.52),
                                      circle.topLeft() + QPointF(badge * 0.43, badge * 0.70),
                                      circle.topLeft() + QPointF(badge * 0.76, badge * 0.32)};
        painter.drawPolyline(tickPoints, 3);
        // Painting has to end before the picture is handed to the icon.
        painter.end();
        marked.addPixmap(picture);
    }
    // If no size could be drawn, the unmarked icon is better than an empty one.
    return marked.isNull() ? base : marked;
}

} // namespace

QString trayMenuItemTypeName(TrayMenuItemType type) {
    switch (type) {
    case TrayMenuItemType::normal:
        return QStringLiteral("normal");
    case TrayMenuItemType::checkbox:
        return QStringLiteral("checkbox");
    case TrayMenuItemType::separator:
        return QStringLiteral("separator");
    case TrayMenuItemType::submenu:
        return QStringLiteral("submenu");
    }
    // Reached only by a value outside the enumeration. Without a default label in the switch,
    // compilers can warn when a new type is not handled.
    return QString();
}

// Unset fields become 0 or an empty string. An entry left without a remote name or a mount point
// is later skipped by build().
TrayMountEntry TrayMountEntry::fromMount(const Mount &mount) {
    TrayMountEntry entry;
    entry.id = mount.id.valueOr(0);
    entry.remoteName = mount.remoteName.valueOr(QString());
    entry.remotePath = mount.remotePath.valueOr(QString());
    entry.mountPoint = mount.mountPoint.valueOr(QString());
    entry.status = mount.status.valueOr(QString());
    return entry;
}

// The names on the left are for lookup in build(); the TrayKeys constants inside the items are
// what a click reports. The two sets are separate, so renaming a map entry means changing the
// lookups as well.
QMap<QString, TrayMenuItem> TrayMenuModel::makeFixedItems(const std::function<QString()> &nextId) {
    const AppLocalizations l10n = AppLocalizations::of();
    return {
        {QStringLiteral("show-window"),
         normalItem(nextId, QString::fromLatin1(TrayKeys::showWindow), l10n.showWindow())},
        {QStringLiteral("exit-app"),
         normalItem(nextId, QString::fromLatin1(TrayKeys::exitApp), l10n.exit())},
        {QStringLiteral("unmountAll"),
         normalItem(nextId, QString::fromLatin1(TrayKeys::unmountAll), l10n.unmountAll())},
        {QStringLiteral("newMount"),
         normalItem(nextId, QString::fromLatin1(TrayKeys::newMount), l10n.newMount())},
    };
}

// Fixed items keep the ids they were made with, while everything else gets a new id on each build.
// A fixed item missing from the map yields a default-constructed item rather than an error.
QList<TrayMenuItem> TrayMenuModel::build(const QMap<QString, TrayMenuItem> &fixedItems,
                                         const QStringList &remoteNames,
                                         const QList<TrayMountEntry> &mounts,
                                         const std::function<QString()> &nextId) {
    QList<TrayMenuItem> menu;
    menu.append(fixedItems.value(QStringLiteral("show-window")));
    menu.append(separator(nextId));

    const AppLocalizations l10n = AppLocalizations::of();
    TrayMenuItem open;
    open.id = nextId();
    open.type = TrayMenuItemType::submenu;
    open.label = l10n.open();
    for (const QString &name : remoteNames)
        open.submenu.append(
            normalItem(nextId, QString::fromLatin1(TrayKeys::openRemotePrefix) + '-' + name, name));
    menu.append(open);

    TrayMenuItem mount;
    mount.id = nextId();
    mount.type = TrayMenuItemType::submenu;
    mount.label = l10n.mount();
    for (const TrayMountEntry &entry : mounts) {
        if (entry.remoteName.isEmpty() || entry.mountPoint.isEmpty())
            continue;
        TrayMenuItem item;
        item.id = nextId();
        // The key holds the mount's id rather than its label, so two mounts of the same remote
        // stay distinct as long as their ids differ.
        item.key =
            QString::fromLatin1(TrayKeys::mountRemotePrefix) + '-' + QString::number(entry.id);
        item.type = TrayMenuItemType::checkbox;
        // Remote "docs" with path "a/b" on "/mnt/x" reads "docs:a/b (/mnt/x)".
        item.label = entry.remoteName + ':' + entry.remotePath + QStringLiteral(" (") +
                     entry.mountPoint + ')';
        item.icon = kMountIcon;
        // Only this exact status text ticks the entry; an empty or different one leaves it
        // unticked.
        item.checked = entry.status == QLatin1String("mounted");
        mount.submenu.append(item);
    }
    // Tests the entries actually listed, not the input: if all mounts were skipped, the submenu
    // offers just the new mount item.
    if (!mount.submenu.isEmpty()) {
        mount.submenu.append(separator(nextId));
        mount.submenu.append(fixedItems.value(QStringLiteral("unmountAll")));
    }
    mount.submenu.append(fixedItems.value(QStringLiteral("newMount")));
    menu.append(mount);

    menu.append(separator(nextId));
    menu.append(fixedItems.value(QStringLiteral("exit-app")));
    return menu;
}

// Searches depth first and returns the first match. The pointer refers into the given list, so it
// holds only while that list exists unchanged. An empty key matches nothing, which keeps
// separators and submenu headings out of the results.
const TrayMenuItem *TrayMenuModel::find(const QList<TrayMenuItem> &items, const QString &key) {
    for (const TrayMenuItem &item : items) {
        if (!item.key.isEmpty() && item.key == key)
            return &item;
        if (const TrayMenuItem *inner = find(item.submenu, key))
            return inner;
    }
    return nullptr;
}

// Called without a menu, it creates one with no parent, which the caller must own and delete. The
// recursive call passes the submenu to be filled; submenus belong to the menu that added them.
QMenu *TrayMenuModel::toQMenu(const QList<TrayMenuItem> &items,
                              const std::function<void(const QString &)> &onClicked, QMenu *menu) {
    if (!menu)
        menu = new QMenu();
    for (const TrayMenuItem &item : items) {
        switch (item.type) {
        case TrayMenuItemType::separator:
            menu->addSeparator();
            break;
        case TrayMenuItemType::submenu: {
            QMenu *sub = menu->addMenu(item.label);
            if (!item.icon.isEmpty())
                sub->setIcon(QIcon(item.icon));
            sub->setEnabled(!item.disabled);
            toQMenu(item.submenu, onClicked, sub);
            break;
        }
        case TrayMenuItemType::normal:
        case TrayMenuItemType::checkbox: {
            QAction *action = menu->addAction(item.label);
            action->setObjectName(item.key);
            action->setData(item.key);
            if (!item.icon.isEmpty())
                action->setIcon(item.type == TrayMenuItemType::checkbox
                                    ? checkIcon(item.icon, item.checked)
                                    : QIcon(item.icon));
            if (item.type == TrayMenuItemType::checkbox) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            action->setEnabled(!item.disabled);
            // The callback and key are copied into the lambda because a click comes long after the
            // items and the reference parameter may be gone. Using the menu as context ends the
            // connection when the menu is destroyed.
            const QString key = item.key;
            QObject::connect(action, &QAction::triggered, menu, [onClicked, key] {
                if (onClicked)
                    onClicked(key);
            });
            break;
        }
        }
    }
    return menu;
}
