/*
 * Fills the hook tables through which the ribbon, the main page and the start-up reach screens and
 * services. installShellWiring() only stores functions, which run later when an entry is chosen or
 * the start-up gets to them. startShellServices() works on the live objects instead, and there the
 * update checker's result signal is tied to its dialog, so the functions that start a check do not
 * handle its result themselves.
 */
#include "app/shell_wiring.h"

#include "app/app_wiring.h"
#include "app/compare_wiring.h"
#include "app/startup.h"
#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/db/app_database.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/maker_addresses.h"
#include "core/telemetry/update_checker.h"
#include "gui/connections/connection_screens.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/jobs/job_entry_points.h"
#include "gui/mounts/mount_screens.h"
#include "gui/remotes/remote_dialogs.h"
#include "gui/shell/about/nimbara_about_dialog.h"
#include "gui/shell/database_notice.h"
#include "gui/shell/info_panel/job_group_details_dialog.h"
#include "gui/shell/main_page.h"
#include "gui/shell/main_page_key_handler.h"
#include "gui/shell/ribbon/ribbon_actions.h"
#include "gui/shell/update_check_dialog.h"
#include "gui/shell/window_glue.h"

#include <QFileInfo>
#include <QUrl>

namespace {

void installRibbonActions() {
    RibbonActions &actions = ribbonActions();

    // Screens other areas are building: each line switches to the real screen by calling its
    // entry point instead of the notice (the comment names the call).
    actions.openSyncJobEditor = [](QWidget *context) {
        openJobEditor(context, JobDialogMode::oneTime, JobDialogType::sync);
    };
    actions.openCopyJobEditor = [](QWidget *context) {
        openJobEditor(context, JobDialogMode::oneTime, JobDialogType::copy);
    };
    // The sides are passed on as left remote, left path, right remote, right path; all four go in
    // by position, so a swap could go unnoticed.
    actions.openCompare = [](QWidget *context, const CompareSides &sides) {
        openCompare(context, sides.leftRemote, sides.leftPath, sides.rightRemote, sides.rightPath);
    };
    actions.openJobManager = [](QWidget *context) { openJobManager(context); };
    // Entry points that already fit the hook's signature are stored directly; the lambdas are for
    // those that need fixed or unpacked arguments.
    actions.openNewRemote = &openNewRemotePicker;
    actions.openRemoteManager = &openRemoteManager;
    actions.openMountManager = &openMountManager;
    actions.openConnectionManager = &openConnectionManager;

    // The shell's own.
    actions.openNewWindow = [](QWidget *) { WindowGlue::instance()->createClientWindow(); };
    actions.checkForUpdates = [](QWidget *) {
        // Foreground: the answer is shown whatever it is.
        UpdateChecker::instance()->check(true);
    };
    actions.openFeedback = [](QWidget *) {
        // The addresses are built from the settings store at each click, not once at installation.
        launchUrl(MakerAddresses(SettingsStore::instance()).feedbackMail());
    };
    actions.openGuidesAndHelp = [](QWidget *) {
        launchUrl(MakerAddresses(SettingsStore::instance()).supportPage());
    };
    actions.openAbout = [](QWidget *context) { NimbaraAboutDialog().showAboutDialog(context); };
}

QCoro::Task<void> backgroundUpdateCheck() {
    // The task is named before it is awaited because GCC 12 destroys temporaries in a co_await
    // expression twice. The false marks a check nobody asked for, unlike the ribbon's true.
    auto check = UpdateChecker::instance()->check(false);
    co_await std::move(check);
}

QCoro::Task<void> startDailyUpdateChecks() {
    UpdateChecker::instance()->startDailyChecks();
    // startUp() awaits this hook, so it has to be a coroutine, and this statement makes it one.
    // Nothing here suspends, so the start is not held up by the daily checks.
    co_return;
}

} // namespace

// Has to run before startUp() reaches setAutoUpdater: an empty hook is skipped there without a
// word, and no daily checks would begin.
void installShellWiring() {
    installRibbonActions();
    setJobGroupDetailsOpener([](QWidget *context, std::optional<DbJobGroupInfo> group,
                                std::optional<QList<DbTransferredItem>> items) {
        // The main window is brought up first, so that the details do not open over a hidden one.
        WindowGlue::instance()->showMainWindow();
        showJobGroupInfoDialog(context, group, items);
    });
    mainPageHooks().checkForUpdates = &backgroundUpdateCheck;
    startupHooks().setAutoUpdater = &startDailyUpdateChecks;
}

void startShellServices() {
    MainPageKeyHandler::install();
    // Before the database's first use, so a file that cannot be written is told.
    DatabaseNotice::instance()->follow(AppDatabase::instance());
    QObject::connect(UpdateChecker::instance(), &UpdateChecker::checkFinished,
                     UpdateChecker::instance(), [](const UpdateCheckResult &result, bool) {
                         // The host is looked up when a result arrives, not when the connection is
                         // made. The signal's second argument is ignored, so each result signalled
                         // is handed to the dialog in the same way.
                         UpdateCheckDialog::show(DialogHost::host(), result);
                     });
}
