#pragma once

#include <functional>

// The one way the program ends its process: runs the registered clean-up (newest first), removes
// the private temporary folder and ends with the given code. Never returns.
[[noreturn]] void exitApp(int exitCode);

// Work that must happen before the process ends (flushing the settings store, releasing the
// single-instance lock). Runs on the thread that calls exitApp.
void addExitHook(std::function<void()> hook);
