#pragma once

#include "core/rc/api_call_log.h"
#include "gui/shell/info_panel/info_table_model.h"

#include <QList>

// The call log as a table: time, level, operation, a sentence on the outcome, and the message.
class CallLogTableModel : public InfoTableModel {
    Q_OBJECT
public:
    enum Column {
        TimeColumn,
        EventTypeColumn,
        JobTypeColumn,
        MessageColumn,
        DetailsColumn,
        ColumnCount
    };
    static constexpr int kWidths[ColumnCount] = {220, 100, 120, 350, 0};
    static constexpr int kRowHeight = 32;

    explicit CallLogTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setEntries(QList<APICallLog> entries);
    const QList<APICallLog> &entries() const { return m_entries; }

    // "yyyy-MM-dd HH:mm:ss.zzz" (microseconds follow when the time has any).
    static QString timeText(const QDateTime &time);
    // The sentence of the outcome: success, failure or error, with the operation.
    static QString outcomeSentence(const APICallLog &entry);

protected:
    QString headerText(int section) const override;

private:
    QList<APICallLog> m_entries;
};
