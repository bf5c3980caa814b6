#pragma once

// Connects the remote dialogs, the remote configuration commands and NAS discovery to the
// areas that open or start them: the explorer's New Remote and edit-remote entries, the main
// page's timed NAS offer, the NAS discovery at start-up and the remote manager's cards.
void installRemotesWiring();
