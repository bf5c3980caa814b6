#pragma once

// The explorer's wiring: its panels and file lists, what its menus and cards open in other
// areas (explorerServices()), and where file-operation failures are shown. installAppWiring()
// calls it before the main page is made.
void installExplorerWiring();

// The explorer's part of the start of services, once the application object exists.
void startExplorerServices();
