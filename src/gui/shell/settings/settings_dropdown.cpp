/*
 * Wraps a combo box whose entries carry a QVariant, so callers deal in stored values and not in
 * positions. User choices go out through the callback; setValue brings stored values in silently,
 * which lets a page refresh it without a loop.
 */
#include "gui/shell/settings/settings_dropdown.h"

#include "gui/shell/settings/settings_common.h"
#include "gui/widgets/form_combo_box.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

SettingsDropdown::SettingsDropdown(const QList<Item> &items, const QVariant &current,
                                   std::function<void(const QVariant &)> onChanged,
                                   const QString &description, bool enabled, QWidget *parent)
    : QWidget(parent)
    , m_combo(new FormComboBox(this))
    , m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("settingsDropdown"));
    m_combo->setFixedWidth(kWidth);
    m_combo->setAccessibleName(description);
    for (const Item &item : items) {
        m_combo->addItem(item.icon, item.text, item.value);
        if (item.textColor.isValid())
            m_combo->setItemData(m_combo->count() - 1, item.textColor, Qt::ForegroundRole);
    }
    setValue(current);
    m_combo->setEnabled(enabled);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_combo, 0, Qt::AlignLeft);
    if (!description.isEmpty())
        column->addWidget(SettingsCommon::caption(description));

    // activated fires for the user's choice only, not when code sets the index.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (m_onChanged && index >= 0)
            m_onChanged(m_combo->itemData(index));
    });
}

// With values 0, 1 and 2, setting 7 with fallback 1 selects 1. Without a listed fallback the index
// becomes -1: nothing is selected and value() returns an invalid QVariant.
void SettingsDropdown::setValue(const QVariant &value, const QVariant &fallback) {
    const QSignalBlocker blocker(m_combo);
    int index = m_combo->findData(value);
    if (index < 0 && fallback.isValid())
        index = m_combo->findData(fallback);
    m_combo->setCurrentIndex(index);
}

QVariant SettingsDropdown::value() const {
    return m_combo->currentData();
}
