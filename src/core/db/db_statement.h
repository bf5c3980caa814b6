#pragma once

#include "core/db/db_row.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Statement helpers for the database thread. Values are always bound, never spliced into the
// text; only column and table names from this code are. Every failure throws DatabaseError.
namespace DbStatement {

QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &args = {});

// The first column of the first row, or a null value when there is no row.
QVariant scalar(QSqlDatabase &db, const QString &sql, const QVariantList &args = {});

enum class Conflict { abort, replace };

// Inserts the values (DEFAULT VALUES when there are none); the new row id.
qint64 insert(QSqlDatabase &db, const QString &table, const ColumnValues &values,
              Conflict conflict = Conflict::replace);

// Updates the rows matching `where`; the number of rows changed. No values changes nothing.
int update(QSqlDatabase &db, const QString &table, const ColumnValues &values, const QString &where,
           const QVariantList &whereArgs);

// Deletes the rows matching `where` (every row for an empty `where`); the number deleted.
int remove(QSqlDatabase &db, const QString &table, const QString &where = {},
           const QVariantList &whereArgs = {});

template <typename Record>
QList<Record> select(QSqlDatabase &db, const QString &sql, const QVariantList &args = {}) {
    QSqlQuery query = exec(db, sql, args);
    return DbRow::readAll<Record>(query);
}

} // namespace DbStatement
