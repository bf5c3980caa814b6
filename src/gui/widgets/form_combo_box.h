#pragma once

#include <QComboBox>

// A drop-down for forms that scroll: the wheel over it scrolls the form unless the user has
// focused it (by a click or Tab), so scrolling past it never changes a value unseen.
class FormComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit FormComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
