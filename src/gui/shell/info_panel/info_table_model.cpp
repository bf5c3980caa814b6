/*
 * Answers the column count and the horizontal headers for the tables built on it, and leaves each
 * header's text to the subclass through headerText.
 */
#include "gui/shell/info_panel/info_table_model.h"

#include "gui/widgets/theme.h"

InfoTableModel::InfoTableModel(int columnCount, std::optional<Qt::Alignment> headerAlignment,
                               QObject *parent)
    : QAbstractTableModel(parent)
    , m_columnCount(columnCount)
    , m_headerAlignment(headerAlignment) {}

int InfoTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant InfoTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columnCount)
        return {};
    // Without an alignment the role falls through to the empty value below, and the view uses its
    // own.
    if (role == Qt::TextAlignmentRole && m_headerAlignment)
        return int(*m_headerAlignment);
    if (role != Qt::DisplayRole)
        return {};
    return headerText(section);
}

QVariant InfoTableModel::errorForeground(bool showsFailure) {
    if (!showsFailure)
        return {};
    // Read at each call, so the next repaint after a theme change has the new colour.
    return Theme::instance()->colors().error;
}
