#pragma once

#include <QColor>
#include <QWidget>

// A strip or corner of the frameless main window from which the user resizes it. A double click
// on a top or bottom edge grip stretches the window to the screen's full height.
class WindowGrip : public QWidget {
    Q_OBJECT
public:
    WindowGrip(Qt::Edges edges, Qt::CursorShape cursor, int width, int height,
               QColor color = Qt::transparent, QWidget *parent = nullptr);

    Qt::Edges edges() const { return m_edges; }
    void setColor(const QColor &color);
    // Whether a double click stretches the window vertically.
    bool maximizesVertically() const;
    void maximizeVertically();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    Qt::Edges m_edges;
    QColor m_color;
    bool m_pressed = false;
    QPoint m_pressPos;
};
