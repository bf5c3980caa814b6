#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <utility>

// An optional text in the room of one QString: absent is the null string, a present empty text
// is kept as a non-null empty one. Reads like std::optional<QString>; entries of a folder listing
// carry three of these, so the eight bytes saved on each count in a folder of 100,000 entries.
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(const QString &text)
        : m_text(present(text)) {}
    OptionalText(QString &&text)
        : m_text(present(std::move(text))) {}
    OptionalText(const char *text)
        : m_text(present(QString::fromUtf8(text))) {}
    OptionalText(const std::optional<QString> &text) {
        if (text)
            m_text = present(*text);
    }

    OptionalText &operator=(std::nullopt_t) {
        m_text = QString();
        return *this;
    }

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    // Only read access: a change through a reference could turn a present text into absent.
    const QString &operator*() const { return m_text; }
    const QString *operator->() const { return &m_text; }
    const QString &value() const {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    QString value_or(const QString &fallback) const { return has_value() ? m_text : fallback; }
    void reset() { m_text = QString(); }

    operator std::optional<QString>() const {
        return has_value() ? std::optional<QString>(m_text) : std::nullopt;
    }

    friend bool operator==(const OptionalText &a, const OptionalText &b) {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const OptionalText &a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalText &a, const QString &b) {
        return a.has_value() && a.m_text == b;
    }
    friend bool operator==(const OptionalText &a, const char *b) {
        return a.has_value() && a.m_text == QString::fromUtf8(b);
    }
    friend bool operator==(const OptionalText &a, const std::optional<QString> &b) {
        return a == OptionalText(b);
    }

private:
    static QString present(QString text) {
        if (text.isNull())
            return QString::fromLatin1(QByteArrayView("", 0)); // empty, yet not null
        return text;
    }

    QString m_text;
};

// An optional text that is nearly always absent, in the room of one pointer: absent costs eight
// bytes, present one small allocation. Reads like std::optional<QString>.
class RareText {
public:
    RareText() = default;
    RareText(std::nullopt_t) {}
    RareText(const QString &text)
        : m_text(std::make_unique<QString>(text)) {}
    RareText(const char *text)
        : m_text(std::make_unique<QString>(QString::fromUtf8(text))) {}
    RareText(const std::optional<QString> &text) {
        if (text)
            m_text = std::make_unique<QString>(*text);
    }
    RareText(const RareText &other)
        : RareText(std::optional<QString>(other)) {}
    RareText(RareText &&) noexcept = default;
    RareText &operator=(const RareText &other) {
        if (this != &other)
            m_text = other.m_text ? std::make_unique<QString>(*other.m_text) : nullptr;
        return *this;
    }
    RareText &operator=(RareText &&) noexcept = default;
    RareText &operator=(std::nullopt_t) {
        m_text.reset();
        return *this;
    }

    bool has_value() const { return bool(m_text); }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return *m_text; }
    const QString *operator->() const { return m_text.get(); }
    const QString &value() const {
        if (!has_value())
            throw std::bad_optional_access();
        return *m_text;
    }
    QString value_or(const QString &fallback) const { return m_text ? *m_text : fallback; }
    void reset() { m_text.reset(); }

    operator std::optional<QString>() const {
        return m_text ? std::optional<QString>(*m_text) : std::nullopt;
    }

    friend bool operator==(const RareText &a, const RareText &b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const RareText &a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const RareText &a, const QString &b) { return a.has_value() && *a == b; }
    friend bool operator==(const RareText &a, const char *b) {
        return a.has_value() && *a == QString::fromUtf8(b);
    }
    friend bool operator==(const RareText &a, const std::optional<QString> &b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

private:
    std::unique_ptr<QString> m_text;
};
