#pragma once

#include "core/jobs/transfer_row.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class CustomTabItem;
class InfoViewFeaturesTab;
class InfoViewJobsTabView;
class InfoViewLogTabView;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class SelectableButtonGroup;

// The information panel below the explorer panels: a tab strip with the transfers, the call log
// (unless the setting hides it) and the forum's upcoming features; beside the strip, the
// transfers filter and the clear-completed button, or the clear-logs button. Every tab is made
// with the panel and keeps its state while hidden. The panel fills the box the main page gives
// it.
class InfoView : public QWidget {
    Q_OBJECT
public:
    // The tabs, identified by their labels.
    enum class Tab { transferring, log, features };
    static constexpr int kStripWidth = 650;
    static constexpr int kStripHeight = 32;
    static constexpr int kTabWidth = 200;

    using OpenSourceAndDestination = std::function<void(QString src, QString dst)>;

    explicit InfoView(OpenSourceAndDestination openSourceAndDestination, QWidget *parent = nullptr);

    // The shown tabs in their order.
    QList<Tab> shownTabs() const;
    int selectedPosition() const { return m_selected; }
    // The width of each tab for a panel of that width and count of tabs.
    static int tabWidthFor(int panelWidth, int tabCount);
    // The same, narrowed where the filter beside the strip needs the room.
    int effectiveTabWidth(int tabCount) const;
    // The label of a tab's usage event ("Transfer", "Log", "Features").
    static QString eventName(Tab tab);
    // The transfer filter buttons' labels, in the order of TransfersFilter.
    static QStringList filterLabels();

    void selectTab(int position);
    void applyFilter(TransfersFilter filter);
    void selectFilterButton(int position);
    void clearCompleted();
    void clearJobStateLogs();

    InfoViewJobsTabView *jobsTab() const { return m_jobs; }
    InfoViewLogTabView *logTab() const { return m_log; }
    InfoViewFeaturesTab *featuresTab() const { return m_features; }
    SelectableButtonGroup *filterButtons() const { return m_filters; }
    QToolButton *clearCompletedButton() const { return m_clearCompleted; }
    QToolButton *clearLogsButton() const { return m_clearLogs; }
    CustomTabItem *tabItem(int position) const { return m_tabItems.value(position); }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void rebuildStrip();
    void layoutPages();
    void onFoldersPublished();
    QWidget *pageOf(Tab tab) const;
    QString titleOf(Tab tab) const;

    int m_selected = 0;
    bool m_showLog = true;

    QWidget *m_header = nullptr;
    QScrollArea *m_strip = nullptr;
    QWidget *m_stripBody = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QList<CustomTabItem *> m_tabItems;
    SelectableButtonGroup *m_filters = nullptr;
    QToolButton *m_clearCompleted = nullptr;
    QToolButton *m_clearLogs = nullptr;
    QWidget *m_pages = nullptr;
    InfoViewJobsTabView *m_jobs = nullptr;
    InfoViewLogTabView *m_log = nullptr;
    InfoViewFeaturesTab *m_features = nullptr;
};
