#pragma once

// Makes the explorer use this area's file list, entry dialogs, clipboard and drop handling, and
// installs the key handler. Runs by itself when the program loads; later calls do nothing.
void installFileListArea();
