#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include <QLabel>
class TitleBarButton;
class WindowGrip;

// The main page's own title bar in place of the system's: a 2-pixel top resize edge above a
// 32-pixel bar in the theme's primary colour with the program's icon and name, the main window's
// home mark, and the minimise, maximise or restore and close buttons between two corner grips.
// Dragging the bar moves the window; a double click maximises or restores it.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEdgeHeight = 2;
    static constexpr int kBarHeight = 32;

    // onClose runs the close flow; the home mark shows only in the main window.
    TitleBar(bool isMainWindow, std::function<void()> onClose, QWidget *parent = nullptr);

    QWidget *homeMark() const { return m_home; }
    TitleBarButton *minimizeButton() const { return m_minimize; }
    TitleBarButton *maximizeButton() const { return m_maximize; }
    TitleBarButton *closeButton() const { return m_close; }
    WindowGrip *topEdgeGrip() const { return m_topEdge; }
    WindowGrip *topLeftGrip() const { return m_topLeft; }
    WindowGrip *topRightGrip() const { return m_topRight; }

    void toggleMaximized();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyTheme();
    void updateMaximizeIcon();
    void retranslate();

    std::function<void()> m_onClose;
    WindowGrip *m_topEdge;
    WindowGrip *m_topLeft;
    WindowGrip *m_topRight;
    QLabel *m_title;
    QLabel *m_home = nullptr;
    TitleBarButton *m_minimize;
    TitleBarButton *m_maximize;
    TitleBarButton *m_close;
    QPointer<QWidget> m_watchedWindow;
};
