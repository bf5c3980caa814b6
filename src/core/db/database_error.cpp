/*
 * Stores the message as UTF-8 in std::runtime_error and decodes it on request.
 */
#include "core/db/database_error.h"

DatabaseError::DatabaseError(const QString &message, int nativeCode)
    : std::runtime_error(message.toStdString())
    , m_nativeCode(nativeCode) {}

QString DatabaseError::message() const {
    return QString::fromStdString(what());
}
