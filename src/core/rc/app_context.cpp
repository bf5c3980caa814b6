/*
 * Builds the shared context on first call; no static destructor deletes it.
 */
#include "core/rc/app_context.h"

AppContext::AppContext(QObject *parent)
    : QObject(parent) {}

AppContext *AppContext::instance() {
    static AppContext *context = new AppContext();
    return context;
}
