#pragma once

#include <optional>
#include <utility>

// One column of a row record. A field is unset (never assigned, left out of writes) or set; a set
// field may hold null, which is written as NULL. A preset field is unset but holds a value, and
// that value is written like a set one.
template <typename T> class DbField {
public:
    DbField() = default;

    static DbField preset(T value) {
        DbField field;
        field.m_value = std::move(value);
        return field;
    }

    bool isSet() const { return m_set; }
    bool hasValue() const { return m_value.has_value(); }
    bool isNull() const { return !m_value.has_value(); }
    // Whether a write of the record sends this column.
    bool isWritten() const { return m_set || m_value.has_value(); }

    const std::optional<T> &value() const { return m_value; }
    T valueOr(T fallback) const { return m_value.value_or(std::move(fallback)); }

    void set(T value) {
        m_set = true;
        m_value = std::move(value);
    }
    void setNull() {
        m_set = true;
        m_value.reset();
    }
    void setOptional(std::optional<T> value) {
        m_set = true;
        m_value = std::move(value);
    }
    void unset() {
        m_set = false;
        m_value.reset();
    }

    DbField &operator=(T value) {
        set(std::move(value));
        return *this;
    }
    DbField &operator=(std::nullopt_t) {
        setNull();
        return *this;
    }

    bool operator==(const DbField &other) const = default;

private:
    bool m_set = false;
    std::optional<T> m_value;
};
