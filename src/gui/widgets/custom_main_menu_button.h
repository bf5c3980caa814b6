#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

// Colours that replace the main-menu button's defaults.
struct MainMenuButtonColors {
    std::optional<QColor> background;
    std::optional<QColor> hoverOverlay;
    std::optional<QColor> foreground;
    std::optional<QColor> hoverForeground;
};

// A ribbon-menu entry: icon and one-line label on a soft tinted box.
class CustomMainMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    CustomMainMenuButton(const QIcon &icon, const QString &label,
                         std::function<void()> onPressed = {}, bool quarterTurn = false,
                         MainMenuButtonColors colors = {}, QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QColor currentForeground() const;
    // What the text and icon sit on: the fill, and the hover or press tint over it.
    QColor currentFace() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor background() const;
    QColor hoverOverlay() const;
    QFont labelFont() const;

    std::function<void()> m_onPressed;
    bool m_quarterTurn;
    MainMenuButtonColors m_colors;
    bool m_hovered = false;
};
