#pragma once

#include <QPointer>
#include <QWidget>

class QGridLayout;
class QStackedLayout;

// What an explorer panel without tabs shows: the configured remotes as cards in a grid of 2, 3
// or 4 columns by the panel's width, standing in the vertical middle; a progress indicator while
// the list loads; its failure text; or the add-your-storage tile when there is no remote.
class RemoteGrid : public QWidget {
    Q_OBJECT
public:
    RemoteGrid(int panelIndex, QWidget *parent = nullptr);

    static int columnCountFor(int width);
    int columnCount() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    int m_panelIndex;
    int m_columns = 0;
    QPointer<QWidget> m_content;
};
