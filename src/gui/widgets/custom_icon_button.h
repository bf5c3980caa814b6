/*
 * Declares the icon-only variant of the hover button; it adds its own size and painting, and
 * leaves behaviour to the base.
 */
#pragma once

#include "gui/widgets/hover_button.h"

// A pill-shaped button showing one icon.
class CustomIconButton : public HoverButton {
    Q_OBJECT
public:
    CustomIconButton(bool isDisabled, std::function<void()> onPressed, const QIcon &icon,
                     std::function<void(bool)> onHover = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
