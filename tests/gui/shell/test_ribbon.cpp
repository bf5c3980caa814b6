/*
 * Clicks through a real MainMenuBar in a shown window and checks its state, stored setting, usage
 * events and the screens it opens. Tests get their bar from makeBar, which builds a new window
 * around it, so a test that needs a certain stored pin must write the setting before that call.
 * Actions that would leave the program are caught by recorders that initTestCase installs: they
 * append to lists which the tests then read. Settings, theme, language and the event queue are
 * shared by the whole process, so cleanup or the test itself puts changes back, and events are
 * judged only from a position noted beforehand.
 */
#include "app/app_wiring.h"
#include "core/base/global.h"
#include "core/l10n/interface_language.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/ribbon/custom_menu_item.h"
#include "gui/shell/ribbon/main_menu_bar.h"
#include "gui/shell/ribbon/ribbon_pin_toggle.h"
#include "gui/shell/window_glue.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "support/isolated_environment.h"

#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The bar takes its starting state from this key, so tests write it before makeBar; cleanup
// removes it, and the next test again sees a first start.
const QString kVisibleKey = QString::fromLatin1(MainMenuBar::kMenuVisibleKey);

struct BarState {
    bool visible;
    bool opened;
    int selected;
};

// Packs the state into one string, so that a single compare covers all three values and a failure
// prints them together. The booleans come out as 1 or 0: pinned on the third tab is "1/0/2",
// closed with no menu selected is "0/0/-1".
QString stateOf(const MainMenuBar &bar) {
    return QStringLiteral("%1/%2/%3")
        .arg(bar.isMenuVisible())
        .arg(bar.isMenuOpened())
        .arg(bar.selectedMenuIndex());
}

// An event without a name still adds an empty string, so positions here match positions in the
// queue. That lets a test note the size before a click and take mid(size) afterwards to get only
// the new events.
QStringList queuedEventNames() {
    QStringList names;
    for (const auto &event : UsageDataCollector::instance()->queuedEvents())
        names.append(QString::fromStdString(event.value("event", std::string())));
    return names;
}

// Gathers object names as well as label texts, so that one expected string can name either a
// dialog or a message shown in it. The content's own name may appear twice, which does no harm to
// a contains() check.
QStringList overlayTexts() {
    QStringList texts;
    for (DialogOverlay *overlay : DialogOverlay::openOverlays()) {
        texts.append(overlay->content()->objectName());
        for (QWidget *widget : overlay->findChildren<QWidget *>())
            if (!widget->objectName().isEmpty())
                texts.append(widget->objectName());
        for (QLabel *label : overlay->findChildren<QLabel *>())
            texts.append(label->text());
    }
    return texts;
}

// Deletes the overlays outright instead of asking them to close, so none is left when this returns
// and there is nothing to wait for.
void closeAllDialogs() {
    for (DialogOverlay *overlay : DialogOverlay::openOverlays())
        delete overlay;
}

} // namespace

// The ribbon menu bar as the main page shows it: its three states and their stored pin, the
// fade, the titles, and every entry with its usage event and what it opens (through the
// program's own wiring).
class TestRibbon : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Both lists are filled by the recorders from initTestCase and outlive a single test, so
    // entries() clears them before its click.
    QList<QUrl> m_launched;
    QList<QStringList> m_started;
    // The two counters are never set back to zero; a test compares them with the value it read
    // before the click.
    int m_panelToggles = 0;
    int m_layoutToggles = 0;

    // A second call destroys the previous window together with its bar, which the window owns as
    // parent. Pointers to the earlier bar are dead from then on, so a caller must take the
    // returned one. The settings stay, which is how a test plays a restart of the program.
    MainMenuBar *makeBar(int panelCount = 2) {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 700);
        // The bar lives on the main page, which hosts the dialogs nobody gives a place.
        DialogHost::setMainPage(m_window.get());
        MenuBarSpec spec;
        spec.panelCount = panelCount;
        spec.onTogglePanelCount = [this] { ++m_panelToggles; };
        spec.onUpdateExplorerLayout = [this] { ++m_layoutToggles; };
        auto *bar = new MainMenuBar(spec, m_window.get());
        bar->setGeometry(0, 0, 1100, 120);
        // Shown before it is returned, because the tests send mouse clicks to the bar's children
        // and ask whether they are visible.
        m_window->show();
        return bar;
    }

private Q_SLOTS:
    void initTestCase() {
        installAppWiring();
        startServices();
        Global::setAppVersion(QStringLiteral("3.1.4"));
        SettingsController::instance()->loadSettings();
        // Records the address and reports success, so that no browser or mail program starts
        // during the tests.
        setUrlLauncher([this](const QUrl &url) {
            m_launched.append(url);
            return true;
        });
        // Keeps only the arguments and starts nothing; New Window is checked by what it would have
        // passed on.
        WindowGlue::instance()->setProcessStarter(
            [this](const QString &, const QStringList &arguments) {
                m_started.append(arguments);
                return QString();
            });
    }

    // Qt Test runs this after every test function and data row, also after a failed one, so a
    // failure leaves no dialog or stored pin to the next. The overlays go first, while the window
    // is still alive.
    void cleanup() {
        closeAllDialogs();
        m_window.reset();
        SettingsStore::instance()->remove(kVisibleKey);
        InterfaceLanguage::set(QLocale(QLocale::English));
    }

    // Relies on the setting being absent: with nothing stored the bar must come up pinned, with
    // the first menu selected and fully shown.
    void firstStartIsPinnedOnHome() {
        MainMenuBar *bar = makeBar();
        QCOMPARE(stateOf(*bar), QStringLiteral("1/0/0"));
        QVERIFY(bar->isRibbonShown());
        QCOMPARE(bar->ribbonFraction(), 1.0);
        QVERIFY(bar->tab(0)->isSelected());
        QVERIFY(bar->entry(QStringLiteral("ribbonSync")));
        QVERIFY(bar->pinToggle()->isPinned());
    }

    // The pin shows only a picture: its tooltip says what a click does, in the interface
    // language, and changes with the state.
    void pinSaysWhatItDoes() {
        MainMenuBar *bar = makeBar();
        RibbonPinToggle *pin = bar->pinToggle();
        QVERIFY(pin->isPinned());
        QCOMPARE(pin->toolTip(), QStringLiteral("Close the menu after use"));
        QTest::mouseClick(pin, Qt::LeftButton);
        QVERIFY(!pin->isPinned());
        QCOMPARE(pin->toolTip(), QStringLiteral("Keep the menu open"));
        InterfaceLanguage::set(QLocale(QLocale::German));
        QCOMPARE(pin->toolTip(), QStringLiteral("Menü geöffnet lassen"));
        InterfaceLanguage::set(QLocale(QLocale::English));
        QCOMPARE(pin->toolTip(), QStringLiteral("Keep the menu open"));
    }

    // Each row: the state before, the clicks, the state after ("visible/opened/selected").
    void states_data() {
        QTest::addColumn<bool>("storedVisible");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("after");
        QTest::newRow("pinned: another tab") << true << QStringList{"tab2"} << "1/0/2";
        QTest::newRow("pinned: the same tab") << true << QStringList{"tab0"} << "1/0/0";
        QTest::newRow("pinned: entry used") << true << QStringList{"use"} << "1/0/0";
        // Closing by the pin clears the selection as well, hence -1 and not the tab that was
        // selected before.
        QTest::newRow("pinned: pin closes") << true << QStringList{"pin"} << "0/0/-1";
        QTest::newRow("closed at start") << false << QStringList{} << "0/0/-1";
        QTest::newRow("closed: tab opens") << false << QStringList{"tab1"} << "0/1/1";
        QTest::newRow("open: same tab closes") << false << QStringList{"tab1", "tab1"} << "0/0/-1";
        // Traced: stored false starts at "0/0/-1", the click on tab 1 gives "0/1/1", and the click
        // on tab 3 moves the selection without closing, "0/1/3". A second click on tab 1 would
        // have closed it, as the row above shows.
        QTest::newRow("open: other tab") << false << QStringList{"tab1", "tab3"} << "0/1/3";
        QTest::newRow("open: entry used closes") << false << QStringList{"tab3", "use"} << "0/0/-1";
        // Pinning changes opened into visible and keeps the selection: "0/1/2" becomes "1/0/2".
        QTest::newRow("open: pin pins that menu") << false << QStringList{"tab2", "pin"} << "1/0/2";
    }
    void states() {
        QFETCH(bool, storedVisible);
        QFETCH(QStringList, clicks);
        // Must come before makeBar, since the bar starts from the stored value.
        SettingsStore::instance()->setBool(kVisibleKey, storedVisible);
        MainMenuBar *bar = makeBar();
        // A step "tab2" clicks the tab whose number follows the three letters, "pin" clicks the
        // pin, and other words, here "use", call closeAfterUse as an entry would.
        for (const QString &click : clicks) {
            if (click.startsWith(QLatin1String("tab")))
                QTest::mouseClick(bar->tab(click.mid(3).toInt()), Qt::LeftButton);
            else if (click == QLatin1String("pin"))
                QTest::mouseClick(bar->pinToggle(), Qt::LeftButton);
            else
                bar->closeAfterUse();
        }
        // When the ribbon is closed the index is -1, so the loop below then expects all four tabs
        // to be unselected.
        QTEST(stateOf(*bar), "after");
        // The tab row shows which menu is selected.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(bar->tab(i)->isSelected(), i == bar->selectedMenuIndex());
    }

    void pinChoiceIsStoredAndRead() {
        MainMenuBar *bar = makeBar();
        QTest::mouseClick(bar->pinToggle(), Qt::LeftButton);
        SettingsStore::instance()->sync();
        // The default passed is the opposite of the expected value, so a key that was never
        // written fails the check. The read further down does the same with false.
        QCOMPARE(SettingsStore::instance()->getBool(kVisibleKey, true), false);
        // The next start (a new bar) begins closed.
        bar = makeBar();
        QCOMPARE(stateOf(*bar), QStringLiteral("0/0/-1"));
        QCOMPARE(bar->ribbonFraction(), 0.0);
        QTest::mouseClick(bar->tab(2), Qt::LeftButton);
        QTRY_COMPARE(bar->ribbonFraction(), 1.0);
        // Opening a menu by its tab shows the ribbon but does not pin it; only the pin changes the
        // stored choice.
        QVERIFY(!bar->pinToggle()->isPinned());
        QTest::mouseClick(bar->pinToggle(), Qt::LeftButton);
        QCOMPARE(SettingsStore::instance()->getBool(kVisibleKey, false), true);
        bar = makeBar();
        QCOMPARE(stateOf(*bar), QStringLiteral("1/0/0"));
    }

    // Showing and hiding fade and grow over 200 ms; another menu while shown comes at once.
    void fadeAndGrow() {
        MainMenuBar *bar = makeBar();
        QElapsedTimer clock;
        clock.start();
        // The bar starts pinned and shown, so this toggle hides it.
        bar->toggleMenuVisibility();
        QVERIFY(bar->isAnimating());
        // Read right after the toggle: the fade has only begun, so more than half must still be
        // showing. A jump straight to 0 would fail here.
        QVERIFY(bar->ribbonFraction() > 0.5);
        QTRY_COMPARE(bar->ribbonFraction(), 0.0);
        // The lower limit lies 50 ms under the nominal 200 to allow for timer tolerance. There is
        // no upper limit, so a slow machine does not fail the test.
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!bar->ribbonRow()->isVisibleTo(bar) || bar->ribbonFraction() == 0.0);

        // The ribbon is hidden at this point, so choosing a menu has to fade it in; the choice
        // after it finds the ribbon fully shown and must swap without animation.
        bar->selectMenu(MainMenuBar::helpMenu);
        QVERIFY(bar->isAnimating());
        QTRY_COMPARE(bar->ribbonFraction(), 1.0);
        QCOMPARE(bar->ribbonRow()->property("menu").toInt(), int(MainMenuBar::helpMenu));
        bar->selectMenu(MainMenuBar::remoteMenu);
        QVERIFY(!bar->isAnimating());
        QCOMPARE(bar->ribbonRow()->property("menu").toInt(), int(MainMenuBar::remoteMenu));
        QCOMPARE(bar->ribbonFraction(), 1.0);
    }

    void titlesFollowTheLanguage() {
        MainMenuBar *bar = makeBar();
        QCOMPARE(bar->menuTitles(), (QStringList{"Home", "Remote", "Settings", "Help"}));
        const int englishWidth = bar->tab(0)->width();
        // A tab is as wide as its measured title plus 50 px; the same sum is checked again after
        // the switch, with the translated title.
        QCOMPARE(englishWidth, MainMenuBar::calculateTextWidth(QStringLiteral("Home")) + 50);
        // Chinese translates the Remote title and the Sync entry.
        InterfaceLanguage::set(QLocale(QLocale::Chinese, QLocale::China));
        QTRY_VERIFY(bar->menuTitles().value(1) != QStringLiteral("Remote"));
        QCOMPARE(bar->tab(1)->title(), bar->menuTitles().value(1));
        QCOMPARE(bar->tab(1)->width(),
                 MainMenuBar::calculateTextWidth(bar->menuTitles().value(1)) + 50);
        // The entry is looked up after the switch, as a changed language may have replaced the
        // button.
        QVERIFY(bar->entry(QStringLiteral("ribbonSync"))->text() != QStringLiteral("Sync"));
    }

    // A title wider than its tab is cut: widths are measured at 12 px, titles drawn at 14 px.
    void longTitleIsCut() {
        const QString title = QStringLiteral("Einstellungen und mehr Einstellungen");
        // Uses the bar's own width formula. Going from 12 to 14 px adds about a sixth to the
        // text's width, so only a long title outgrows the room that the fixed 50 px leaves.
        CustomMenuItem item(title, false, MainMenuBar::calculateTextWidth(title) + 50);
        QVERIFY(item.shownTitle() != title);
        // The cut is marked by the single ellipsis character, not by three dots.
        QVERIFY(item.shownTitle().endsWith(QChar(0x2026)));
    }

    // Every entry: its usage event (before or after the ribbon closes) and what it opens.
    void entries_data() {
        QTest::addColumn<int>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("eventBeforeClose");
        // Holds a dialog's object name or a text shown in it, an address after "url:", or one of
        // the words process, layout and panels, which entries() checks through the recorders and
        // counters.
        QTest::addColumn<QString>("opens");
        const QString soon = QStringLiteral("Feature Coming Soon");
        const QString editor = QStringLiteral("jobEditorDialog");
        QTest::newRow("Sync") << 0 << "ribbonSync"
                              << "show_sync_job_dlg" << true << editor;
        QTest::newRow("Copy") << 0 << "ribbonCopy"
                              << "show_copy_job_dlg" << true << editor;
        QTest::newRow("Compare") << 0 << "ribbonCompare"
                                 << "show_sync_folder_compare_dlg" << true << "compareWindow";
        QTest::newRow("Job Manager (Home)") << 0 << "ribbonJobManager"
                                            << "open_job_manager" << false << "jobManagerDialog";
        QTest::newRow("New Window") << 0 << "ribbonNewWindow"
                                    << "click_new_window" << false << "process";
        QTest::newRow("New Remote") << 1 << "ribbonNewRemote"
                                    << "show_remote_dialog" << false << "newRemoteDialog";
        QTest::newRow("Remote Manager") << 1 << "ribbonRemoteManager"
                                        << "show_remote_manager" << false << "remoteManagerDialog";
        QTest::newRow("Mount Manager") << 1 << "ribbonMountManager"
                                       << "show_mount_manager" << false << "mountManagerDlg";
        // The same entry name as in the Home menu; the menu column decides which ribbon the button
        // is taken from.
        QTest::newRow("Job Manager (Remote)") << 1 << "ribbonJobManager"
                                              << "open_job_manager" << false << "jobManagerDialog";
        QTest::newRow("Rclone Connections")
            << 2 << "ribbonConnections"
            << "show_connection_manager" << false << "connectionManagerDialog";
        QTest::newRow("General settings") << 2 << "ribbonGeneralSettings"
                                          << "show_settings_dialog" << false << "settingsDialog";
        // An empty event means that the click must queue nothing at all, which entries() checks.
        QTest::newRow("Layout") << 2 << "toggleExplorerLayout"
                                << "" << false << "layout";
        QTest::newRow("View count") << 2 << "togglePanelCount"
                                    << "" << false << "panels";
        QTest::newRow("Check for Updates")
            << 3 << "ribbonCheckForUpdates"
            << "click_check_for_updates" << false
            << "No update feed is configured, so Nimbara cannot look for a newer version.";
        QTest::newRow("Feedback") << 3 << "ribbonFeedback"
                                  << "click_feedback" << false << "url:mailto:feedback@orvatek.com";
        QTest::newRow("Guides & Help") << 3 << "ribbonGuidesAndHelp"
                                       << "click_guide_and_help" << false
                                       << "url:https://www.orvatek.com/support/?utm_source=nimbara";
        QTest::newRow("About") << 3 << "ribbonAbout"
                               << "click_about" << false << "aboutDialog";
    }
    void entries() {
        QFETCH(int, menu);
        QFETCH(QString, entry);
        QFETCH(QString, event);
        QFETCH(bool, eventBeforeClose);
        QFETCH(QString, opens);
        // Unpinned, so that using an entry closes the ribbon.
        SettingsStore::instance()->setBool(kVisibleKey, false);
        MainMenuBar *bar = makeBar();
        // Opens the ribbon on the wanted menu first, because entry() is then asked for a button of
        // that menu.
        bar->selectMenu(menu);
        CustomMainMenuButton *button = bar->entry(entry);
        QVERIFY(button);
        const int queued = int(queuedEventNames().size());
        m_launched.clear();
        m_started.clear();
        const int panelToggles = m_panelToggles;
        const int layoutToggles = m_layoutToggles;

        // What had happened when the ribbon closed.
        bool closed = false;
        bool eventQueuedAtClose = false;
        bool dialogOpenAtClose = false;
        // Takes a snapshot at the first state change that finds the ribbon hidden and ignores
        // later ones. For Sync the event is already in the queue at that moment, so
        // eventQueuedAtClose is true; for Job Manager the ribbon closes first and it stays false.
        connect(bar, &MainMenuBar::stateChanged, bar, [&] {
            if (closed || bar->isRibbonShown())
                return;
            closed = true;
            eventQueuedAtClose = queuedEventNames().mid(queued).contains(event);
            dialogOpenAtClose = !DialogOverlay::openOverlays().isEmpty();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(closed);
        // Whatever the entry opens must come after the ribbon has closed, so no overlay may exist
        // in the snapshot.
        QVERIFY(!dialogOpenAtClose);
        // Compared without a retry, so an entry that records its event after the close must have
        // done so by the time the wait above ends. The whole list is compared, which also catches
        // an event queued twice.
        const QStringList events = queuedEventNames().mid(queued);
        if (event.isEmpty()) {
            QVERIFY2(events.isEmpty(), qPrintable(events.join(' ')));
        } else {
            // The connection manager records its own opening after the entry's event.
            QStringList expected{event};
            if (opens == QLatin1String("connectionManagerDialog"))
                expected.append(QStringLiteral("show_connection_manager_dlg"));
            QCOMPARE(events, expected);
            QCOMPARE(eventQueuedAtClose, eventBeforeClose);
        }

        if (opens == QLatin1String("process")) {
            QTRY_COMPARE(m_started.size(), 1);
            // value(0) gives an empty string for an empty list, so missing arguments show up as a
            // failed compare and not as a crash.
            QCOMPARE(m_started.first().value(0), QStringLiteral("--client-window-standalone"));
            QCOMPARE(m_started.first().size(), 4);
        } else if (opens == QLatin1String("layout")) {
            QTRY_COMPARE(m_layoutToggles, layoutToggles + 1);
        } else if (opens == QLatin1String("panels")) {
            QTRY_COMPARE(m_panelToggles, panelToggles + 1);
        } else if (opens.startsWith(QLatin1String("url:"))) {
            QTRY_COMPARE(m_launched.size(), 1);
            // mid(4) drops the "url:" prefix and leaves the address as it was handed to the
            // launcher.
            QCOMPARE(m_launched.first().toString(), opens.mid(4));
        } else {
            // Waits, since the dialog may open only some time after the close. On failure the
            // message lists all the names and texts that were found.
            QTRY_VERIFY2(overlayTexts().contains(opens), qPrintable(overlayTexts().join('|')));
        }
        if (event == QLatin1String("show_remote_dialog")) {
            // Depends on this being the newest event in the queue; at() throws if the parameters
            // or the field are missing.
            const auto last = UsageDataCollector::instance()->queuedEvents().last();
            QCOMPARE(last.at("parameters").at("is_edit").get<bool>(), false);
        }
    }

    // The Layout icon turns with the layout; the View count icon follows the panel count.
    void settingsIconsFollowTheState() {
        MainMenuBar *bar = makeBar(2);
        bar->selectMenu(MainMenuBar::settingsMenu);
        auto *settings = SettingsController::instance();
        // Sets a known layout first instead of trusting the stored one, so that the next call is a
        // real change.
        settings->updateExplorerViewLayout(ExplorerViewLayout::horizontal);
        // entry() is called anew on each retry, because a layout change may replace the buttons
        // and a kept pointer could be dead.
        QTRY_COMPARE(bar->entry(QStringLiteral("toggleExplorerLayout"))->property("quarterTurn"),
                     QVariant(false));
        settings->updateExplorerViewLayout(ExplorerViewLayout::vertical);
        QTRY_COMPARE(bar->entry(QStringLiteral("toggleExplorerLayout"))->property("quarterTurn"),
                     QVariant(true));
        QCOMPARE(bar->entry(QStringLiteral("togglePanelCount"))->property("iconName"),
                 QVariant(QStringLiteral("view_two")));
        // Changes a copy of the current spec, which keeps the two callbacks in place; a fresh spec
        // would lose them.
        MenuBarSpec spec = bar->spec();
        spec.panelCount = 1;
        bar->setSpec(spec);
        QTRY_COMPARE(bar->entry(QStringLiteral("togglePanelCount"))->property("iconName"),
                     QVariant(QStringLiteral("view_one")));
        settings->updateExplorerViewLayout(ExplorerViewLayout::horizontal);
        QTRY_COMPARE(bar->entry(QStringLiteral("toggleExplorerLayout"))->property("quarterTurn"),
                     QVariant(false));

        // Another setting written meanwhile leaves the row in place: a rebuilt row loses the
        // click that was on its way to it.
        const QPointer<CustomMainMenuButton> connections =
            bar->entry(QStringLiteral("ribbonConnections"));
        QVERIFY(connections);
        // Flipped twice, so there are two writes and the setting ends as it began.
        settings->updateStartMinimized(!settings->state().startMinimized);
        settings->updateStartMinimized(!settings->state().startMinimized);
        // Runs deletions that are still queued. Without this a replaced button could still be
        // waiting for its deleteLater, and the QPointer would look valid although the row had been
        // rebuilt.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(connections);
        // The pointer being alive is not enough: the bar must also still hand out that same
        // button.
        QCOMPARE(bar->entry(QStringLiteral("ribbonConnections")), connections.data());

        // A live theme switch redraws the row's divider in the new theme's colours.
        const auto dividerStyle = [&] {
            // Searched for on every call, as the theme switch may have made a new divider. A
            // missing one gives an empty string, which the isEmpty check on the light style turns
            // into a failure.
            const auto *divider =
                bar->ribbonRow()->findChild<QFrame *>(QStringLiteral("ribbonDivider"));
            return divider ? divider->styleSheet() : QString();
        };
        // The same accent goes into both themes, so a difference in style can come only from light
        // against dark.
        const QColor accent = Theme::instance()->colors().primary;
        Theme::instance()->apply(ThemeMode::light, accent);
        const QString light = dividerStyle();
        Theme::instance()->apply(ThemeMode::dark, accent);
        QVERIFY(!light.isEmpty());
        QVERIFY(dividerStyle() != light);
        // The theme belongs to the whole process, so the test leaves it light.
        Theme::instance()->apply(ThemeMode::light, accent);
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the class would lack its meta-object and Qt Test could not find the slots.
NIMBARA_TEST_GUI_MAIN(TestRibbon)
#include "test_ribbon.moc"
