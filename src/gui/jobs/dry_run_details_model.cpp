/*
 * Feeds a dry run's details to a table view as read-only text in two columns, path then message.
 * The list is taken once at construction and there is no setter, so the rows stay as they were and
 * no reset or insert signals are needed.
 */
#include "gui/jobs/dry_run_details_model.h"

#include "core/l10n/app_localizations.h"

#include <QFont>

DryRunDetailsModel::DryRunDetailsModel(QList<DryRunDetail> details, QObject *parent)
    : QAbstractTableModel(parent)
    , m_details(std::move(details)) {}

int DryRunDetailsModel::rowCount(const QModelIndex &parent) const {
    // A valid parent stands for a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_details.size());
}

int DryRunDetailsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant DryRunDetailsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_details.size())
        return {};
    const DryRunDetail &detail = m_details.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return index.column() == 0 ? detail.path : detail.message;
    return {};
}

QVariant DryRunDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        const AppLocalizations texts = AppLocalizations::of();
        return section == 0 ? texts.path() : texts.message();
    }
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}
