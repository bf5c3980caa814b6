#pragma once

#include "core/jobs/transfer_row.h"
#include "gui/shell/info_panel/info_table_model.h"

#include <QFontMetrics>
#include <QHash>
#include <QList>

#include <array>

// The transfers table: the rows the panel shows, in ten columns. The display texts are
// what each cell says; the delegate draws the chips, bars and buttons from the row itself.
class TransferTableModel : public InfoTableModel {
    Q_OBJECT
public:
    enum Column {
        ExpandColumn,
        JobColumn,
        SourceColumn,
        DestinationColumn,
        StatusColumn,
        ProgressColumn,
        PercentageColumn,
        TimeLeftColumn,
        SpeedColumn,
        CancelColumn,
        ColumnCount
    };
    // The least widths; the source and destination share the rest of the table's width.
    static constexpr int kWidths[ColumnCount] = {32, 116, 120, 120, 130, 112, 70, 70, 100, 36};
    static constexpr int kRowHeight = 52;

    explicit TransferTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The cell's data for a row, as data() gives it for the row's index.
    static QVariant cellData(const TransferJob &row, int column, int role);
    // Everything a cell's painting depends on: equal for two rows, the cell looks the same.
    static QString cellLook(const TransferJob &row, int column);

    // Replaces the rows: a reset when rows came or went, else one update of every cell (the
    // view paints only the rows in sight).
    void setRows(QList<TransferJob> rows);
    // Replaces the rows of one group by its rows now (the ones shown, in order): only they are
    // announced inserted or removed, and of rows that stay only the cells that look different
    // from what was last announced are announced changed. False when the group has no rows here
    // while it now has some (the caller then replaces all rows).
    bool updateGroup(const JobGroupInfoPtr &group, QList<TransferJob> rows);
    const QList<TransferJob> &rows() const { return m_rows; }
    const TransferJob &rowAt(int row) const { return m_rows.at(row); }

    // Whether a row offers its expand button, its cancel button or a clickable status chip.
    static bool hasExpandButton(const TransferJob &row) { return !row.isChild; }
    static bool hasCancelButton(const TransferJob &row) { return !row.isChild && !row.isFinish; }
    static bool hasErrorChip(const TransferJob &row);
    // The progress cell's size line, when it has one.
    static QString sizeLine(const TransferJob &row);
    static QString filesLine(const TransferJob &row);
    // The files line as it fits `width`: whole, else the count alone, else the count elided.
    static QString fittedFilesLine(const TransferJob &row, const QFontMetrics &metrics, int width);

protected:
    QString headerText(int section) const override;

private:
    void indexGroups();
    // Puts `rows` in place from `first` on and announces the cells that changed their look.
    void replaceRows(int first, QList<TransferJob> rows);

    // Each row's cell looks as last announced, by hash; empty where unknown (the row's next
    // update announces it whole). Kept apart from the rows, since a row reads its status from
    // its group, which changes in place.
    using Looks = std::array<size_t, ColumnCount>;
    QList<Looks> m_looks;

    QList<TransferJob> m_rows;
    // Where each group's row is.
    QHash<const JobGroupInfo *, int> m_groupRow;
};
