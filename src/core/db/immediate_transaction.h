#pragma once

#include <QSqlDatabase>

// A write transaction that takes the write lock at once (BEGIN IMMEDIATE), so that several
// processes sharing the file queue on the busy timeout instead of failing half-way. Rolled back
// unless committed.
class ImmediateTransaction {
public:
    explicit ImmediateTransaction(QSqlDatabase &db);
    ~ImmediateTransaction();
    ImmediateTransaction(const ImmediateTransaction &) = delete;
    ImmediateTransaction &operator=(const ImmediateTransaction &) = delete;

    void commit();
    void rollback();

private:
    QSqlDatabase &m_db;
    bool m_open = true;
};
