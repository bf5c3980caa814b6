#pragma once

#include "core/model/file_item.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

class QTimer;

// The rows of the file list and its selection. Rows are entries told apart by identity; row 0 is
// the "." or ".." row the list makes, which is never selected. A large listing shows its first
// rows at once and the rest on the next event-loop turn, so the list is on the screen before the
// view has taken in a million rows.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, dateModified, type, size, columnCount_ };
    enum Role { SelectedRole = Qt::UserRole + 1, EntryRole };
    static constexpr int kFirstChunk = 2000;
    // Showing or leaving a listing of at least this many rows hands the memory it freed back to
    // the system.
    static constexpr int kLargeListing = 10000;

    explicit FileListModel(QObject *parent = nullptr);

    // Replaces every row and empties the selection (new entries are new objects).
    void setRows(QList<FileItemPtr> rows);
    void clear();
    // All rows, also those not yet handed to the views.
    const QList<FileItemPtr> &allRows() const { return m_rows; }
    bool isFilling() const { return m_shown < m_rows.size(); }
    FileItemPtr item(int row) const;
    int rowOf(const FileItemPtr &item) const;
    static bool isFirstRow(const FileItem &item);

    // Selection in the order rows were selected.
    QList<FileItemPtr> selection() const { return m_selected; }
    void setSelection(const QList<FileItemPtr> &items);
    bool isSelected(const FileItemPtr &item) const;
    std::optional<int> lastTappedIndex() const { return m_lastTapped; }

    // A primary click on a row. Returns true for the ".." row, which the list then enters.
    bool singleTap(int row, bool ctrl, bool shift);
    // The row's check box; on row 0 the select-all box.
    void toggleCheckBox(int row);
    Qt::CheckState selectAllState() const;
    // The selection box: every row other than row 0 in [first, last].
    void selectRange(int first, int last);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;

    // Texts of the cells, as shown. A short date leaves out the time.
    static QString dateText(const QString &modTime, bool shortDate = false);
    // A narrow list shows dates without their time, so that names keep their room; the whole
    // date is then the cell's tooltip.
    void setShortDates(bool shortDates);
    bool shortDates() const { return m_shortDates; }
    QString typeText(const FileItem &item) const;

Q_SIGNALS:
    void selectionChanged();
    // Every row of the last setRows() is in the model.
    void filled();

private:
    void insertNextChunk();
    void releaseFreedMemoryLater();
    void selectionReplaced(const QList<FileItemPtr> &items);

    QList<FileItemPtr> m_rows;
    qsizetype m_shown = 0;
    bool m_shortDates = false;
    QTimer *m_fill;
    QList<FileItemPtr> m_selected;
    QSet<const FileItem *> m_selectedSet;
    std::optional<int> m_lastTapped;
    mutable QHash<QString, QString> m_typeCache;
};
