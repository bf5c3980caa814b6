/*
 * Holds the process-wide panel handles and the panel count, which starts at one.
 */
#include "gui/explorer/explorer_panel_key.h"

#include "gui/explorer/explorer_panel_state.h"

namespace {
int g_activePanelCount = 1;
}

ExplorerPanelState *ExplorerPanelKey::state() const {
    return dynamic_cast<ExplorerPanelState *>(m_panel.data());
}

std::array<ExplorerPanelKey, 3> &explorerPanelKeys() {
    static std::array<ExplorerPanelKey, 3> keys;
    return keys;
}

int activePanelCount() {
    return g_activePanelCount;
}

void setActivePanelCount(int count) {
    // Out-of-range counts are clamped: 0 or -1 becomes 1, and 3 becomes 2.
    g_activePanelCount = count < 2 ? 1 : 2;
}
