#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

// One tab of an explorer panel's tab row. Tabs next to the selected one curve their bottom
// corner into it, so the selected tab reads as one shape with the area below.
class CustomTabItem : public QWidget {
    Q_OBJECT
    // Readable by accessibility tools and the end-to-end probe, as a label's text is.
    Q_PROPERTY(QString text READ label)
public:
    // A negative width makes an empty tab of no size.
    CustomTabItem(const QString &label, int index, int selectedIndex, bool isSelected,
                  bool closable, std::function<void()> onTap, std::function<void()> onClose,
                  int width, const QIcon &image = QIcon(), QWidget *parent = nullptr);

    void setSelection(int selectedIndex, bool isSelected);
    void setIndex(int index);
    void setLabel(const QString &label);
    void setTabWidth(int width);

    QString label() const { return m_label; }
    int index() const { return m_index; }
    bool isSelected() const { return m_isSelected; }
    bool showsSeparator() const;
    // Radii of the bottom corners (0 when square), for the shape next to the selected tab.
    int bottomLeftRadius() const;
    int bottomRightRadius() const;
    QRect closeButtonRect() const;

    QSize sizeHint() const override;

    static constexpr int kHeight = 34;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor tabColor(bool selected) const;
    QColor textColor(bool selected) const;

    QString m_label;
    int m_index;
    int m_selectedIndex;
    bool m_isSelected;
    bool m_closable;
    std::function<void()> m_onTap;
    std::function<void()> m_onClose;
    int m_width;
    QIcon m_image;
    bool m_closeHovered = false;
    bool m_pressOnClose = false;
    bool m_pressed = false;
};
