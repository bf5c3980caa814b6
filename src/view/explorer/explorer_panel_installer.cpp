/*
 * Sets the main page's hook to a function that builds an explorer panel from a spec and passes on
 * its tab-drop callback.
 */
#include "view/explorer/explorer_panel_installer.h"

#include "view/explorer/explorer_panel_view.h"
#include "view/main_page.h"

void installExplorerPanels() {
    mainPageHooks().createExplorerPanel = [](const ExplorerPanelSpec &spec) -> QWidget * {
        auto *panel = new ExplorerPanelView(spec.isFirst, spec.panelIndex);
        panel->setOnTabDropped(spec.onTabDropped);
        return panel;
    };
}
