#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

// Makes a widget a handle of its frameless window: a drag that starts on the widget itself (not
// on a child that takes the press) moves the window; a double click runs the given action.
class WindowDragFilter : public QObject {
    Q_OBJECT
public:
    WindowDragFilter(QWidget *widget, std::function<void()> onDoubleClick = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    std::function<void()> m_onDoubleClick;
    bool m_pressed = false;
    QPoint m_pressPos;
};
