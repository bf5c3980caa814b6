#pragma once

#include <QPointer>
#include <QWidget>

#include <array>

class ExplorerPanelState;

// A process-wide handle to the explorer panel shown at one position of the main page; empty
// while no panel is there. Code outside the page reaches a panel through explorerPanelKeys().
class ExplorerPanelKey {
public:
    QWidget *panel() const { return m_panel; }
    // The panel's state, or null when there is no panel or it does not offer one.
    ExplorerPanelState *state() const;

    void attach(QWidget *panel) { m_panel = panel; }
    void detach() { m_panel = nullptr; }

private:
    QPointer<QWidget> m_panel;
};

// Three handles; the page shows at most two panels, so the third stays empty.
std::array<ExplorerPanelKey, 3> &explorerPanelKeys();

// The number of panels the page shows (1 or 2), as the page last set it.
int activePanelCount();
void setActivePanelCount(int count);
