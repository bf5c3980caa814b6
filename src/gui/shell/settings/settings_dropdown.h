#pragma once

#include <QIcon>
#include <QVariant>
#include <QWidget>

#include <functional>

class QComboBox;

// An outlined dropdown 300 px wide with its hint line under it. Choosing an entry reports its
// value; a disabled dropdown ignores the user.
class SettingsDropdown : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QVariant value;
        QString text;
        QIcon icon;
        QColor textColor; // invalid: the theme's
    };

    SettingsDropdown(const QList<Item> &items, const QVariant &current,
                     std::function<void(const QVariant &)> onChanged, const QString &description,
                     bool enabled = true, QWidget *parent = nullptr);

    // Shows a stored value without reporting it; a value not listed shows `fallback`.
    void setValue(const QVariant &value, const QVariant &fallback = {});
    QVariant value() const;
    QComboBox *comboBox() const { return m_combo; }

    static constexpr int kWidth = 300;

private:
    QComboBox *m_combo;
    std::function<void(const QVariant &)> m_onChanged;
};
