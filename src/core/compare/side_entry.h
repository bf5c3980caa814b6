#pragma once

#include "core/compare/compact_file_item.h"

#include <memory>
#include <optional>

// One side of a compare row: the entry, or none. Rows made by a walk share the entry where its
// listing keeps it instead of holding a copy, so a row of 100,000 costs a few pointers, not two
// whole entries: the first compare after a start spent most of its pairing writing fresh memory
// for the copies. Read like an optional; a new entry (a copy's result) replaces it whole.
class SideEntry {
public:
    SideEntry() = default;
    SideEntry(std::nullopt_t) {}
    SideEntry(const CompactFileItem &entry)
        : m_entry(std::make_shared<const CompactFileItem>(entry)) {}
    SideEntry(const std::optional<CompactFileItem> &entry) {
        if (entry)
            m_entry = std::make_shared<const CompactFileItem>(*entry);
    }
    // An entry owned by something else, e.g. one held in a listing shared by many rows.
    explicit SideEntry(std::shared_ptr<const CompactFileItem> entry)
        : m_entry(std::move(entry)) {}

    bool has_value() const { return bool(m_entry); }
    explicit operator bool() const { return has_value(); }
    const CompactFileItem &operator*() const { return *m_entry; }
    const CompactFileItem *operator->() const { return m_entry.get(); }
    void reset() { m_entry.reset(); }

    // The same entry, or none on both.
    bool operator==(const SideEntry &other) const {
        return m_entry == other.m_entry || (m_entry && other.m_entry && *m_entry == *other.m_entry);
    }

private:
    std::shared_ptr<const CompactFileItem> m_entry;
};
