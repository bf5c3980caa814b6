#pragma once

#include <QAbstractListModel>
#include <QPointer>

class CompareSession;

// The shown rows of a comparison as a flat list for the compare list; one model row per shown
// compare row, read straight from the session (no copy per row).
class CompareListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row record itself, for the delegate.
    static constexpr int kRowRole = Qt::UserRole + 1;

    explicit CompareListModel(CompareSession *session, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QPointer<CompareSession> m_session;
    // The rows announced to views; the session may already hold more while it signals.
    int m_rowCount = 0;
};
