#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class CustomTabItem;
class ExplorerPanelView;
class QHBoxLayout;
class QMimeData;
class QToolButton;

// The row of tabs on top of an explorer panel with the "+" button after the last tab. Tabs are
// dragged to reorder them or onto the other panel's row; the drop place shows as a thin mark on
// the left edge of the tab the dragged one will land before.
class ExplorerTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;
    static constexpr int kPlusWidth = 32;
    static constexpr int kTabWidth = 150;
    static constexpr const char *kMimeType = "application/x-nimbara-explorer-tab";

    explicit ExplorerTabBar(ExplorerPanelView *panel);

    // Rebuilds the row from the panel's tabs.
    void rebuild();
    // Each tab's width for n tabs in a width W: 150, or (W − 32) / n when they do not fit.
    static double calculateTabWidth(int tabCount, int width);
    QList<CustomTabItem *> tabItems() const { return m_items; }
    QToolButton *plusButton() const { return m_plus; }
    // The index a drop at this position targets: the tab under it, else the end.
    int dropIndexAt(const QPoint &position) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startDrag(CustomTabItem *item);
    void showPlusMenu();
    bool acceptsDrop(const QMimeData *data, int target) const;

    ExplorerPanelView *m_panel;
    QHBoxLayout *m_row;
    QList<CustomTabItem *> m_items;
    QToolButton *m_plus;
    QPoint m_pressPosition;
    QPointer<CustomTabItem> m_pressed;
    int m_dropIndex = -1;
    int m_draggedIndex = -1;
};
