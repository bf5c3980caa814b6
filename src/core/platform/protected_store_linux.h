#pragma once

#include "core/platform/protected_store.h"

// No earlier version ever wrote to a keychain on Linux, so there is nothing to move: the store
// holds no entry and deleting always succeeds.
class LinuxProtectedStore : public ProtectedStore {
public:
    std::optional<QString> read(const QString &key) override;
    bool remove(const QString &key) override;
};
