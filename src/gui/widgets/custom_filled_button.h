#pragma once

#include <QAbstractButton>

#include <functional>

// The dialogs' push button: a light filled box with a thin outline; the accent shows only while
// it is pressed or has keyboard focus. Disabled, it ignores presses and fades its label.
class CustomFilledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomFilledButton(const QString &text, std::function<void()> onPressed = {},
                                bool enabled = true, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void()> m_onPressed;
    bool m_hovered = false;
};
