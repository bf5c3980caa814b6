#pragma once

#include "gui/widgets/hover_button.h"

// A pill-shaped button with a bold label and an icon before or after it.
class CustomContainerIconButton : public HoverButton {
    Q_OBJECT
public:
    CustomContainerIconButton(bool isDisabled, std::function<void()> onPressed,
                              const QString &label, const QIcon &icon,
                              std::function<void(bool)> onHover = {}, bool iconFirst = false,
                              QWidget *parent = nullptr);

    bool iconFirst() const { return m_iconFirst; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    bool m_iconFirst;
};
