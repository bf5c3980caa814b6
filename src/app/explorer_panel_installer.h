#pragma once

// Makes the main page build explorer panels (instead of its placeholders). Call once at start,
// before the main page is made.
void installExplorerPanels();
