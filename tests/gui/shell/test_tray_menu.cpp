/*
 * Checks the tray menu in three layers: the item tree that TrayMenuModel builds from remote names
 * and mounts, the QMenu made from that tree, and the TrayController that keeps both current. The
 * helpers flatten a tree or a menu into text, so a whole layout is compared at once, and look up
 * actions by key so tests can trigger them as a click would. The controller tests feed it through
 * source callbacks, then cover click routing, a language switch, two overlapping rebuilds and a
 * rebuild started from inside a click.
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "gui/shell/tray_controller.h"
#include "gui/shell/tray_menu_model.h"
#include "support/isolated_environment.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

// Needed for the test table below: a QList of entries can be a data column once its element type
// is a metatype. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(TrayMountEntry)

namespace {

// Hands out "1", "2", "3" and so on as item ids. The number lives behind a shared_ptr, so copies
// of the returned function continue one sequence; an int captured by value would restart in each
// copy and give duplicate ids.
std::function<QString()> counter() {
    auto next = std::make_shared<int>(1);
    return [next] { return QString::number((*next)++); };
}

// Three of the four strings show up in the entry's label: remote "gdrive", path "/photos" and
// point "/mnt/p" become "gdrive:/photos (/mnt/p)". The status decides the check mark instead.
TrayMountEntry mount(qint64 id, const QString &remote, const QString &path, const QString &point,
                     const QString &status) {
    return TrayMountEntry{id, remote, path, point, status};
}

// "type:key:label" per item, one level; a submenu adds its items in brackets.
QString shape(const QList<TrayMenuItem> &items) {
    QStringList parts;
    for (const TrayMenuItem &item : items) {
        QString part = trayMenuItemTypeName(item.type);
        if (!item.key.isEmpty())
            part += ':' + item.key;
        // A label equal to the key is dropped, so "submenu:Open" reads the same whether "Open" is
        // the key, the label or both.
        if (!item.label.isEmpty() && item.label != item.key)
            part += ':' + item.label;
        if (item.checked)
            part += QStringLiteral(":checked");
        // The brackets are written for an empty submenu too, as in "submenu:Open[]", which keeps
        // it apart from a plain item.
        if (item.type == TrayMenuItemType::submenu)
            part += '[' + shape(item.submenu) + ']';
        parts.append(part);
    }
    return parts.join(QStringLiteral(" | "));
}

// The counterpart of shape() for real widgets: it reads texts and check states from the QMenu, so
// a mistake made while turning the model into actions shows here. A checkable entry ends in "(x)"
// or "( )", a submenu lists its entries in brackets, as in "Open[gdrive]".
QStringList actionShape(const QMenu *menu) {
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            out.append(QStringLiteral("---"));
        else if (action->menu())
            out.append(action->text() + '[' + actionShape(action->menu()).join(',') + ']');
        else
            out.append(action->text() +
                       (action->isCheckable() ? (action->isChecked() ? "(x)" : "( )") : QString()));
    }
    return out;
}

// Searches depth first by the key stored in the action's data, not by its text, so it works in
// whatever language the menu is in. Gives nullptr when no action has the key.
QAction *findAction(const QMenu *menu, const QString &key) {
    for (QAction *action : menu->actions()) {
        if (action->data().toString() == key)
            return action;
        // Returns only on a hit, so that a submenu without the key does not end the search before
        // the entries after it.
        if (action->menu())
            if (QAction *inner = findAction(action->menu(), key))
                return inner;
    }
    return nullptr;
}

} // namespace

// QTest runs the private slots as test functions in the order they are declared; a slot ending in
// _data supplies the rows for the one it is named after.
class TestTrayMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixedItems() {
        const auto items = TrayMenuModel::makeFixedItems(counter());
        // The names are expected in ascending order, which is not the order of the menu.
        QCOMPARE(items.keys(), (QStringList{"exit-app", "newMount", "show-window", "unmountAll"}));
        QCOMPARE(items["show-window"].key, QStringLiteral("show-window"));
        QCOMPARE(items["show-window"].label, QStringLiteral("Show Window"));
        QCOMPARE(items["exit-app"].key, QStringLiteral("exit-app"));
        QCOMPARE(items["exit-app"].label, QStringLiteral("Exit"));
        // For the two mount entries the lookup name and the item's own key differ. The item's key
        // is the one that reaches the click handler.
        QCOMPARE(items["unmountAll"].key, QStringLiteral("mount-remote-unmount-all"));
        QCOMPARE(items["unmountAll"].label, QStringLiteral("Unmount all"));
        QCOMPARE(items["newMount"].key, QStringLiteral("mount-remote-new-mount"));
        QCOMPARE(items["newMount"].label, QStringLiteral("New mount"));
        QSet<QString> ids;
        for (const TrayMenuItem &item : items) {
            QCOMPARE(item.type, TrayMenuItemType::normal);
            QVERIFY(!item.disabled);
            ids.insert(item.id);
        }
        // Equal ids would collapse in the set, so a size of four proves them distinct.
        QCOMPARE(ids.size(), 4);
    }

    void menuLayout_data() {
        QTest::addColumn<QStringList>("remotes");
        QTest::addColumn<QList<TrayMountEntry>>("mounts");
        QTest::addColumn<QString>("expected");

        // With no remotes the Open submenu is still there, only empty. With no mounts, "Unmount
        // all" and the separator before it are left out, and "New mount" remains.
        QTest::newRow("nothing saved")
            << QStringList{} << QList<TrayMountEntry>{}
            << "normal:show-window:Show Window | separator | submenu:Open[] | "
               "submenu:Mount[normal:mount-remote-new-mount:New mount] | separator | "
               "normal:exit-app:Exit";
        // "zeta" before "alpha" shows that the given order is kept and not sorted.
        QTest::newRow("remotes in list order")
            << QStringList{"zeta", "alpha"} << QList<TrayMountEntry>{}
            << "normal:show-window:Show Window | separator | "
               "submenu:Open[normal:open-remote-zeta:zeta | normal:open-remote-alpha:alpha] | "
               "submenu:Mount[normal:mount-remote-new-mount:New mount] | separator | "
               "normal:exit-app:Exit";
        // Entry 10 has no remote and entry 11 no mount point, so both are dropped. Entry 9 lacks
        // only its path and stays, with the label "s3: (/mnt/s3)". Of the two left, just the
        // "mounted" one is checked.
        QTest::newRow("mounts, incomplete ones left out")
            << QStringList{"gdrive"}
            << QList<TrayMountEntry>{mount(7, "gdrive", "/photos", "/mnt/p", "mounted"),
                                     mount(9, "s3", "", "/mnt/s3", "unmounted"),
                                     mount(10, "", "x", "/mnt/none", "mounted"),
                                     mount(11, "box", "docs", "", "configured")}
            << "normal:show-window:Show Window | separator | "
               "submenu:Open[normal:open-remote-gdrive:gdrive] | "
               "submenu:Mount[checkbox:mount-remote-7:gdrive:/photos (/mnt/p):checked | "
               "checkbox:mount-remote-9:s3: (/mnt/s3) | separator | "
               "normal:mount-remote-unmount-all:Unmount all | "
               "normal:mount-remote-new-mount:New mount] | separator | normal:exit-app:Exit";
    }

    void menuLayout() {
        QFETCH(QStringList, remotes);
        QFETCH(QList<TrayMountEntry>, mounts);
        QFETCH(QString, expected);
        // One counter serves both calls below. With a counter each, both sequences would start at
        // "1" and the check for unique ids would fail.
        auto next = counter();
        const auto fixed = TrayMenuModel::makeFixedItems(next);
        const QList<TrayMenuItem> menu = TrayMenuModel::build(fixed, remotes, mounts, next);
        QCOMPARE(shape(menu), expected);
        // Separators are disabled; every item has an id of its own.
        QSet<QString> ids;
        // A std::function rather than auto, because the lambda calls itself by name to descend
        // into submenus.
        std::function<void(const QList<TrayMenuItem> &)> walk = [&](const auto &items) {
            for (const TrayMenuItem &item : items) {
                QVERIFY(!item.id.isEmpty());
                QVERIFY(!ids.contains(item.id));
                ids.insert(item.id);
                if (item.type == TrayMenuItemType::separator)
                    QVERIFY(item.disabled);
                if (item.type == TrayMenuItemType::checkbox)
                    QVERIFY(!item.icon.isEmpty());
                walk(item.submenu);
            }
        };
        walk(menu);
    }

    void widgetsFollowTheModel() {
        auto next = counter();
        const auto menuModel = TrayMenuModel::build(
            TrayMenuModel::makeFixedItems(next), {"gdrive"},
            {mount(7, "gdrive", "/p", "/mnt/p", "mounted"), mount(8, "gdrive", "/q", "/mnt/q", "")},
            next);
        // Declared before the menu, whose click callback refers to it, so that it outlives the
        // menu.
        QStringList clicked;
        std::unique_ptr<QMenu> menu(
            TrayMenuModel::toQMenu(menuModel, [&](const QString &key) { clicked.append(key); }));
        QCOMPARE(actionShape(menu.get()),
                 (QStringList{"Show Window", "---", "Open[gdrive]",
                              "Mount[gdrive:/p (/mnt/p)(x),gdrive:/q (/mnt/q)( ),---,Unmount "
                              "all,New mount]",
                              "---", "Exit"}));
        // trigger() sends the same signal as a user's click. Two of the three entries lie inside
        // submenus, so this also shows that the handler is connected below the top level.
        findAction(menu.get(), "open-remote-gdrive")->trigger();
        findAction(menu.get(), "mount-remote-8")->trigger();
        findAction(menu.get(), "exit-app")->trigger();
        QCOMPARE(clicked, (QStringList{"open-remote-gdrive", "mount-remote-8", "exit-app"}));
        QCOMPARE(TrayMenuModel::find(menuModel, "mount-remote-7")->checked, true);
        // find() looks inside submenus, as the hit on "mount-remote-7" shows, and answers an
        // unknown key with nullptr.
        QCOMPARE(TrayMenuModel::find(menuModel, "nothing"), nullptr);
    }

    // A menu draws an entry's icon where its check mark would be: a mounted entry must still
    // look mounted, so its icon differs from an unmounted one's.
    void mountedEntriesLookMounted() {
        auto next = counter();
        const auto menuModel = TrayMenuModel::build(
            TrayMenuModel::makeFixedItems(next), {"gdrive"},
            {mount(7, "gdrive", "/p", "/mnt/p", "mounted"), mount(8, "gdrive", "/q", "/mnt/q", "")},
            next);
        // The click handler is left empty, as no action is triggered here.
        std::unique_ptr<QMenu> menu(TrayMenuModel::toQMenu(menuModel, {}));
        const QAction *mounted = findAction(menu.get(), "mount-remote-7");
        const QAction *unmounted = findAction(menu.get(), "mount-remote-8");
        QVERIFY(!mounted->icon().isNull() && !unmounted->icon().isNull());
        for (const int side : {16, 24}) {
            const QImage on = mounted->icon().pixmap(side, side).toImage();
            const QImage off = unmounted->icon().pixmap(side, side).toImage();
            // Images of different size also compare as unequal, so without this line the next
            // check could pass although the drawings are the same.
            QCOMPARE(on.size(), off.size());
            QVERIFY2(on != off, qPrintable(QString::number(side)));
        }
        // For the eye: the Mount submenu as the tray shows it.
        QMenu *mountMenu = nullptr;
        for (QAction *action : menu->actions())
            if (action->menu() && action->text() == QLatin1String("Mount"))
                mountMenu = action->menu();
        QVERIFY(mountMenu);
        mountMenu->popup(QPoint(20, 20));
        // popup() returns at once, so the window has to be exposed before it is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(mountMenu));
        const QString shots =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("e2e-shots"));
        // save() does not create folders; mkpath() does, and it also succeeds when the folder
        // exists.
        QDir().mkpath(shots);
        QVERIFY(
            mountMenu->grab().save(QDir(shots).filePath(QStringLiteral("tray-mount-menu.png"))));
        mountMenu->close();
    }

    void trayBuildsAndRoutesClicks() {
        TrayController tray;
        QStringList remotes{"one"};
        // Captures the list by reference, so the names assigned further down are what the next
        // rebuild reads.
        tray.setRemoteNamesSource([&] { return remotes; });
        tray.setMountsSource([]() -> QCoro::Task<QList<TrayMountEntry>> {
            co_return QList<TrayMountEntry>{mount(3, "one", "/", "/mnt/one", "mounted")};
        });
        QStringList clicked;
        tray.attachClickHandler([&](const QString &key) { clicked.append(key); });
        QVERIFY(!tray.isSetUp());

        QCoro::waitFor(tray.setupTray());
        QVERIFY(tray.isSetUp());
        // Four is the number of fixed items, not of top-level entries, of which the layouts above
        // have six with the separators.
        QCOMPARE(tray.trayMenuItems().size(), 4);
        QVERIFY(tray.contextMenu());
        QVERIFY(TrayMenuModel::find(tray.menuModel(), "open-remote-one"));
        QVERIFY(TrayMenuModel::find(tray.menuModel(), "mount-remote-3")->checked);

        findAction(tray.contextMenu(), "mount-remote-3")->trigger();
        findAction(tray.contextMenu(), "show-window")->trigger();
        QCOMPARE(clicked, (QStringList{"mount-remote-3", "show-window"}));

        // A mount change rebuilds the menu from the new state.
        remotes = {"one", "two"};
        QCoro::waitFor(tray.setTrayContextMenu());
        // Model and widgets are checked separately, since a new model with the old QMenu still in
        // place would pass the first check alone.
        QVERIFY(TrayMenuModel::find(tray.menuModel(), "open-remote-two"));
        QVERIFY(findAction(tray.contextMenu(), "open-remote-two"));
    }

    // A live switch of the interface language reaches the tray's menu, every entry of it.
    void menuFollowsALanguageSwitch() {
        // The language is shared by the whole process, so the test sets its own starting point and
        // puts English back at the end for the tests after it.
        InterfaceLanguage::set(QLocale(QStringLiteral("en_US")));
        TrayController tray;
        tray.setRemoteNamesSource([] { return QStringList{"one"}; });
        tray.setMountsSource([]() -> QCoro::Task<QList<TrayMountEntry>> {
            co_return QList<TrayMountEntry>{mount(3, "one", "/", "/mnt/one", "mounted")};
        });
        QCoro::waitFor(tray.setupTray());
        QCOMPARE(
            actionShape(tray.contextMenu()),
            (QStringList{"Show Window", "---", "Open[one]",
                         "Mount[one:/ (/mnt/one)(x),---,Unmount all,New mount]", "---", "Exit"}));

        InterfaceLanguage::set(QLocale(QStringLiteral("de_DE")));
        const AppLocalizations de = AppLocalizations::of();
        const QStringList german{de.showWindow(),
                                 "---",
                                 de.open() + "[one]",
                                 de.mount() + "[one:/ (/mnt/one)(x),---," + de.unmountAll() + ',' +
                                     de.newMount() + ']',
                                 "---",
                                 de.exit()};
        // Polls, because the switch only starts the rebuild and the test holds no task to wait
        // for.
        QTRY_COMPARE(actionShape(tray.contextMenu()), german);
        // The expected list comes from the same translations as the menu, so both would agree even
        // if the texts had stayed English. This literal rules that out.
        QCOMPARE(de.open(), QStringLiteral("Öffnen"));
        // For the eye: the German menu with its Mount submenu open.
        QMenu *menu = tray.contextMenu();
        // The menu pointer is fetched after the rebuild, because a rebuild replaces the QMenu.
        menu->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QMenu *mountMenu = nullptr;
        for (QAction *action : menu->actions())
            if (action->menu() && action->text() == de.mount())
                mountMenu = action->menu();
        QVERIFY(mountMenu);
        mountMenu->popup(menu->geometry().topRight());
        QVERIFY(QTest::qWaitForWindowExposed(mountMenu));
        const QString shots =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("e2e-shots"));
        QDir().mkpath(shots);
        QVERIFY(menu->grab().save(QDir(shots).filePath(QStringLiteral("tray-menu-german.png"))));
        QVERIFY(mountMenu->grab().save(
            QDir(shots).filePath(QStringLiteral("tray-mount-menu-german.png"))));
        mountMenu->close();
        menu->close();
        InterfaceLanguage::set(QLocale(QStringLiteral("en_US")));
    }

    // Two rebuilds overlap and the one started last has to win, whichever finishes last. The first
    // reads "old" and takes 200 ms; the second reads "new" at once.
    void slowEarlierRebuildDoesNotWin() {
        TrayController tray;
        tray.setRemoteNamesSource([] { return QStringList(); });
        int calls = 0;
        tray.setMountsSource([&calls]() -> QCoro::Task<QList<TrayMountEntry>> {
            const int call = ++calls;
            // The first read of the mounts is slow and sees the old state.
            if (call == 1) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(200));
                co_return QList<TrayMountEntry>{mount(1, "old", "/", "/mnt/old", "")};
            }
            co_return QList<TrayMountEntry>{mount(2, "new", "/", "/mnt/new", "")};
        });
        auto first = tray.setTrayContextMenu();
        auto second = tray.setTrayContextMenu();
        QCoro::waitFor(std::move(second));
        // Waits for the slow rebuild too, so its outdated result has arrived before the checks.
        // Without this line they could pass simply because it was still asleep.
        QCoro::waitFor(std::move(first));
        QVERIFY(TrayMenuModel::find(tray.menuModel(), "mount-remote-2"));
        QVERIFY(!TrayMenuModel::find(tray.menuModel(), "mount-remote-1"));
    }

    void aClickThatRebuildsTheMenuIsSafe() {
        TrayController tray;
        tray.setRemoteNamesSource([] { return QStringList{"r"}; });
        QCoro::waitFor(tray.setupTray());
        // Attached after setupTray(), so the menu already built must reach a handler set later.
        // The returned task is dropped; a QCoro coroutine runs on without it.
        tray.attachClickHandler([&](const QString &) { tray.setTrayContextMenu(); });
        QPointer<QMenu> before = tray.contextMenu();
        findAction(before, "open-remote-r")->trigger();
        // Checked straight after trigger(), so the new menu must already be in place when the
        // click returns.
        QVERIFY(tray.contextMenu() != before.data());
        // The old menu's action is still emitting while the handler runs, so that menu must
        // outlive the click. It is expected to go once the event loop runs, and the QPointer then
        // turns null.
        QTRY_VERIFY(before.isNull());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file and
// not in a header.
NIMBARA_TEST_GUI_MAIN(TestTrayMenu)
#include "test_tray_menu.moc"
