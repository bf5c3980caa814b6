/*
 * Presents the session's visible rows to views and announces appended rows in batches, so that a
 * fast comparison does not cause an insert for each one. m_rowCount is the number of rows the
 * views know of and may lag behind the session; handOver() closes that gap. Appended rows go
 * through the throttle in rowsArrived(), while the end of a comparison and a coming removal hand
 * over at once, and a reset takes the full count anew.
 */
#include "gui/compare/compare_list_model.h"

#include "core/base/file_size_formatter.h"
#include "core/compare/compare_session.h"

#include <QTimer>

CompareListModel::CompareListModel(CompareSession *session, QObject *parent)
    : QAbstractListModel(parent)
    , m_session(session)
    , m_handOverTimer(new QTimer(this)) {
    m_rowCount = int(session->visibleItems().size());
    m_handOverTimer->setSingleShot(true);
    connect(m_handOverTimer, &QTimer::timeout, this, &CompareListModel::handOver);
    connect(session, &CompareSession::rowsReset, this, [this] {
        // The reset counts all rows, so a pending hand-over has nothing left to announce.
        m_handOverTimer->stop();
        beginResetModel();
        m_rowCount = int(m_session->visibleItems().size());
        endResetModel();
        m_sinceHandOver.start();
    });
    connect(session, &CompareSession::rowsAppended, this, [this] { rowsArrived(); });
    connect(session, &CompareSession::comparingChanged, this, [this](bool comparing) {
        if (!comparing)
            handOver();
    });
    connect(session, &CompareSession::rowAboutToBeRemoved, this, [this](int position) {
        // Rows still on their way are handed over first, so positions mean the same here.
        handOver();
        beginRemoveRows(QModelIndex(), position, position);
    });
    connect(session, &CompareSession::rowRemoved, this, [this](int) {
        // The count drops before endRemoveRows(), so views that ask for it then get the new
        // number.
        --m_rowCount;
        endRemoveRows();
    });
    connect(session, &CompareSession::rowsChanged, this, [this](const QList<CompareItemPtr> &rows) {
        for (const CompareItemPtr &row : rows) {
            const int position = m_session->visibleIndexOf(row.get());
            // Rows not yet handed over are skipped; views read their current state once they are
            // inserted.
            if (position >= 0 && position < m_rowCount)
                Q_EMIT dataChanged(index(position), index(position));
        }
    });
}

// Rows are handed over at once when none were before or kHandOverMs has passed. Otherwise the
// timer waits out the rest, and later arrivals join that batch.
void CompareListModel::rowsArrived() {
    if (m_handOverTimer->isActive())
        return;
    const qint64 since = m_sinceHandOver.isValid() ? m_sinceHandOver.elapsed() : kHandOverMs;
    if (since >= kHandOverMs) {
        handOver();
        return;
    }
    m_handOverTimer->start(int(kHandOverMs - since));
}

// Relies on new rows standing at the end: with 100 known and 140 held, it inserts 100 to 139.
// Calling it with nothing new only restarts the clock.
void CompareListModel::handOver() {
    m_handOverTimer->stop();
    if (!m_session)
        return;
    const int held = int(m_session->visibleItems().size());
    m_sinceHandOver.start();
    if (held <= m_rowCount)
        return;
    beginInsertRows(QModelIndex(), m_rowCount, held - 1);
    m_rowCount = held;
    endInsertRows();
}

int CompareListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

// Checks against the announced count, not the session's, so a row still waiting cannot be read
// early.
QVariant CompareListModel::data(const QModelIndex &index, int role) const {
    if (!m_session || !index.isValid() || index.row() >= m_rowCount)
        return QVariant();
    const CompareItemPtr &row = m_session->visibleItems().at(index.row());
    switch (role) {
    case kRowRole:
        // A bare pointer without ownership: it must not be kept beyond the item's life in the
        // session.
        return QVariant::fromValue(static_cast<void *>(row.get()));
    case Qt::DisplayRole: {
        // Both sides as text, for accessibility and tests that read rows.
        const auto side = [](const SideEntry &entry) { return entry ? entry->Name : QString(); };
        // A missing side leaves its part empty, but both bars remain.
        return side(row->leftItem) + QLatin1Char('|') + fileComparisonTypeText(row->type).mid(19) +
               (row->hasError ? QStringLiteral("!") : QString()) + QLatin1Char('|') +
               side(row->rightItem);
    }
    case Qt::ToolTipRole: {
        // The row's whole names, which its halves may cut short, and its error. The delegate
        // shows the one under the pointer.
        QStringList lines;
        // A name shared by both sides is listed once.
        for (const SideEntry &entry : {row->leftItem, row->rightItem})
            if (entry && !lines.contains(entry->Name))
                lines.append(entry->Name);
        if (row->hasError)
            lines.append(row->errorText);
        return lines.join(QLatin1Char('\n'));
    }
    default:
        return QVariant();
    }
}
