/*
 * Builds SQL text with positional marks and runs it on the given connection. The insert, update,
 * remove and scalar helpers go through exec, which prepares, binds and runs in that order and
 * turns a failure of either database step into a DatabaseError. The helpers must therefore list
 * their arguments in the order in which the marks appear in the text.
 */
#include "core/db/db_statement.h"

#include "core/db/database_error.h"

#include <QSqlError>
#include <QStringList>

namespace DbStatement {

namespace {

[[noreturn]] void fail(const QSqlError &error, const QString &sql) {
    bool ok = false;
    // The driver gives its code as text; when that is empty or not a number, the exception carries
    // -1.
    const int code = error.nativeErrorCode().toInt(&ok);
    throw DatabaseError(error.text() + QStringLiteral(" (") + sql.simplified() +
                            QStringLiteral(")"),
                        ok ? code : -1);
}

} // namespace

QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &args) {
    QSqlQuery query(db);
    // This must be set before the query runs. The result can then be read only once, from front to
    // back with next().
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError(), sql);
    for (const QVariant &arg : args)
        query.addBindValue(arg);
    if (!query.exec())
        fail(query.lastError(), sql);
    return query;
}

QVariant scalar(QSqlDatabase &db, const QString &sql, const QVariantList &args) {
    QSqlQuery query = exec(db, sql, args);
    // A stored NULL and a missing row both come back as a null variant, so callers cannot tell
    // them apart.
    return query.next() ? query.value(0) : QVariant();
}

qint64 insert(QSqlDatabase &db, const QString &table, const ColumnValues &values,
              Conflict conflict) {
    // With replace, SQLite deletes the conflicting row and inserts a new one, so columns missing
    // from the values get their defaults and not their old contents.
    const QString verb = conflict == Conflict::replace ? QStringLiteral("INSERT OR REPLACE INTO ")
                                                       : QStringLiteral("INSERT INTO ");
    QString sql;
    QVariantList args;
    if (values.isEmpty()) {
        // SQLite has no syntax for an empty column list, so a record with nothing written needs
        // this form.
        sql = verb + table + QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList columns;
        QStringList marks;
        for (const auto &[column, value] : values) {
            columns.append(column);
            marks.append(QStringLiteral("?"));
            args.append(value);
        }
        sql = verb + table + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
              QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    QSqlQuery query = exec(db, sql, args);
    return query.lastInsertId().toLongLong();
}

int update(QSqlDatabase &db, const QString &table, const ColumnValues &values, const QString &where,
           const QVariantList &whereArgs) {
    // An empty SET list would be a syntax error.
    if (values.isEmpty())
        return 0;
    QStringList assignments;
    QVariantList args;
    for (const auto &[column, value] : values) {
        assignments.append(column + QStringLiteral(" = ?"));
        args.append(value);
    }
    // The SET marks precede the WHERE marks, so their values must too: setting a and b to 1 and 2
    // where id is 7 binds 1, 2, 7.
    args.append(whereArgs);
    const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                        assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + where;
    return exec(db, sql, args).numRowsAffected();
}

int remove(QSqlDatabase &db, const QString &table, const QString &where,
           const QVariantList &whereArgs) {
    QString sql = QStringLiteral("DELETE FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return exec(db, sql, whereArgs).numRowsAffected();
}

} // namespace DbStatement
