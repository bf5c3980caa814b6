#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QPushButton;

// A row of buttons of which exactly the one at the selected index is highlighted; pressing one
// reports its index.
class SelectableButtonGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;
    static constexpr int kButtonHeight = 25;
    static constexpr int kSpacing = 15;

    SelectableButtonGroup(const QStringList &labels, int selectedIndex, QWidget *parent = nullptr);

    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    // New texts for the buttons, in their order (a language switch).
    void setLabels(const QStringList &labels);
    QPushButton *button(int index) const { return m_buttons.value(index); }

Q_SIGNALS:
    void pressed(int index);

private:
    void applyStyle();

    QList<QPushButton *> m_buttons;
    int m_selected;
};
