#pragma once

#include <QStyledItemDelegate>

class CompareItem;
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
    // The full text of the part under the pointer (a name, a size, a date, a failure), which the
    // row may show cut short.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // "MM/dd/yyyy HH:mm" in local time; empty without a time.
    static QString displayTime(const QString &modTime);

    // Where the parts of a row are drawn.
    struct Parts {
        QRect band;
        QRect middle;
        // Per side (0 left, 1 right): the whole half, and within it a file's three columns.
        QRect half[2];
        QRect name[2];
        QRect size[2];
        QRect date[2];
    };
    static Parts partsOf(const QRect &rowRect);
    // The texts a part shows in full, for the tooltip; empty where there is none.
    static QString fullTextAt(const CompareItem &row, const Parts &parts, const QPoint &at);

private:
    const CompareSelection *m_selection;
};
