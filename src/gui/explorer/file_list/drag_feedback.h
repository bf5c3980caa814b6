#pragma once

#include "core/model/file_item.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QDragMoveEvent;

// What a drag of entries tells the user. The picture under the pointer is made once, when the
// drag starts (the windowing system may not change it during a drag), so it names only what is
// dragged. The action ("Move to" or "Copy to" and the folder that would take the entries, or
// "Cannot drop here") is this widget, which the view under the pointer shows beside it; it
// follows the Ctrl key and the shared drag target, and the target's row is highlighted.
class DragFeedback : public QWidget {
    Q_OBJECT
    // What the hint says, as one line ("Copy to docs", "Cannot drop here").
    Q_PROPERTY(QString text READ text)
public:
    DragFeedback(FileItemPtr dragged, FileItemPtr target, bool ctrlDown, QWidget *parent = nullptr);

    FileItemPtr dragTarget() const { return m_target; }
    bool isControlKeyPressed() const { return m_ctrl; }
    // Whether the shown action is a move.
    bool showsMove() const;
    QString actionText() const;
    QString targetText() const;
    QString text() const;

    QSize sizeHint() const override;

    // The colours the hint and the picture paint with in the theme in use: an opaque
    // background, and text that reads on it.
    static QColor backgroundColor();
    static QColor textColor();

    // The picture of the dragged entries: the first one's icon and name, and how many more.
    static QPixmap draggedPicture(const QList<FileItemPtr> &items, const QFont &font,
                                  qreal devicePixelRatio);

    // The hint of a view: shown beside the pointer while a drag of entries moves over the view,
    // hidden when it leaves or drops.
    // One hint shows at a time: the one of the view the drag is over now. A view is not always
    // told that the drag left it (a drag that leaves a part of it that takes no drops), so a
    // hint that shows hides the one shown before.
    void followDrag(QDragMoveEvent *event, const QList<FileItemPtr> &items, const QPoint &pos);
    void endDrag();
    // Hides whichever hint is shown: the drag ended.
    static void endAllDrags();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FileItemPtr m_dragged;
    FileItemPtr m_target;
    bool m_ctrl;
    // The view that shows it; the hint itself lies in the view's window while a drag moves.
    QPointer<QWidget> m_view;
};
