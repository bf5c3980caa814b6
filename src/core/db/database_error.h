#pragma once

#include <QString>

#include <stdexcept>

// A failed database operation. Operations that let failures reach their caller throw this from
// their co_await.
class DatabaseError : public std::runtime_error {
public:
    // `nativeCode` is SQLite's result code when SQLite reported the failure, else -1.
    explicit DatabaseError(const QString &message, int nativeCode = -1);

    QString message() const;
    int nativeCode() const { return m_nativeCode; }
    // SQLite's primary result code (the low byte of an extended code), or -1.
    int primaryCode() const { return m_nativeCode < 0 ? -1 : (m_nativeCode & 0xff); }

private:
    int m_nativeCode;
};
