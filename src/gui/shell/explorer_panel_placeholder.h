#pragma once

#include "gui/explorer/explorer_panel_state.h"

#include <QStringList>
#include <QWidget>

class QHBoxLayout;

// Holds an explorer panel's place until the explorer provides its own panel: a tab row of the
// tabs it was given (in memory only) and an empty body laid out like the explorer view.
class ExplorerPanelPlaceholder : public QWidget, public ExplorerPanelState {
    Q_OBJECT
public:
    ExplorerPanelPlaceholder(bool isFirst, int panelIndex, QWidget *parent = nullptr);

    bool isFirst() const { return m_isFirst; }
    int panelIndex() const { return m_panelIndex; }
    const QStringList &tabLabels() const { return m_tabs; }
    int selectedTab() const { return m_selected; }

    void resetTabs() override;
    void removeTabByIndex(int index, bool save = true) override;
    void addTabWithRootItems(const QVariant &rootItems, const QString &tabLabel,
                             std::optional<int> atIndex = std::nullopt) override;
    void saveTabs() override;
    void selectOrAddTabUsingRemoteName(const QString &remoteName) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildTabs();

    bool m_isFirst;
    int m_panelIndex;
    QStringList m_tabs;
    int m_selected = 0;
    QHBoxLayout *m_tabRow;
};
