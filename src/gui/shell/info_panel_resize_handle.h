#pragma once

#include <QWidget>

// The strip above the information panel: dragging it up or down reports each movement.
class InfoPanelResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 10;

    explicit InfoPanelResizeHandle(QWidget *parent = nullptr);

Q_SIGNALS:
    // Vertical movement since the last report, positive downwards.
    void dragged(qreal delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_dragging = false;
    qreal m_lastY = 0;
};
