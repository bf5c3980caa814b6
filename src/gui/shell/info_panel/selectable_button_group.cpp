/*
 * Builds a fixed row of push buttons and colours them from the current theme. A click only emits
 * pressed() with the button's index; the highlight moves when the owner calls setSelectedIndex().
 * applyStyle() is the one place that turns m_selected into colours, run at the end of
 * construction, on a new selection and on a theme change.
 */
#include "gui/shell/info_panel/selectable_button_group.h"

#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QPushButton>

SelectableButtonGroup::SelectableButtonGroup(const QStringList &labels, int selectedIndex,
                                             QWidget *parent)
    : QWidget(parent)
    , m_selected(selectedIndex) {
    setFixedHeight(kRowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QPushButton(labels.at(i), this);
        button->setObjectName(QStringLiteral("filterButton%1").arg(i));
        button->setFixedHeight(kButtonHeight);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        // The index is captured by value, so each button keeps its own number after the loop ends.
        connect(button, &QPushButton::clicked, this, [this, i] { Q_EMIT pressed(i); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        m_buttons.append(button);
    }
    // Needs the filled m_buttons, so it runs after the loop.
    applyStyle();
    connect(Theme::instance(), &Theme::changed, this, &SelectableButtonGroup::applyStyle);
}

void SelectableButtonGroup::setSelectedIndex(int index) {
    if (m_selected == index)
        return;
    m_selected = index;
    applyStyle();
}

// Extra labels are ignored, and with too few the remaining buttons keep their texts; no button is
// added or removed here.
void SelectableButtonGroup::setLabels(const QStringList &labels) {
    for (int i = 0; i < m_buttons.size() && i < labels.size(); ++i)
        m_buttons.at(i)->setText(labels.at(i));
}

void SelectableButtonGroup::applyStyle() {
    const ColorScheme &c = Theme::instance()->colors();
    const QString onText = c.onPrimary.name(QColor::HexArgb);
    const QString on = c.primary.name(QColor::HexArgb);
    const QString off = ColorScheme::withAlpha(c.onSurface, 18).name(QColor::HexArgb);
    const QString offText = c.onSurface.name(QColor::HexArgb);
    const QString hover = ColorScheme::withAlpha(c.onSurface, 40).name(QColor::HexArgb);
    // An index outside the row matches no button, so nothing is highlighted.
    for (int i = 0; i < m_buttons.size(); ++i) {
        const bool selected = i == m_selected;
        m_buttons.at(i)->setProperty("selected", selected);
        m_buttons.at(i)->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                           "border-radius: 12px; padding: 0 14px; font-size: 12px; }"
                           "QPushButton:hover { background: %3; }")
                .arg(selected ? on : off, selected ? onText : offText, selected ? on : hover));
    }
}
