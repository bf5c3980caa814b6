#pragma once

#include "core/platform/protected_store.h"

#include <QHash>

// An in-memory protected store for tests of the move out of it.
class FakeProtectedStore : public ProtectedStore {
public:
    std::optional<QString> read(const QString &key) override;
    bool remove(const QString &key) override;

    void write(const QString &key, const QString &value) { m_entries.insert(key, value); }
    bool contains(const QString &key) const { return m_entries.contains(key); }
    // While set, remove() fails and keeps the entry.
    void setFailRemove(bool fail) { m_failRemove = fail; }
    int removeCalls() const { return m_removeCalls; }

private:
    QHash<QString, QString> m_entries;
    bool m_failRemove = false;
    int m_removeCalls = 0;
};
