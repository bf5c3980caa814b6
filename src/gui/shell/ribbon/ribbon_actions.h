#pragma once

#include <QString>

#include <functional>

class QWidget;

// The two sides folder compare opens with: remote name and folder path of each.
struct CompareSides {
    QString leftRemote;
    QString leftPath;
    QString rightRemote;
    QString rightPath;
};

// Where each ribbon entry leads: one function per entry, filled by the composition root
// (installShellWiring). An entry whose function is unset shows the "coming soon" notice, never
// nothing. The context is the widget to open the screen over (the main page).
struct RibbonActions {
    using Action = std::function<void(QWidget *context)>;

    Action openSyncJobEditor;
    Action openCopyJobEditor;
    std::function<void(QWidget *context, const CompareSides &sides)> openCompare;
    Action openJobManager;
    Action openNewWindow;
    Action openNewRemote;
    Action openRemoteManager;
    Action openMountManager;
    Action openConnectionManager;
    Action openGeneralSettings;
    Action checkForUpdates;
    Action openFeedback;
    Action openGuidesAndHelp;
    Action openAbout;
};

RibbonActions &ribbonActions();

// Runs the action over context, or shows the "coming soon" notice when it is unset.
void runRibbonAction(const RibbonActions::Action &action, QWidget *context);
