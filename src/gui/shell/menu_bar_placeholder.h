#pragma once

#include <QWidget>

#include <functional>

class CustomMainMenuButton;

// What the main page hands to its ribbon menu bar: the shown panel count and the two layout
// actions.
struct MenuBarSpec {
    int panelCount = 1;
    std::function<void()> onTogglePanelCount;
    std::function<void()> onUpdateExplorerLayout;
};

// Holds the ribbon menu's place until the ribbon exists, offering just the two layout actions.
// A drag on its free space moves the window.
class MenuBarPlaceholder : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit MenuBarPlaceholder(const MenuBarSpec &spec, QWidget *parent = nullptr);

    CustomMainMenuButton *panelCountButton() const { return m_panelCount; }
    CustomMainMenuButton *layoutButton() const { return m_layout; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();

    MenuBarSpec m_spec;
    CustomMainMenuButton *m_panelCount = nullptr;
    CustomMainMenuButton *m_layout = nullptr;
};
