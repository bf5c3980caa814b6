#pragma once

#include <QTreeView>

class QVariantAnimation;

// The picker's folder tree: 24 px rows indented 20 px per level, a folder picture and the name,
// the chosen folder's name on the accent fill. The expand button turns into a spinner while the
// folder is being listed and disappears once it is known to be empty.
class RemoteFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24;
    static constexpr int kIndent = 20;

    explicit RemoteFolderTreeView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

protected:
    void drawBranches(QPainter *painter, const QRect &rect,
                      const QModelIndex &index) const override;

private:
    void updateSpinner();

    QVariantAnimation *m_spin;
    qreal m_angle = 0;
};
