#pragma once

#include <QString>

#include <optional>

// The operating system's protected per-user store (a keychain or credential vault), which an
// older version used for the configuration password. It is only read and emptied now: the one old
// value found there is moved into the encrypted values at start.
class ProtectedStore {
public:
    virtual ~ProtectedStore() = default;

    // The entry under the key; nothing when there is none. An empty text is an entry.
    virtual std::optional<QString> read(const QString &key) = 0;
    // Deletes the entry; true when it is gone afterwards.
    virtual bool remove(const QString &key) = 0;

    // The platform's store for this process.
    static ProtectedStore *platformStore();
};
