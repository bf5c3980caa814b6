#include "core/base/app_exit.h"

#include "core/base/global.h"

#include <QList>

#include <cstdio>
#include <cstdlib>

namespace {

QList<std::function<void()>> &hooks() {
    static QList<std::function<void()>> list;
    return list;
}

} // namespace

void addExitHook(std::function<void()> hook) {
    hooks().append(std::move(hook));
}

void exitApp(int exitCode) {
    // One at a time off the list: an end that begins inside a hook (the display gone while the
    // channel flushes) runs the hooks still left instead of skipping them.
    while (!hooks().isEmpty()) {
        const std::function<void()> hook = hooks().takeLast();
        if (hook)
            hook();
    }
    if (Global::hasTempFolder())
        Global::removeTempFolder();
    std::fflush(nullptr);
    // Static destructors would run while the event loop, open sockets and worker threads are still
    // alive; everything that must be saved has been saved by the hooks above.
    std::_Exit(exitCode);
}
