#pragma once

class QWidget;

// The way into the connection manager (the main menu, the no-connection dialog, settings).
void openConnectionManager(QWidget *context);
