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
    auto list = std::move(hooks());
    hooks().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it)
            (*it)();
    }
    if (Global::hasTempFolder())
        Global::removeTempFolder();
    std::fflush(nullptr);
    // Static destructors would run while the event loop, open sockets and worker threads are still
    // alive; everything that must be saved has been saved by the hooks above.
    std::_Exit(exitCode);
}
