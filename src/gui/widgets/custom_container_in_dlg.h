#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// How a box is filled and outlined when the default look does not fit.
struct BoxDecoration {
    QColor fill;
    QColor border; // invalid: no outline
    qreal radius = 0;
};

// A fixed-size box inside a dialog that groups a part of its content.
class CustomContainerInDlg : public QWidget {
    Q_OBJECT
public:
    // A width or height below 0 leaves that side to the child.
    CustomContainerInDlg(int width, int height, int padding, QWidget *child,
                         std::optional<BoxDecoration> decoration = std::nullopt,
                         QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    std::optional<BoxDecoration> m_decoration;
};
