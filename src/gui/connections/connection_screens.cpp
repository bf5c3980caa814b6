/*
 * Opens the connection manager over the window of the given context.
 */
#include "gui/connections/connection_screens.h"

#include "gui/connections/connection_manager_dialog.h"

void openConnectionManager(QWidget *context) {
    ConnectionManagerDialog::show(context);
}
