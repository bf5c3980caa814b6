#pragma once

#include <QHeaderView>
#include <QPoint>
#include <QTableView>

#include <optional>

class ExplorerListView;

// The file list's table. It keeps no selection of its own: presses, the selection box, drags and
// drops are handed to the list, which owns the selection. A table of fixed row heights: a view
// that lays out an item per row spends a layout of every row on each chunk of a large listing,
// hundreds of milliseconds at a million rows.
class FileListTable : public QTableView {
    Q_OBJECT
public:
    explicit FileListTable(ExplorerListView *list);

    // The column titles.
    QHeaderView *header() const { return horizontalHeader(); }
    // The row under the pointer, dimmed across its width; -1 for none.
    int hoveredRow() const { return m_hoveredRow; }

    // The row at a vertical viewport position, whether or not it is filled in yet; -1 for none.
    int rowAtY(int y) const;
    bool isDragSelecting() const { return m_dragSelecting; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void setHoveredRow(int row);
    void updateRow(int row);

    ExplorerListView *m_list;
    std::optional<QPoint> m_pressPos;
    int m_pressRow = -1;
    int m_hoveredRow = -1;
    bool m_pressOnName = false;
    bool m_pressOnCheckBox = false;
    bool m_dragSelecting = false;
    bool m_moved = false;
    // Box corners in content coordinates (the scroll offset added), so scrolling keeps them.
    QPoint m_dragStart;
    QPoint m_dragEnd;
};
