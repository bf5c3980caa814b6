#pragma once

#include <QSet>
#include <QSortFilterProxyModel>

// Which log lines the viewer shows: those of the chosen levels (all when none is chosen) whose
// text holds the search words.
class LogViewerFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit LogViewerFilter(QObject *parent = nullptr);

    void setLevels(const QSet<QString> &levels);
    const QSet<QString> &levels() const { return m_levels; }
    void setSearchText(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QSet<QString> m_levels;
    QString m_search;
};
