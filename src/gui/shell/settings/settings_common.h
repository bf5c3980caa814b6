#pragma once

#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QWidget;

// The shared pieces every settings page is built from, so that every control looks and behaves
// the same.
class SettingsCommon {
public:
    // The framed box with its title in the top line, and the description in caption style under
    // it when there is one.
    static QWidget *titledBorderContainer(const QString &title, QWidget *content,
                                          const QString &description = QString());
    // Small body text in a medium grey.
    static QLabel *caption(const QString &text);
    // A label in the theme's large body text.
    static QLabel *heading(const QString &text);
    // A compact checkbox followed by its label, as narrow as its content.
    static QCheckBox *jobTypeCheckbox(const QString &label, bool value,
                                      std::function<void(bool)> onChanged);
};
