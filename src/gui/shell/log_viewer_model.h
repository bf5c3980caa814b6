#pragma once

#include "core/base/app_log.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

// The entries of an application log, newest first, each with its own expanded flag. Follows the
// log as lines are added, dropped or cleared.
class LogViewerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LevelRole = Qt::UserRole + 1, TimeRole, ExpandedRole, EntryTextRole };

    explicit LogViewerModel(AppLogger *logger, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    AppLogEntry entryAt(int row) const { return m_rows.at(row).entry; }
    void setAllExpanded(bool expanded);
    // New rows take this flag.
    bool expandByDefault() const { return m_expandByDefault; }

    // One line for copying and saving: time, level and message.
    static QString entryText(const AppLogEntry &entry);
    static QString timeText(const QDateTime &time);

private:
    struct Row {
        AppLogEntry entry;
        bool expanded;
    };
    void reload();
    void append(const AppLogEntry &entry);
    void followChange();

    QPointer<AppLogger> m_logger;
    QList<Row> m_rows;
    bool m_expandByDefault = true;
};
