#pragma once

// The connection manager's place in the program: the main menu's and the no-connection
// dialog's way into it, the embedded server it can start and update, and the count of saved
// jobs that a deleted connection takes with it.
void installConnectionsWiring();
