/*
 * Keeps entries in a hash and lets a test make removals fail.
 */
#include "core/platform/protected_store_fake.h"

std::optional<QString> FakeProtectedStore::read(const QString &key) {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

bool FakeProtectedStore::remove(const QString &key) {
    // Counted before the failure check, so refused calls count too.
    ++m_removeCalls;
    if (m_failRemove) {
        return false;
    }
    m_entries.remove(key);
    return true;
}
