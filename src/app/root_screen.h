#pragma once

#include "gui/shell/window_glue.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;
class QVBoxLayout;

// The root screen of every window: applies the user's theme, always shows the main page (a
// placeholder until one is set), titles the window, and turns the window's events into the
// debounced geometry save and the close handling.
class RootScreen : public QWidget {
    Q_OBJECT
public:
    explicit RootScreen(QWidget *parent = nullptr);
    ~RootScreen() override;

    // Shows page in place of the current one and makes it the host of the common dialogs.
    void setMainPage(QWidget *page);
    QWidget *mainPage() const { return m_mainPage; }

    // Saves the window's position and size; run 2 s after the last move, resize, focus change
    // or maximise, in the main window only.
    void setGeometrySaver(std::function<void()> saver) { m_geometrySaver = std::move(saver); }
    // Takes over the window's close request (the tray notice, hiding or ending the process).
    // Without one, the window closes normally.
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    // Receives the usage events of the root screen ("dark_mode", "light_mode").
    static void setUsageEventHook(std::function<void(const QString &event)> hook);

    // True once any root screen of this process has been built.
    static bool hasBeenBuilt();
    bool isGeometrySavePending() const;

    static constexpr int kGeometrySaveDelayMs = WindowGlue::kGeometrySaveDelayMs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applySettings();
    void firstBuild();
    void scheduleGeometrySave();
    void watchWindow();

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_mainPage;
    QPointer<QWidget> m_watchedWindow;
    QTimer *m_geometryTimer;
    std::function<void()> m_geometrySaver;
    std::function<void()> m_closeHandler;
};
