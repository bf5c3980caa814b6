#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class DialogOverlay;
class QLabel;
class QAbstractButton;
class QVBoxLayout;

// The settings: four tabs whose controls store their setting the moment they change (no OK, no
// Apply). Each tab's page is created when it is shown and discarded when another is shown.
// Leaving the embedded-rclone tab or closing the dialog while its settings wait for a restart
// asks whether to restart now, discard the changes or go back.
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    enum Tab { general = 0, interfaceAndNotifications = 1, embeddedRclone = 2, networkAndMisc = 3 };
    static constexpr int kTabCount = 4;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 750;

    explicit SettingsDialog(int tab = general, QWidget *parent = nullptr);

    int currentTab() const { return m_current; }
    QWidget *currentPage() const { return m_page; }
    QAbstractButton *tabButton(int index) const { return m_tabs.value(index); }

    // A click on a tab: the page changes at once; leaving the embedded-rclone tab with a restart
    // pending then opens the guard over the new tab.
    void clickTab(int index);
    // A change that never asks (the guard's "Go back", the first page).
    void selectTab(int index);

    void setOverlay(DialogOverlay *overlay);

    // 800 x 750, smaller only when the window is.
    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return {480, 360}; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showTab(int index);
    // Close: asks first while a restart is pending.
    void closeDialog();
    // closing: the dialog closes after a restart or a discard.
    void openRestartGuard(bool closing);
    void retranslate();
    static QString tabLabel(int index);

    QLabel *m_title;
    QList<QAbstractButton *> m_tabs;
    QWidget *m_panel;
    QVBoxLayout *m_panelLayout;
    QWidget *m_page = nullptr;
    QAbstractButton *m_close;
    int m_current = -1;
    bool m_retranslateQueued = false;
    QPointer<DialogOverlay> m_overlay;
};

// Opens the settings over context's window (the main page when null) on the given tab and
// returns at once. The returned layer is for tests; callers need not keep it.
DialogOverlay *openSettingsDialog(QWidget *context, int tab = SettingsDialog::general);
