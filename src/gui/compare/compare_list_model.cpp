#include "gui/compare/compare_list_model.h"

#include "core/base/file_size_formatter.h"
#include "core/compare/compare_session.h"

CompareListModel::CompareListModel(CompareSession *session, QObject *parent)
    : QAbstractListModel(parent)
    , m_session(session) {
    m_rowCount = int(session->visibleItems().size());
    connect(session, &CompareSession::rowsReset, this, [this] {
        beginResetModel();
        m_rowCount = int(m_session->visibleItems().size());
        endResetModel();
    });
    connect(session, &CompareSession::rowsAppended, this, [this](int first, int count) {
        beginInsertRows(QModelIndex(), first, first + count - 1);
        m_rowCount += count;
        endInsertRows();
    });
    connect(session, &CompareSession::rowAboutToBeRemoved, this,
            [this](int position) { beginRemoveRows(QModelIndex(), position, position); });
    connect(session, &CompareSession::rowRemoved, this, [this](int) {
        --m_rowCount;
        endRemoveRows();
    });
    connect(session, &CompareSession::rowsChanged, this, [this](const QList<CompareItemPtr> &rows) {
        for (const CompareItemPtr &row : rows) {
            const int position = m_session->visibleIndexOf(row.get());
            if (position >= 0 && position < m_rowCount)
                Q_EMIT dataChanged(index(position), index(position));
        }
    });
}

int CompareListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

QVariant CompareListModel::data(const QModelIndex &index, int role) const {
    if (!m_session || !index.isValid() || index.row() >= m_rowCount)
        return QVariant();
    const CompareItemPtr &row = m_session->visibleItems().at(index.row());
    switch (role) {
    case kRowRole:
        return QVariant::fromValue(static_cast<void *>(row.get()));
    case Qt::DisplayRole: {
        // Both sides as text, for accessibility and tests that read rows.
        const auto side = [](const std::optional<CompactFileItem> &entry) {
            return entry ? entry->Name : QString();
        };
        return side(row->leftItem) + QLatin1Char('|') + fileComparisonTypeText(row->type).mid(19) +
               (row->hasError ? QStringLiteral("!") : QString()) + QLatin1Char('|') +
               side(row->rightItem);
    }
    case Qt::ToolTipRole:
        return row->hasError ? row->errorText : QVariant();
    default:
        return QVariant();
    }
}
