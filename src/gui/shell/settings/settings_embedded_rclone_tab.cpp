/*
 * Shows the settings of the embedded rclone server and tracks whether they differ from those it
 * last ran with. Rows write straight to SettingsController; its changed signal runs rebuild, which
 * refills the rows and shows or hides the restart warning. RcloneRestartState holds the snapshot
 * to compare with and outlives the page, so the dialog can still ask it after the page is gone.
 * Global flags are the exception to direct storing: they are judged first and stored only without
 * a problem. Flag lookup and restart are coroutines that guard the page with a QPointer.
 */
#include "gui/shell/settings/settings_embedded_rclone_tab.h"

#include "core/l10n/app_localizations.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/server/global_flags.h"
#include "core/server/rclone_flag_support.h"
#include "core/settings/rclone_restart_state.h"
#include "core/settings/settings_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/shell/settings/dense_checkbox_tile.h"
#include "gui/shell/settings/location_row.h"
#include "gui/shell/settings/rclone_restart.h"
#include "gui/shell/settings/settings_common.h"
#include "gui/shell/settings/settings_dropdown.h"
#include "gui/shell/settings/text_input_row.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Stacks rows in the given order. The layout makes the returned box their parent; the box itself
// has none until the caller places it.
QWidget *rowsColumn(const QList<QWidget *> &rows) {
    auto *box = new QWidget();
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QWidget *row : rows)
        column->addWidget(row);
    return box;
}

} // namespace

// Returns the text of the first problem found, or an empty string when the flags may be stored;
// the commit callback relies on that. It is static, so row callbacks can use it without holding
// the page.
QString SettingsEmbeddedRcloneTab::flagsProblem(const QString &flags) {
    const auto texts = AppLocalizations::of();
    // Which flags take a value, as far as the configured rclone has been asked already.
    const QString executable = EmbeddedRcloneManager::getRcloneExecutablePath(
        SettingsController::instance()->state().localRcloneLocation);
    // The cached flag list can still be missing, in which case the verdict is provisional and
    // learnFlagsOfConfiguredRclone repeats it later.
    const GlobalFlags::Reading reading =
        GlobalFlags::read(flags, RcloneFlagSupport::cachedFlags(executable));
    // Tested first, and it ends the check: with an open quote the user is told about that alone.
    if (reading.unreadable)
        return texts.rcloneFlagsUnclosedQuote();
    if (!reading.refused.isEmpty())
        return texts.rcloneFlagRefused(reading.refused.join(QStringLiteral(", ")));
    // Two stray words a and b are reported as "a", "b", each in its own quotes, so the user sees
    // where one ends.
    if (!reading.bareWords.isEmpty()) {
        QStringList quoted;
        for (const QString &word : reading.bareWords)
            quoted.append(QLatin1Char('"') + word + QLatin1Char('"'));
        return texts.rcloneFlagBareWord(quoted.join(QStringLiteral(", ")));
    }
    return {};
}

SettingsEmbeddedRcloneTab::SettingsEmbeddedRcloneTab(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsEmbeddedRcloneTab"));
    const auto texts = AppLocalizations::of();
    SettingsController *settings = SettingsController::instance();
    const SettingsState &state = settings->state();
    // A copy, while state refers to the controller's own data. rebuild renews it on each change.
    m_lastState = state;

    // While a restart is pending the snapshot stays that of the last restart.
    RcloneRestartState &restart = RcloneRestartState::instance();
    // The snapshot has to be taken before a row can store an edit, otherwise the edit would become
    // part of the values it is compared with.
    if (!restart.isPending())
        restart.takeSnapshot(state);
    m_restartRequired = restart.isPending();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(8);

    auto *restartRow = new QHBoxLayout();
    restartRow->setContentsMargins(20, 0, 20, 0);
    m_warning = new QLabel();
    m_warning->setObjectName(QStringLiteral("rcloneRestartWarning"));
    const QColor errorColor = Theme::instance()->colors().error;
    // The label shows rich text for the coloured sign, so the translated part is escaped; a "<" or
    // "&" in it would otherwise be read as markup.
    m_warning->setText(QStringLiteral("<span style=\"color:%1\">&#9888;</span> %2")
                           .arg(errorColor.name(), texts.rcloneRestartRequired().toHtmlEscaped()));
    m_warning->setWordWrap(true);
    restartRow->addWidget(m_warning, 1);
    restartRow->addStretch(0);
    m_restart = new CustomFilledButton(texts.restartEmbeddedRclone(), [this] { restartRclone(); });
    m_restart->setObjectName(QStringLiteral("restartRcloneButton"));
    QFont restartFont = m_restart->font();
    restartFont.setPointSize(16);
    m_restart->setFont(restartFont);
    restartRow->addWidget(m_restart, 0, Qt::AlignRight);
    outer->addLayout(restartRow);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    // The panel's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget();
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(14);

    // The callbacks reach only the settings: a row reports its last edit while it is destroyed.
    m_stopOnExit = new DenseCheckboxTile(
        texts.stopRcloneOnAppExit(), texts.stopRcloneOnAppExitSubtitle(), state.killRcloneWithApp,
        [](bool v) { SettingsController::instance()->updateKillRcloneWithApp(v); });
    m_stopOnExit->setObjectName(QStringLiteral("stopRcloneOnExitTile"));
    column->addWidget(m_stopOnExit);

    // The location rows start from the stored value and write back through the controller, never
    // to the page. The resulting changed signal then brings the page up to date.
    m_rcloneLocation = new LocationRow(
        texts.localRcloneLocation(), texts.localRcloneLocationSubtitle(), state.localRcloneLocation,
        LocationRow::PickerKind::file, true,
        [](const QString &v) { SettingsController::instance()->updateLocalRcloneLocation(v); });
    m_configLocation = new LocationRow(
        texts.localRcloneConfigLocation(), texts.localRcloneConfigLocationSubtitle(),
        state.localRcloneConfigLocation, LocationRow::PickerKind::file, true, [](const QString &v) {
            SettingsController::instance()->updateLocalRcloneConfigLocation(v);
        });
    m_downloadFolder = new LocationRow(
        texts.defaultDownloadFolder(), texts.defaultDownloadFolderSubtitle(),
        state.defaultDownloadFolder, LocationRow::PickerKind::folder, true,
        [](const QString &v) { SettingsController::instance()->updateDefaultDownloadFolder(v); });
    m_uploadFolder = new LocationRow(
        texts.defaultUploadFolder(), texts.defaultUploadFolderSubtitle(), state.defaultUploadFolder,
        LocationRow::PickerKind::folder, true,
        [](const QString &v) { SettingsController::instance()->updateDefaultUploadFolder(v); });
    m_rcloneLocation->setObjectName(QStringLiteral("rcloneLocationRow"));
    m_configLocation->setObjectName(QStringLiteral("rcloneConfigLocationRow"));
    m_downloadFolder->setObjectName(QStringLiteral("defaultDownloadFolderRow"));
    m_uploadFolder->setObjectName(QStringLiteral("defaultUploadFolderRow"));
    column->addWidget(SettingsCommon::titledBorderContainer(
        texts.pathSettings(),
        rowsColumn({m_rcloneLocation, m_configLocation, m_downloadFolder, m_uploadFolder})));

    // Flags that would open the remote control to others, or leave a word rclone would serve as
    // a folder, are not stored; the row says why. Only a finished edit is stored: a flag typed
    // halfway ("--exclud") is valid text but not what the user means.
    m_flags = new TextInputRow(texts.globalFlag() + QLatin1Char(':'), texts.globalFlagDescription(),
                               state.rcloneGlobalFlags, false, {});
    m_flags->setObjectName(QStringLiteral("globalFlagsRow"));
    // Stored flags are judged as soon as the page opens, so a value that was saved earlier and
    // does not pass shows its problem without being touched.
    m_flags->setProblem(flagsProblem(state.rcloneGlobalFlags));
    // Only judges and stores nothing, so the message follows the text while it is being edited.
    m_flags->setOnChanged([row = QPointer<TextInputRow>(m_flags)](const QString &flags) {
        if (row)
            row->setProblem(flagsProblem(flags));
    });
    // Returns whether the flags were stored. The verdict does not depend on the row, which is
    // needed only to show it, hence the null test around that part alone.
    m_flags->setCommitOnFinish([row = QPointer<TextInputRow>(m_flags)](const QString &flags) {
        const QString problem = flagsProblem(flags);
        if (row)
            row->setProblem(problem);
        if (!problem.isEmpty())
            return false;
        SettingsController::instance()->updateRcloneGlobalFlags(flags);
        return true;
    });
    // Has to follow the creation of m_flags, whose message it updates.
    learnFlagsOfConfiguredRclone();
    m_password = new TextInputRow(
        texts.rcloneConfigPassword() + QLatin1Char(':'), texts.rcloneConfigPasswordDescription(),
        state.rcloneConfigPassword, true,
        [](const QString &v) { SettingsController::instance()->updateRcloneConfigPassword(v); });
    m_password->setObjectName(QStringLiteral("configPasswordRow"));
    column->addWidget(SettingsCommon::titledBorderContainer(texts.advancedOptions(),
                                                            rowsColumn({m_flags, m_password})));

    m_logEnabled = new DenseCheckboxTile(
        texts.embeddedRcloneLogEnabled(), texts.embeddedRcloneLogEnabledSubtitle(),
        state.rcloneLogEnabled,
        [](bool v) { SettingsController::instance()->updateRcloneLogEnabled(v); });
    m_logEnabled->setObjectName(QStringLiteral("rcloneLogEnabledTile"));
    m_logFolder = new LocationRow(
        texts.rcloneLogFolder(), texts.rcloneLogFolderSubtitle(), state.rcloneLogFolder,
        LocationRow::PickerKind::folder, state.rcloneLogEnabled,
        [](const QString &v) { SettingsController::instance()->updateRcloneLogFolder(v); });
    m_logFolder->setObjectName(QStringLiteral("rcloneLogFolderRow"));
    // Takes a bare file name, so it has no picker; the folder comes from the row above.
    m_logFile = new LocationRow(
        texts.logFileName(), texts.logFileNameSubtitle(), state.rcloneLogFileName,
        LocationRow::PickerKind::none, state.rcloneLogEnabled,
        [](const QString &v) { SettingsController::instance()->updateRcloneLogFileName(v); });
    m_logFile->setObjectName(QStringLiteral("rcloneLogFileRow"));
    QList<SettingsDropdown::Item> levels;
    // Each level is stored as an int. rebuild looks it up as an int too and the callback casts it
    // back, so all three places have to keep the same type.
    for (RcloneLogLevel level : enumValues<RcloneLogLevel>())
        levels.append({int(level), rcloneLogLevelWord(level), {}, {}});
    auto *levelBox = new QWidget();
    auto *levelColumn = new QVBoxLayout(levelBox);
    levelColumn->setContentsMargins(0, 0, 0, 0);
    levelColumn->addWidget(
        SettingsCommon::heading(texts.embeddedRcloneLogLevel() + QLatin1Char(':')));
    m_logLevel = new SettingsDropdown(
        levels, int(state.rcloneLogLevel),
        [](const QVariant &v) {
            SettingsController::instance()->updateRcloneLogLevel(RcloneLogLevel(v.toInt()));
        },
        texts.rcloneLogLevelSubtitle(), state.rcloneLogEnabled);
    m_logLevel->setObjectName(QStringLiteral("rcloneLogLevelDropdown"));
    levelColumn->addWidget(m_logLevel);
    // Created whatever the level is; showLoggingEnabled decides whether it can be seen.
    m_debugNote = SettingsCommon::caption(
        QStringLiteral("<span style=\"color:%1\">&#9888;</span> %2")
            .arg(errorColor.name(), texts.rcloneDebugLogHoldsSecrets().toHtmlEscaped()));
    m_debugNote->setObjectName(QStringLiteral("rcloneDebugLogNote"));
    m_debugNote->setWordWrap(true);
    levelColumn->addWidget(m_debugNote);
    column->addWidget(SettingsCommon::titledBorderContainer(
        texts.loggingConfiguration(),
        rowsColumn({m_logEnabled, m_logFolder, m_logFile, levelBox})));
    column->addStretch(1);

    // Connected after the last row exists, because rebuild touches them all.
    connect(settings, &SettingsController::changed, this, &SettingsEmbeddedRcloneTab::rebuild);
    // Sets what the constructor left open: the visibility of the warning and of the debug note.
    rebuild();
}

// The order matters. Disconnecting comes first, since storing an edit emits changed and would run
// rebuild on a page being destroyed. The check comes after the flush, so that an edit stored just
// now counts when the dialog asks whether a restart is pending.
SettingsEmbeddedRcloneTab::~SettingsEmbeddedRcloneTab() {
    disconnect(SettingsController::instance(), nullptr, this, nullptr);
    flushPendingEdits();
    RcloneRestartState::instance().check(SettingsController::instance()->state());
}

// Makes the text rows hand over edits they still hold back. The level dropdown is not among them,
// as it reports at the moment of choice. Called by the destructor, by the dialog's Close and
// before a restart.
void SettingsEmbeddedRcloneTab::flushPendingEdits() {
    for (LocationRow *row : {m_rcloneLocation, m_configLocation, m_downloadFolder, m_uploadFolder,
                             m_logFolder, m_logFile})
        row->flush();
    m_flags->flush();
    m_password->flush();
}

// Runs after every settings change, also those made by this page's own rows.
void SettingsEmbeddedRcloneTab::rebuild() {
    const SettingsState &state = SettingsController::instance()->state();
    // Renewed before showLoggingEnabled, which takes the log level from it, and read by
    // restartRclone as the settings to start with.
    m_lastState = state;
    // Compared anew each time, so the result can go either way: the warning can vanish again as
    // well as appear.
    m_restartRequired = RcloneRestartState::instance().check(state);
    m_warning->setVisible(m_restartRequired);

    m_stopOnExit->setValue(state.killRcloneWithApp);
    m_rcloneLocation->refill(state.localRcloneLocation);
    m_configLocation->refill(state.localRcloneConfigLocation);
    m_downloadFolder->refill(state.defaultDownloadFolder);
    m_uploadFolder->refill(state.defaultUploadFolder);
    m_flags->refill(state.rcloneGlobalFlags);
    m_password->refill(state.rcloneConfigPassword);
    m_logEnabled->setValue(state.rcloneLogEnabled);
    m_logFolder->refill(state.rcloneLogFolder);
    m_logFile->refill(state.rcloneLogFileName);
    m_logLevel->setValue(int(state.rcloneLogLevel));
    showLoggingEnabled(state.rcloneLogEnabled);
}

// The enabled-tile itself is left alone, or logging could not be switched on again.
void SettingsEmbeddedRcloneTab::showLoggingEnabled(bool enabled) {
    m_logFolder->setRowEnabled(enabled);
    m_logFile->setRowEnabled(enabled);
    m_logLevel->comboBox()->setEnabled(enabled);
    // Needs both conditions: with the level at debug but logging off the note stays hidden.
    m_debugNote->setVisible(enabled && m_lastState.rcloneLogLevel == RcloneLogLevel::debug);
}

// Asks the configured rclone for its flags in the background, unless the answer is cached already;
// then the check in the constructor was final.
void SettingsEmbeddedRcloneTab::learnFlagsOfConfiguredRclone() {
    const QString executable = EmbeddedRcloneManager::getRcloneExecutablePath(
        SettingsController::instance()->state().localRcloneLocation);
    if (RcloneFlagSupport::cachedFlags(executable))
        return;
    // Until rclone has told its flags, a word after any flag counts as its value; once it has,
    // the field is judged again.
    auto learn = [](QPointer<SettingsEmbeddedRcloneTab> self, QString executable) -> QCoro::Task<> {
        // Take "--fast-list photos": before the answer, photos passes as the flag's value.
        // Afterwards --fast-list is known to take none, so photos is a stray word and gets
        // reported.
        auto known = RcloneFlagSupport::knownFlags(executable);
        co_await std::move(known);
        // The page may be closed before rclone answers. If it is still there, the text now in the
        // field is judged, not the stored one, since the user may have typed meanwhile.
        if (self)
            self->m_flags->setProblem(flagsProblem(self->m_flags->field()->text()));
    };
    learn(QPointer<SettingsEmbeddedRcloneTab>(this), executable);
}

// Confirms, stores open edits, restarts and then takes a new snapshot. The event is logged before
// the question, so it counts clicks, including those that are cancelled.
void SettingsEmbeddedRcloneTab::restartRclone() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_restart_rclone"));
    auto run = [](QPointer<SettingsEmbeddedRcloneTab> self) -> QCoro::Task<> {
        const auto texts = AppLocalizations::of();
        QList<ButtonAction> buttons{ButtonAction::closeWith(texts.proceed(), true),
                                    ButtonAction::closeWith(texts.cancel(), false)};
        auto ask =
            showChoiceDialogOver(self, texts.warning(), texts.confirmRestartRclone(), buttons);
        const bool proceed = co_await std::move(ask);
        // Without the page there are no fields left to flush, so a confirmation that outlives it
        // does nothing.
        if (!proceed || !self)
            co_return;
        // What the fields show is what the user restarts with, also an edit typed just now.
        self->flushPendingEdits();
        // Copied after the flush, when rebuild has put the edits into m_lastState. Being a copy,
        // it does not depend on the page surviving the restart.
        const SettingsState used = self->m_lastState;
        auto restart = handleProceedRestart(used);
        const RcloneStartResponse response = co_await std::move(restart);
        // A failed or declined restart leaves snapshot and warning as they are, so the changes
        // still count as waiting.
        if (!response.success)
            co_return;
        // Taken from the settings as they are now: the start stores the executable it found.
        RcloneRestartState::instance().takeSnapshot(SettingsController::instance()->state());
        // The snapshot above is taken even when the page is gone; only these page parts need it.
        // They are set by hand because taking a snapshot is no settings change that would run
        // rebuild.
        if (self) {
            self->m_restartRequired = false;
            self->m_warning->setVisible(false);
        }
    };
    run(QPointer<SettingsEmbeddedRcloneTab>(this));
}
