/*
 * Builds the page for language, start-up behaviour and NAS detection, and runs the restore of the
 * default settings. The controls take their first values from the SettingsController state and
 * write a user's change back through its update methods. When the controller emits changed,
 * showState copies the stored values into the controls again, so a change made elsewhere, or by
 * the restore, shows up here. The restore is a coroutine that waits twice, for the answer to its
 * question and for rclone to restart, and the tab may be closed during either wait.
 */
#include "gui/shell/settings/settings_general_tab.h"

#include "core/l10n/app_localizations.h"
#include "core/platform/launch_at_login.h"
#include "core/settings/rclone_restart_state.h"
#include "core/settings/settings_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/shell/settings/dense_checkbox_tile.h"
#include "gui/shell/settings/rclone_restart.h"
#include "gui/shell/settings/settings_common.h"
#include "gui/shell/settings/settings_dropdown.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The value of an item is the enum as an int, the same form the constructor and showState hand to
// the dropdown; the callback casts it back to UILanguage. The icon and the colour, which the
// accent list of the interface tab fills in, stay empty here.
QList<SettingsDropdown::Item> languageItems() {
    QList<SettingsDropdown::Item> items;
    for (UILanguage language : enumValues<UILanguage>())
        items.append({int(language), uiLanguageDisplayName(language), {}, {}});
    return items;
}

// The stored setting and the system's start-up entry are two separate things, so a click has to
// write both. restoreDefaults calls LaunchAtLogin::apply itself for the same reason.
void setLaunchAtLogin(bool enabled) {
    SettingsController::instance()->updateLaunchAtLogin(enabled);
    LaunchAtLogin::apply(enabled);
}

} // namespace

// The controls are made first and the changed signal is connected last: the member pointers have
// no initial value, so showState must not run before they are set.
SettingsGeneralTab::SettingsGeneralTab(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsGeneralTab"));
    const auto texts = AppLocalizations::of();
    const SettingsState &state = SettingsController::instance()->state();

    // It fits the dialog; only a window too small for it scrolls.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Taller lines (Japanese, Korean) may not fit a small window: the scroll bar then stays in
    // view, so a cut last line does not hide that more follows.
    scroll->setProperty(kPersistentScrollBar, true);
    // Lets the body follow the size of the viewport. Without it the body would keep its own size,
    // and the stretch above the restore button would have no spare height to take up.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *body = new QWidget();
    body->setAutoFillBackground(false);
    // The scroll area takes ownership of the body here, which is why the body is created without a
    // parent.
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    column->addWidget(SettingsCommon::heading(texts.language()));
    m_language = new SettingsDropdown(
        languageItems(), int(state.uiLanguage),
        [](const QVariant &value) {
            SettingsController::instance()->updateUILanguage(UILanguage(value.toInt()));
        },
        texts.selectLanguageSubtitle());
    m_language->setObjectName(QStringLiteral("languageDropdown"));
    column->addWidget(m_language);
    column->addSpacing(6);

    // This tile gets a named function because its click must also reach the system; the two tiles
    // after it only store their value.
    m_launchAtLogin = new DenseCheckboxTile(texts.launchAtLogin(), texts.launchAtLoginSubtitle(),
                                            state.launchAtLogin, &setLaunchAtLogin);
    m_startMinimized = new DenseCheckboxTile(
        texts.startMinimized(), texts.startMinimizedSubtitle(), state.startMinimized,
        [](bool value) { SettingsController::instance()->updateStartMinimized(value); });
    m_detectNas = new DenseCheckboxTile(
        texts.autoDetectSynologyNAS(), texts.autoDetectSynologyNASSubtitle(),
        state.autoDetectSynologyNAS,
        [](bool value) { SettingsController::instance()->updateAutoDetectSynologyNAS(value); });
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLoginTile"));
    m_startMinimized->setObjectName(QStringLiteral("startMinimizedTile"));
    m_detectNas->setObjectName(QStringLiteral("detectNasTile"));
    column->addWidget(m_launchAtLogin);
    column->addWidget(m_startMinimized);
    column->addWidget(m_detectNas);
    // Takes the spare height, which keeps the restore button and its caption at the bottom of the
    // page.
    column->addStretch(1);

    m_restore =
        new QPushButton(QIcon(QStringLiteral(":/nimbara/settings/icons/restore_defaults.svg")),
                        texts.restoreDefaultSettings());
    m_restore->setObjectName(QStringLiteral("restoreDefaultsButton"));
    m_restore->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_restore->setCursor(Qt::PointingHandCursor);
    // An outlined button in the theme's text colour: the plain grey one, tight around its text,
    // read badly in the dark theme.
    const auto styleRestore = [this] {
        const ColorScheme &c = Theme::instance()->colors();
        // HexArgb writes the alpha into the colour string. Plain name() would drop it, and the
        // border and the hover and pressed fills would come out opaque. The pressed fill has twice
        // the alpha of the hover fill (36 against 18), so a press stands out from mere hovering.
        m_restore->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px;"
                           " padding: 6px 12px; color: %2; background: transparent; }"
                           "QPushButton:hover { background: %3; }"
                           "QPushButton:pressed { background: %4; }")
                .arg(ColorScheme::withAlpha(c.onSurface, 90).name(QColor::HexArgb),
                     c.onSurface.name(QColor::HexArgb),
                     ColorScheme::withAlpha(c.onSurface, 18).name(QColor::HexArgb),
                     ColorScheme::withAlpha(c.onSurface, 36).name(QColor::HexArgb)));
        // The style sheet's text colour does not reach the icon, so the icon is tinted again with
        // the same colour on each theme change, at the pixel ratio of the screen the button is on.
        m_restore->setIcon(ThemedIcon::tinted(
            QIcon(QStringLiteral(":/nimbara/settings/icons/restore_defaults.svg")), c.onSurface, 16,
            m_restore->devicePixelRatioF()));
    };
    styleRestore();
    // With the button as context the connection ends when the button is destroyed, so a later
    // theme change cannot run the lambda on a deleted button.
    connect(Theme::instance(), &Theme::changed, m_restore, styleRestore);
    connect(m_restore, &QPushButton::clicked, this, &SettingsGeneralTab::restoreDefaults);
    column->addWidget(m_restore, 0, Qt::AlignLeft);
    column->addWidget(SettingsCommon::caption(texts.restoreDefaultSettingsSubtitle()));

    connect(SettingsController::instance(), &SettingsController::changed, this,
            &SettingsGeneralTab::showState);
}

// QWidget's destructor deletes the child controls before QObject's destructor drops the
// connections. Cutting them here keeps a change emitted in between from reaching showState, which
// would then use deleted controls.
SettingsGeneralTab::~SettingsGeneralTab() {
    disconnect(SettingsController::instance(), nullptr, this, nullptr);
}

// Runs whichever setting has changed, so it simply refreshes the four controls. A new control on
// this page needs a line here, or it keeps its old value after a restore.
void SettingsGeneralTab::showState() {
    const SettingsState &state = SettingsController::instance()->state();
    m_language->setValue(int(state.uiLanguage));
    m_launchAtLogin->setValue(state.launchAtLogin);
    m_startMinimized->setValue(state.startMinimized);
    m_detectNas->setValue(state.autoDetectSynologyNAS);
}

namespace {

// The settings' names as the settings show them, for what a restore would change; settings
// shown under one name (the job types, the theme's mode and brightness) are named once.
QStringList restoredSettingNames(const QStringList &keys) {
    const AppLocalizations texts = AppLocalizations::of();
    // Built anew on each call and not kept static, so the names come out in the language the
    // interface has at that moment.
    const QHash<QString, QString> names{
        {QLatin1String(SettingsKeys::uiLanguage), texts.language()},
        {QLatin1String(SettingsKeys::brightness), texts.darkMode()},
        {QLatin1String(SettingsKeys::themeMode), texts.darkMode()},
        {QLatin1String(SettingsKeys::themeColor), texts.themeColor()},
        {QLatin1String(SettingsKeys::checkForUpdatesAutomatically), texts.checkForUpdates()},
        {QLatin1String(SettingsKeys::launchAtLogin), texts.launchAtLogin()},
        {QLatin1String(SettingsKeys::localRclonePort), texts.embeddedRclonePort()},
        {QLatin1String(SettingsKeys::explorerViewLayout), texts.layout()},
        {QLatin1String(SettingsKeys::localRcloneLocation), texts.localRcloneLocation()},
        {QLatin1String(SettingsKeys::defaultDownloadFolder), texts.defaultDownloadFolder()},
        {QLatin1String(SettingsKeys::defaultUploadFolder), texts.defaultUploadFolder()},
        {QLatin1String(SettingsKeys::showDownloadJobs), texts.showJobTypes()},
        {QLatin1String(SettingsKeys::showUploadJobs), texts.showJobTypes()},
        {QLatin1String(SettingsKeys::showSyncJobs), texts.showJobTypes()},
        {QLatin1String(SettingsKeys::showJobStateLog), texts.showJobStateLog()},
        {QLatin1String(SettingsKeys::rcloneLogFolder), texts.rcloneLogFolder()},
        {QLatin1String(SettingsKeys::rcloneLogFileName), texts.logFileName()},
        {QLatin1String(SettingsKeys::rcloneGlobalFlags), texts.globalFlag()},
        {QLatin1String(SettingsKeys::rcloneConfigPasswordCommand),
         texts.rcloneConfigPasswordCommandSetting()},
        {QLatin1String(SettingsKeys::rcloneLogLevel), texts.embeddedRcloneLogLevel()},
        {QLatin1String(SettingsKeys::rcloneLogEnabled), texts.embeddedRcloneLogEnabled()},
        {QLatin1String(SettingsKeys::killRcloneWithApp), texts.stopRcloneOnAppExit()},
        {QLatin1String(SettingsKeys::startMinimized), texts.startMinimized()},
        {QLatin1String(SettingsKeys::autoDetectSynologyNAS), texts.autoDetectSynologyNAS()},
        {QLatin1String(SettingsKeys::showLocalCloudFolders), texts.showLocalCloudFoldersSetting()},
    };
    // Keeps the order of the keys and drops repeated names: brightness, themeMode and
    // launchAtLogin give two entries, the dark mode name and the launch at login name.
    QStringList shown;
    for (const QString &key : keys) {
        // A setting without a name of its own is still named, by its key, never left out.
        const QString name = names.value(key, key);
        if (!shown.contains(name))
            shown.append(name);
    }
    return shown;
}

} // namespace

// Returns as soon as the coroutine first waits, so the caller must not expect the defaults to be
// in place afterwards.
void SettingsGeneralTab::restoreDefaults() {
    // The lambda captures nothing on purpose: the lambda object is gone once restoreDefaults
    // returns, while the coroutine goes on, and captures would then dangle. The parameter is
    // copied into the coroutine's own frame and stays valid.
    auto run = [](QPointer<SettingsGeneralTab> self) -> QCoro::Task<> {
        const auto texts = AppLocalizations::of();
        QList<ButtonAction> buttons{ButtonAction::closeWith(texts.ok(), true),
                                    ButtonAction::closeWith(texts.cancel(), false)};
        // What it switches back, by name, before what it does in general: a setting the user
        // changed, such as a LAN discovery switched off, is never switched back unsaid.
        const QStringList changes =
            restoredSettingNames(SettingsController::instance()->restoreWouldChange());
        // With two changed settings the message is the sentence naming both, separated by a comma,
        // then an empty line, then the general details. With none it is the details alone.
        QString message = texts.restoreDefaultSettingsDetails();
        if (!changes.isEmpty())
            message = texts.restoreDefaultSettingsChanges(changes.join(QStringLiteral(", "))) +
                      QStringLiteral("\n\n") + message;
        auto ask = showChoiceDialogOver(self, texts.restoreDefaultSettings(), message, buttons);
        const bool yes = co_await std::move(ask);
        // A refusal ends here, before the event is logged and before a setting is touched.
        if (!yes)
            co_return;
        UsageDataCollector::instance()->logEvent(QStringLiteral("click_restore_all_settings"));
        // From here on only singletons are used and no member of the tab, since the tab may have
        // been destroyed while the question was open.
        SettingsController *settings = SettingsController::instance();
        // The restore comes before the restart, because the restart is given the controller's
        // state and has to see the defaults.
        settings->restoreAll();
        LaunchAtLogin::apply(false);
        auto restart = handleProceedRestart(settings->state());
        // If the start fails, the snapshot below is skipped and the one taken earlier remains the
        // basis for comparison.
        const RcloneStartResponse response = co_await std::move(restart);
        // The server now runs with the restored settings: nothing is waiting for a restart.
        if (response.success)
            RcloneRestartState::instance().takeSnapshot(SettingsController::instance()->state());
    };
    // The returned task is dropped. A QCoro task runs on without its handle, so this does not
    // cancel the restore.
    run(QPointer<SettingsGeneralTab>(this));
}
