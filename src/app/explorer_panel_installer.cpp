/*
 * Sets the main page's panel factory; no parent is passed to the new panel, so the caller must
 * place it.
 */
#include "app/explorer_panel_installer.h"

#include "gui/explorer/explorer_panel_view.h"
#include "gui/shell/main_page.h"

void installExplorerPanels() {
    mainPageHooks().createExplorerPanel = [](const ExplorerPanelSpec &spec) -> QWidget * {
        auto *panel = new ExplorerPanelView(spec.isFirst, spec.panelIndex);
        panel->setOnTabDropped(spec.onTabDropped);
        return panel;
    };
}
