#pragma once

#include <QAbstractButton>

#include <functional>

// What the pill-shaped hover buttons share: a hover flag kept only for buttons that do
// something, the accent fill while hovered, and a "disabled" look that still reports hovering
// (the caller may explain why it is disabled) but ignores presses.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    HoverButton(bool isDisabled, std::function<void()> onPressed, std::function<void(bool)> onHover,
                QWidget *parent = nullptr);

    bool isDisabled() const { return m_isDisabled; }
    void setDisabled(bool disabled);
    bool isHovered() const { return m_hovered; }
    void setOnPressed(std::function<void()> onPressed);
    void setOnHover(std::function<void(bool)> onHover) { m_onHover = std::move(onHover); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QColor backgroundColor() const;
    QColor foregroundColor() const;
    // Paints the pill; subclasses draw their face on top within the padding.
    void paintFrame(QPainter &painter) const;
    QRect faceRect() const;

    static constexpr int kPadX = 12;
    static constexpr int kPadY = 5;
    static constexpr int kIconSize = 20;

private:
    void setHovered(bool hovered);

    bool m_isDisabled;
    std::function<void()> m_onPressed;
    std::function<void(bool)> m_onHover;
    bool m_hovered = false;
};
