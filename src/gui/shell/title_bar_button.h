#pragma once

#include <QAbstractButton>

// A window button of the title bar: a white icon on the bar's colour, lit while hovered or
// pressed (the close button in red).
class TitleBarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 32;
    static constexpr int kIconSize = 16;

    TitleBarButton(const QIcon &icon, bool isClose, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_isClose;
    bool m_hovered = false;
};
