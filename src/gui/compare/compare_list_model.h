#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QPointer>

class CompareSession;
class QTimer;

// The shown rows of a comparison as a flat list for the compare list; one model row per shown
// compare row, read straight from the session (no copy per row). Rows that arrive while a run
// goes on are handed to the views in batches, at most every kHandOverMs (the first at once, the
// last when the run ends), so the list does not lay itself out again for every folder.
class CompareListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row record itself, for the delegate.
    static constexpr int kRowRole = Qt::UserRole + 1;
    static constexpr int kHandOverMs = 100;

    explicit CompareListModel(CompareSession *session, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Hands every row the session holds to the views now.
    void handOver();

private:
    void rowsArrived();

    QPointer<CompareSession> m_session;
    // The rows announced to views; the session may already hold more.
    int m_rowCount = 0;
    QTimer *m_handOverTimer = nullptr;
    QElapsedTimer m_sinceHandOver;
};
