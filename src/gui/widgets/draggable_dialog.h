#pragma once

#include <QWidget>

// A layer as large as the window on which a dialog can be moved by dragging it. The first time
// the layer has a size the dialog is centred (with fixed margins); afterwards it stays wherever
// the user left it, even partly outside the window.
class DraggableDialog : public QWidget {
    Q_OBJECT
public:
    DraggableDialog(QWidget *child, int width, int height, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QPoint childPosition() const { return m_position; }
    bool isPlaced() const { return m_placed; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();

    QWidget *m_child;
    QSize m_childSize;
    QPoint m_position;
    bool m_placed = false;
    bool m_dragging = false;
    QPointF m_lastDragPoint;
};
