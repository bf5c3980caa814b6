#pragma once

#include <QStyledItemDelegate>

// Paints a log line as a card: a level badge and the time on top, the message below, wrapped in
// full when the line is expanded, cut to one line when it is not.
class LogViewerDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kOuterX = 10;
    static constexpr int kOuterY = 4;
    static constexpr int kPadding = 10;
    static constexpr int kHeaderHeight = 20;
    static constexpr int kGap = 6;

    explicit LogViewerDelegate(QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QColor levelColor(const QString &level);

private:
    int textWidth() const;
    QFont messageFont() const;

    QWidget *m_view;
};
