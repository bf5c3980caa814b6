/*
 * Builds the small widgets that settings pages share, so captions, headings and framed groups look
 * alike. The functions keep no state and return widgets without a parent: the caller owns each one
 * until it is placed in a layout or given a parent.
 */
#include "gui/shell/settings/settings_common.h"

#include "gui/shell/settings/titled_border_box.h"
#include "gui/widgets/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

QWidget *SettingsCommon::titledBorderContainer(const QString &title, QWidget *content,
                                               const QString &description) {
    auto *column = new QWidget();
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new TitledBorderBox(title, content));
    // An empty description adds no label, so no blank line or spacing is left under the frame.
    if (!description.isEmpty())
        layout->addWidget(caption(description));
    return column;
}

QLabel *SettingsCommon::caption(const QString &text) {
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("settingsCaption"));
    label->setWordWrap(true);
    label->setFont(Theme::instance()->data().text.bodySmall);
    // A grey quieter than the settings' own text that still reads (4.5:1) on the theme's
    // surfaces, and follows a live theme switch.
    const auto paint = [label] {
        label->setStyleSheet(Theme::instance()->colors().isDark()
                                 ? QStringLiteral("color: #b0b0b0;")
                                 : QStringLiteral("color: #666666;"));
    };
    paint();
    // With the label as context, the connection ends when the label is deleted, so the captured
    // pointer is not used after that.
    QObject::connect(Theme::instance(), &Theme::changed, label, paint);
    return label;
}

QLabel *SettingsCommon::heading(const QString &text) {
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("settingsHeading"));
    label->setFont(Theme::instance()->data().text.titleMedium);
    return label;
}

QCheckBox *SettingsCommon::jobTypeCheckbox(const QString &label, bool value,
                                           std::function<void(bool)> onChanged) {
    auto *box = new QCheckBox(label);
    // Set before toggled is connected, so the initial value does not reach onChanged.
    box->setChecked(value);
    box->setFont(Theme::instance()->data().text.bodyMedium);
    // Maximum keeps the box from growing wider than its text needs, so empty space beside the
    // label does not react to clicks.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QObject::connect(box, &QCheckBox::toggled, box, [onChanged](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
    return box;
}
