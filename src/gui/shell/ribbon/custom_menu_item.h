#pragma once

#include <QWidget>

// One tab of the ribbon's tab row. The selected tab takes the ribbon's colour so that it reads
// as one piece with the ribbon below; the others keep the row's colour and light up under the
// pointer. The title is drawn at 14 px bold on one line, cut with an ellipsis when too wide.
class CustomMenuItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ title)
public:
    CustomMenuItem(const QString &title, bool isSelected, int width, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isSelected() const { return m_isSelected; }
    bool isHovered() const { return m_hovered; }
    // The title as painted (elided to the tab's width).
    QString shownTitle() const;

    void setTitle(const QString &title, int width);
    void setSelected(bool selected);

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont titleFont() const;

    QString m_title;
    bool m_isSelected;
    int m_width;
    bool m_hovered = false;
    bool m_pressed = false;
};
