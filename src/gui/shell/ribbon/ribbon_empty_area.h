#pragma once

#include <QWidget>

// The free part of a ribbon row: no hover or click feedback and the plain arrow pointer; a click
// closes an unpinned ribbon, a drag moves the window.
class RibbonEmptyArea : public QWidget {
    Q_OBJECT
public:
    explicit RibbonEmptyArea(QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
