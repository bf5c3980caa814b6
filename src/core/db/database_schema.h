#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The tables' creation statements and the steps that bring an older file up to date. Runs on
// the database thread inside the opener's transaction.
namespace DatabaseSchema {

inline constexpr int kVersion = 12;

// Jobs saved before connections had names belong to the embedded server's connection.
inline constexpr const char *kUpgradeConnectionName = "Embedded Rclone";

QString jobTable();
QString historyTable();
QString mountsTable();
// The version 11 form, with the group name unique over the whole table.
QString jobGroupInfoTableV11();
// The current form: a group name is unique per process run and start time, because the server
// numbers its jobs from 1 again after every start.
QString jobGroupInfoTable();
QString transferredItemTable();
QString transferredItemIndex();
// The files that failed, by group: the run history counts them per group at start without
// reading every stored file.
QString failedItemIndex();

// Columns given to JobGroupInfo after version 12 without a new version: a newer version would make
// older builds set the whole file aside, whereas they read around a column they do not know. Each
// statement adds one column; new files get them too, so both have the same table.
QStringList addedJobGroupInfoColumns();
// The same for table history.
QStringList addedHistoryColumns();

// Every statement that makes a new database, in order.
QStringList creationStatements();

// `onConfigure`.
void configure(QSqlDatabase &db);
// `onCreate`.
void create(QSqlDatabase &db, int version);
// `onUpgrade`, from `oldVersion` to kVersion.
void upgrade(QSqlDatabase &db, int oldVersion, int newVersion);
// `_columnExists`: whether table JobGroupInfo has the column.
bool columnExists(QSqlDatabase &db, const QString &column);
// Whether the table has the column.
bool columnExistsIn(QSqlDatabase &db, const QString &table, const QString &column);
// Adds the indexes a file of the current version may lack (made before they existed); the
// tables stay as they are, so older builds of the same version read the file unchanged.
void ensureIndexes(QSqlDatabase &db);
// What restoreMissing() made again: whole tables (their content was lost) and single columns.
struct Restored {
    QStringList tables;
    QStringList columns;
    // A column that cannot be added to its table (a key, or required without a default): the
    // file cannot be mended in place.
    QString unmendable;
    bool any() const { return !tables.isEmpty() || !columns.isEmpty(); }
};
// Compares the file with the tables and columns the creation statements make and makes what is
// missing with those statements, inside one write transaction; the rest of the file is left as
// it is. Reads first, so a complete file takes no write lock.
Restored restoreMissing(QSqlDatabase &db);

// Adds the added columns a file lacks; false when one is still missing (the file cannot be
// written now), logged. Needs no transaction of its own.
bool ensureAddedColumns(QSqlDatabase &db);

} // namespace DatabaseSchema
