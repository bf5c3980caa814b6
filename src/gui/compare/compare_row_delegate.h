#pragma once

#include <QStyledItemDelegate>

class CompareSelection;

// Paints one compare row: the left entry (name, size, date), the verdict icon, the right entry.
// Rows have a fixed pitch: 25 pixels and a 1-pixel divider.
class CompareRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPitch = 26;
    static constexpr int kSizeWidth = 85;
    static constexpr int kDateWidth = 130;
    static constexpr int kIconWidth = 40;

    CompareRowDelegate(const CompareSelection *selection, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // "MM/dd/yyyy HH:mm" in local time; empty without a time.
    static QString displayTime(const QString &modTime);

private:
    const CompareSelection *m_selection;
};
