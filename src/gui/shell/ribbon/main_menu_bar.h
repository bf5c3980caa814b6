#pragma once

#include "gui/shell/ribbon/ribbon_pin_toggle.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class CustomMainMenuButton;
class CustomMenuItem;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QVariantAnimation;

// What the main page hands to its menu bar: the shown panel count and the two layout actions.
struct MenuBarSpec {
    int panelCount = 1;
    std::function<void()> onTogglePanelCount;
    std::function<void()> onUpdateExplorerLayout;
};

// The main window's menu: a row of four tabs (Home, Remote, Settings, Help) and below it the
// ribbon with the selected tab's entries. The ribbon is pinned (always shown) or, unpinned,
// opened by a tab click and closed again as soon as one of its entries is used. The pin choice
// is stored under `isMenuVisible`. Showing and hiding fade and grow over 200 ms.
//
// Three states: Pinned (visible, not opened, a menu selected), Closed (neither, no menu) and
// Open (opened, a menu selected).
class MainMenuBar : public QWidget {
    Q_OBJECT
public:
    enum Menu { homeMenu = 0, remoteMenu = 1, settingsMenu = 2, helpMenu = 3 };
    static constexpr int kTabRowHeight = 30;
    static constexpr int kRibbonHeight = 52;
    static constexpr int kAnimationMs = 200;
    static constexpr const char *kMenuVisibleKey = "isMenuVisible";

    explicit MainMenuBar(const MenuBarSpec &spec, QWidget *parent = nullptr);
    ~MainMenuBar() override;

    // A new panel count or new actions from the page; the bar keeps its own state.
    void setSpec(const MenuBarSpec &spec);
    const MenuBarSpec &spec() const { return m_spec; }

    int selectedMenuIndex() const { return m_selectedMenuIndex; }
    bool isMenuVisible() const { return m_isMenuVisible; }
    bool isMenuOpened() const { return m_isMenuOpened; }
    // Whether the ribbon is (or is becoming) shown.
    bool isRibbonShown() const { return m_isMenuVisible || m_isMenuOpened; }
    // The ribbon's visible share while it fades and grows: 0 hidden, 1 fully shown.
    double ribbonFraction() const { return m_fraction; }
    bool isAnimating() const;
    const QStringList &menuTitles() const { return m_menuTitles; }

    CustomMenuItem *tab(int index) const { return m_tabs.value(index); }
    // The ribbon row on show (the last one while it fades out), its pin and its entries.
    QWidget *ribbonRow() const { return m_row; }
    RibbonPinToggle *pinToggle() const { return m_pin.data(); }
    QList<CustomMainMenuButton *> entries() const;
    CustomMainMenuButton *entry(const QString &objectName) const;

    // A click on the tab at index.
    void selectMenu(int index);
    // A click on the pin.
    void toggleMenuVisibility();
    // What every entry and the empty area do first: an unpinned ribbon closes.
    void closeAfterUse();

    static bool loadMenuVisibility();
    static void saveMenuVisibility(bool visible);
    // The title's width on one line at 12 px bold.
    static int calculateTextWidth(const QString &text);

Q_SIGNALS:
    void stateChanged();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildTabs();
    void refreshTitles();
    void applyState(bool animate = true);
    void rebuildRow();
    static bool verticalLayout();
    QWidget *buildRow(int menu);
    QList<QWidget *> buildHomeMenu();
    QList<QWidget *> buildRemoteMenu();
    QList<QWidget *> buildSettingsMenu();
    QList<QWidget *> buildHelpMenu();
    CustomMainMenuButton *makeEntry(const QString &name, const QString &icon, const QString &label,
                                    std::function<void()> onClick, bool emphasised = false,
                                    bool quarterTurn = false);
    QWidget *makeSeparator();
    void setFraction(double fraction);
    void animateTo(double target);

    MenuBarSpec m_spec;
    int m_selectedMenuIndex = 0;
    bool m_isMenuVisible = true;
    bool m_isMenuOpened = false;
    QStringList m_menuTitles;

    QWidget *m_tabRow = nullptr;
    QHBoxLayout *m_tabLayout = nullptr;
    QList<CustomMenuItem *> m_tabs;
    QWidget *m_holder = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QVariantAnimation *m_animation = nullptr;
    double m_fraction = 0;
    QPointer<QWidget> m_row;
    int m_rowMenu = -1;
    // The explorer layout the settings row's Layout entry was drawn for.
    bool m_rowVertical = false;
    QPointer<RibbonPinToggle> m_pin;
};
