#pragma once

#include "core/db/db_field.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

// Column name to value, in column order: what an insert or update of a row record sends.
using ColumnValues = QList<QPair<QString, QVariant>>;

// Conversions between row-record fields and SQL values, and the generic read and write of a
// record type. A record type provides
//     template <typename Self, typename F> static void visitFields(Self &self, F &&f);
// calling f(columnName, field) for every column in table order.
namespace DbRow {

QVariant toSql(const DbField<qint64> &field);
QVariant toSql(const DbField<double> &field);
QVariant toSql(const DbField<QString> &field);
// Truth values are stored as 1 or 0.
QVariant toSql(const DbField<bool> &field);

// Sets the field from a stored value, converting a value of another basic kind; NULL, and text
// that does not parse as the field's kind, set null.
void fromSql(DbField<qint64> &field, const QVariant &value);
void fromSql(DbField<double> &field, const QVariant &value);
void fromSql(DbField<QString> &field, const QVariant &value);
void fromSql(DbField<bool> &field, const QVariant &value);

nlohmann::ordered_json toJsonValue(const DbField<qint64> &field);
nlohmann::ordered_json toJsonValue(const DbField<double> &field);
nlohmann::ordered_json toJsonValue(const DbField<QString> &field);
nlohmann::ordered_json toJsonValue(const DbField<bool> &field);

// Every column in order, null where the field holds no value.
template <typename Record> nlohmann::ordered_json toJson(const Record &record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    Record::visitFields(record, [&object](const char *name, const auto &field) {
        object[name] = toJsonValue(field);
    });
    return object;
}

template <typename Record> ColumnValues toColumnValues(const Record &record) {
    ColumnValues values;
    Record::visitFields(record, [&values](const char *name, const auto &field) {
        if (field.isWritten())
            values.append({QString::fromLatin1(name), toSql(field)});
    });
    return values;
}

// Reads every remaining row of an executed query. Fields whose column the result lacks stay
// unset.
template <typename Record> QList<Record> readAll(QSqlQuery &query) {
    QList<int> indexes;
    const QSqlRecord columns = query.record();
    Record probe;
    Record::visitFields(probe, [&](const char *name, auto &) {
        indexes.append(columns.indexOf(QString::fromLatin1(name)));
    });
    QList<Record> rows;
    while (query.next()) {
        Record row;
        int i = 0;
        Record::visitFields(row, [&](const char *, auto &field) {
            const int column = indexes.at(i++);
            if (column >= 0)
                fromSql(field, query.value(column));
        });
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace DbRow
