#include "app/explorer_panel_installer.h"

#include "gui/explorer/explorer_panel_view.h"
#include "gui/shell/main_page.h"

void installExplorerPanels() {
    mainPageHooks().createExplorerPanel = [](const ExplorerPanelSpec &spec) -> QWidget * {
        const bool startNow = !spec.startLater;
        auto *panel = new ExplorerPanelView(spec.isFirst, spec.panelIndex, nullptr, startNow);
        panel->setOnTabDropped(spec.onTabDropped);
        if (!startNow)
            spec.startLater(panel, [panel] {
                if (panel->isFirst())
                    panel->start();
                else
                    panel->loadTabs();
            });
        return panel;
    };
}
