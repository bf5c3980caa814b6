#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

// A compact toolbar button: an icon at rest that turns into its label while the mouse is over
// it, so a row of them stays narrow yet explains itself.
class CustomIconTextButton : public QAbstractButton {
    Q_OBJECT
public:
    CustomIconTextButton(const QIcon &icon, const QString &label,
                         std::function<void()> onPressed = {}, QWidget *parent = nullptr);

    // 0 shows the icon face, 1 the label face; in between both are blended.
    qreal textFaceOpacity() const { return m_progress; }
    bool isHovered() const { return m_hovered; }
    // The label face's fill and the label's colour, which reads on it in every theme and accent.
    QColor labelFaceColor() const;
    QColor labelTextColor() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void animateTo(qreal target);
    int iconFaceWidth() const;
    int textFaceWidth() const;
    QFont labelFont() const;

    std::function<void()> m_onPressed;
    QVariantAnimation *m_animation;
    qreal m_progress = 0;
    bool m_hovered = false;
};
