/*
 * Keeps one table of ribbon handlers for the whole program, created empty on first use and shared
 * by reference.
 */
#include "gui/shell/ribbon/ribbon_actions.h"

#include "gui/dialogs/common_dialogs.h"

RibbonActions &ribbonActions() {
    static RibbonActions actions;
    return actions;
}

void runRibbonAction(const RibbonActions::Action &action, QWidget *context) {
    if (action)
        action(context);
    else
        showFeatureComingSoonDialog(context);
}
