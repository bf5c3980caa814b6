/*
 * Declares a fixed-diameter widget whose show and hide events control the animation behind its
 * painting.
 */
#pragma once

#include <QWidget>

class QVariantAnimation;

// An indeterminate spinner: an accent arc that turns while visible.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(int diameter = 36, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    // Degrees turned clockwise from three o'clock, written by the animation and read when
    // painting.
    qreal m_angle = 0;
    QVariantAnimation *m_spin;
};
