#pragma once

#include "core/model/file_item.h"

#include <QWidget>

// The picture under the pointer while entries are dragged: "Move to" or "Copy to" and the folder
// that would take them, or "Cannot drop here". It follows the Ctrl key and the shared drag target.
class DragFeedback : public QWidget {
    Q_OBJECT
public:
    DragFeedback(FileItemPtr dragged, FileItemPtr target, bool ctrlDown, QWidget *parent = nullptr);

    FileItemPtr dragTarget() const { return m_target; }
    bool isControlKeyPressed() const { return m_ctrl; }
    // Whether the shown action is a move.
    bool showsMove() const;
    QString actionText() const;
    QString targetText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FileItemPtr m_dragged;
    FileItemPtr m_target;
    bool m_ctrl;
};
