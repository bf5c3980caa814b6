#pragma once

#include "core/model/file_item.h"

#include <QList>
#include <QWidget>

#include <functional>

// The suggestion box under the path field: the sub-folders of what is being typed, one row each,
// with a highlighted row driven by the field's Up and Down keys. It never takes the focus.
class PathBarPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kMaxHeight = 300;
    static constexpr int kRowHeight = 32;

    explicit PathBarPopup(std::function<void(FileItemPtr)> onChosen, QWidget *parent = nullptr);

    void setFolders(QList<FileItemPtr> folders);
    const QList<FileItemPtr> &folders() const { return m_folders; }
    int selectedIndex() const { return m_selected; }

    // Down: the first row, then the next, wrapping; Up: the row before, from the first to none.
    void moveDown();
    void moveUp();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int rowAt(int y) const;
    void ensureVisible(int row);
    int contentHeight() const;

    std::function<void(FileItemPtr)> m_onChosen;
    QList<FileItemPtr> m_folders;
    int m_selected = -1;
    int m_hovered = -1;
    int m_offset = 0;
};
