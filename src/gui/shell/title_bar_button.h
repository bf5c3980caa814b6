#pragma once

#include <QAbstractButton>

// A window button of the title bar: a mark in the bar's text colour on the bar's colour, lit
// while hovered or pressed (the close button in red).
class TitleBarButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Mark { minimize, maximize, restore, close };

    static constexpr int kWidth = 40;
    static constexpr int kHeight = 32;
    static constexpr int kIconSize = 16;

    explicit TitleBarButton(Mark mark, QWidget *parent = nullptr);

    Mark mark() const { return m_mark; }
    void setMark(Mark mark);
    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Mark m_mark;
    bool m_hovered = false;
};
