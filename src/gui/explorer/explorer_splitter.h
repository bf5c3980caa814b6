#pragma once

#include <QSplitter>

// The divider between tree and list: 10 px with a drag-handle mark, and a share of 0.3 to 0.7
// that holds when the view is resized. Either pane may be dragged down to nothing.
class ExplorerSplitter : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kDividerSize = 10;
    // Side by side, a tree that has a share gets at least this much (half the area at most):
    // enough for a root label such as "Local Disk" in a narrow two-panel view, and no more, so
    // that the list beside it keeps room for names, dates and sizes.
    static constexpr int kMinTreeWidth = 140;

    explicit ExplorerSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The tree's share of the split area (0..1).
    double treeRatio() const;
    void setTreeRatio(double ratio);

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_treeRatio = 0.3;
};
