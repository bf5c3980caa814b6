#pragma once

// Gives the explorer views their entry dialogs, clipboard and drop handling. Start-up calls it
// once.
void installFileListArea();
