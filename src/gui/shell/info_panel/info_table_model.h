#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <optional>

// What the information panel's flat tables share: a fixed number of columns, headers named in
// the interface language each time they are asked for, and the error colour of a cell that
// reports a failure.
class InfoTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // headerAlignment: how the header texts are aligned; none leaves it to the view.
    InfoTableModel(int columnCount, std::optional<Qt::Alignment> headerAlignment,
                   QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

protected:
    // A column's header text in the current language; empty for a column without one.
    virtual QString headerText(int section) const = 0;
    // The foreground of a cell: the error colour when it shows a failure, else the view's own.
    static QVariant errorForeground(bool showsFailure);

private:
    int m_columnCount;
    std::optional<Qt::Alignment> m_headerAlignment;
};
