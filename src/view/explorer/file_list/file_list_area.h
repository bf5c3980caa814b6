#pragma once

// Makes the explorer use this area's file list, entry dialogs, clipboard and drop handling, and
// installs the key handler. Call once when the main page starts; later calls do nothing more.
void installFileListArea();
