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

    // Pressable but with nothing to act on (no selection yet): painted as a disabled button, with
    // the reason as its tooltip; an empty reason clears the tooltip. Under the pointer its label
    // reads at 3:1. The widget's property "muted" follows it.
    void setMuted(bool muted, const QString &reason = QString());
    bool isMuted() const { return m_muted; }
    // A destructive action (a confirmation's Delete): a red button with a white label.
    void setDestructive(bool destructive);
    // The label's colour and the face's as painted now: faded while disabled or muted, white on
    // red for a destructive action, else the theme's text colour on its button face.
    QColor labelColor() const;
    QColor faceColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void()> m_onPressed;
    bool m_hovered = false;
    bool m_muted = false;
    bool m_destructive = false;
};
