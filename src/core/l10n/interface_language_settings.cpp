/*
 * Applies the settings' locale to the interface at once and connects the controller's
 * localeChanged signal, so that later changes reach InterfaceLanguage::set() too.
 */
#include "core/l10n/interface_language_settings.h"

#include "core/l10n/interface_language.h"
#include "core/settings/settings_controller.h"

#include <QPointer>

void applyInterfaceLanguageFromSettings(SettingsController *settings) {
    if (!settings)
        return;
    static QPointer<SettingsController> followed;
    // QPointer becomes null when the controller is destroyed, so a new controller is connected
    // even if it lands at the same address.
    if (followed != settings) {
        followed = settings;
        QObject::connect(settings, &SettingsController::localeChanged,
                         InterfaceLanguage::instance(),
                         [](const QLocale &locale) { InterfaceLanguage::set(locale); });
    }
    InterfaceLanguage::set(settings->state().locale);
}

void applyInterfaceLanguageFromSettings() {
    applyInterfaceLanguageFromSettings(SettingsController::instance());
}
