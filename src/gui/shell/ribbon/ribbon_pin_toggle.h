#pragma once

#include <QAbstractButton>

// The ribbon's pin: an upward arrow while the ribbon is pinned (a click unpins and hides it), a
// push-pin turned a quarter turn while it is only open (a click pins it).
class RibbonPinToggle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 22;

    explicit RibbonPinToggle(bool pinned, QWidget *parent = nullptr);

    bool isPinned() const { return m_pinned; }
    void setPinned(bool pinned);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateTexts();

    bool m_pinned;
    bool m_hovered = false;
};
