#pragma once

#include <QWidget>

#include <optional>

class CallLogTableModel;
class QLabel;
class QSortFilterProxyModel;
class QStackedWidget;
class QTableView;

// The Log tab: the outcomes of the remote-control calls the user's actions caused, newest first
// (sortable by time). The sentence and the message can be selected and copied in part.
class InfoViewLogTabView : public QWidget {
    Q_OBJECT
public:
    explicit InfoViewLogTabView(QWidget *parent = nullptr);

    CallLogTableModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    bool showsEmptyText() const;
    // The Time header's click: oldest first, then newest first, and so on.
    void sortByTime();
    // Nothing until the user sorts: the log's own order, newest first.
    std::optional<Qt::SortOrder> timeOrder() const { return m_timeOrder; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void fitTitles();
    void fitDetailsColumn();

    CallLogTableModel *m_model;
    QSortFilterProxyModel *m_sorted;
    QTableView *m_table;
    QLabel *m_empty;
    QStackedWidget *m_stack;
    std::optional<Qt::SortOrder> m_timeOrder;
};
