#pragma once

#include "core/db/job.h"
#include "core/jobs/run_history.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CustomTabItem;
#include "gui/widgets/dialog_overlay.h"
class QDateEdit;
class QStackedWidget;
class RunHistoryTab;

// Opens the run history of a saved job over the context's window: `jobs` is the parent first,
// then its extra destinations in their order; `selectedIndex` the tab shown first. A click
// outside closes it. Returns the layer (null when jobs is empty or nothing could open).
DialogOverlay *showRunHistoryDialog(QWidget *context, QList<Job> jobs, int selectedIndex = 0);

// The dialog's content: one tab per destination, sharing one date range.
class RunHistoryDialog : public QWidget {
    Q_OBJECT
public:
    RunHistoryDialog(QList<Job> jobs, int selectedIndex, QWidget *parent = nullptr);

    // The action row under the content: From, To, the four presets, Delete all, Close.
    QList<QWidget *> actions() const { return m_actions; }
    void setOverlay(DialogOverlay *overlay) { m_overlay = overlay; }

    void selectTab(int index);
    int selectedTab() const { return m_selected; }
    RunHistoryTab *tab(int index) const { return m_tabs.value(index); }
    void applyPreset(HistoryDatePreset preset);
    // Both dates chosen: the range from the start of the first to the end of the second day.
    void applyDates(const QDate &from, const QDate &to);
    HistoryDateRange range() const { return m_range; }

private:
    void setRange(HistoryDateRange range);
    QCoro::Task<> confirmDeleteAll();

    QList<RunHistoryTab *> m_tabs;
    QList<CustomTabItem *> m_tabItems;
    QStackedWidget *m_stack = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_to = nullptr;
    bool m_fromChosen = false;
    bool m_toChosen = false;
    QList<QWidget *> m_actions;
    QPointer<DialogOverlay> m_overlay;
    HistoryDateRange m_range;
    int m_selected = 0;
};
