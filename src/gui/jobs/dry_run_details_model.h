/*
 * Declares a read-only table model that holds its own list of dry-run details. The list is set by
 * the constructor, and a view reads it through the four overrides, two for the size and two for
 * the contents.
 */
#pragma once

#include "core/jobs/job_dry_run.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of a dry run's details table: Path and Message.
class DryRunDetailsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DryRunDetailsModel(QList<DryRunDetail> details, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<DryRunDetail> m_details;
};
