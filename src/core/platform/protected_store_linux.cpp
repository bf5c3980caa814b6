/*
 * A store without entries; platformStore() hands out one shared static instance, which callers
 * must not delete.
 */
#include "core/platform/protected_store_linux.h"

std::optional<QString> LinuxProtectedStore::read(const QString &) {
    return std::nullopt;
}

bool LinuxProtectedStore::remove(const QString &) {
    return true;
}

ProtectedStore *ProtectedStore::platformStore() {
    static LinuxProtectedStore store;
    return &store;
}
