#pragma once

#include <QString>

// The shell's part of the composition root: what each ribbon entry opens, the update service,
// the job group details behind a notification, and the main page's close key.
//
// Ribbon entries whose screens other areas build show the "coming soon" notice until then. To
// switch one to its screen, replace its line in installRibbonActions() (shell_wiring.cpp) by a
// call of the screen's entry point, e.g.
//     actions.openJobManager = [](QWidget *context) { JobManager::show(context); };
void installShellWiring();

// Runs once the application object exists (from startServices()).
void startShellServices();
