/*
 * Ties a database transaction to the lifetime of an object: the constructor begins it, and the
 * destructor rolls back what was not ended before.
 */
#include "core/db/immediate_transaction.h"

#include "core/db/db_statement.h"

#include <QSqlQuery>

ImmediateTransaction::ImmediateTransaction(QSqlDatabase &db)
    : m_db(db) {
    DbStatement::exec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
}

ImmediateTransaction::~ImmediateTransaction() {
    if (m_open) {
        // A plain query ignores a failure here, whereas DbStatement::exec would throw out of a
        // destructor.
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("ROLLBACK"));
    }
}

void ImmediateTransaction::commit() {
    DbStatement::exec(m_db, QStringLiteral("COMMIT"));
    // Cleared only once COMMIT has succeeded, so a commit that throws is still rolled back by the
    // destructor.
    m_open = false;
}

void ImmediateTransaction::rollback() {
    // Cleared first, so the destructor does not try a second time if this ROLLBACK throws.
    m_open = false;
    DbStatement::exec(m_db, QStringLiteral("ROLLBACK"));
}
