/*
 * Builds the page for the theme, the accent colour, the job types shown and the notification
 * choices. Controls start from the SettingsController state, and their callbacks send a user's
 * change to the matching update method. The controller's changed signal leads to showState, which
 * copies the stored values back into the controls. The accent colours are a fixed list that serves
 * both the dropdown and shownAccent, which maps a stored colour to an entry of that list.
 */
#include "gui/shell/settings/settings_interface_tab.h"

#include "core/l10n/app_localizations.h"
#include "core/settings/settings_controller.h"
#include "gui/shell/settings/dense_checkbox_tile.h"
#include "gui/shell/settings/settings_common.h"
#include "gui/shell/settings/settings_dropdown.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Both an entry of the accent list and the fallback of shownAccent. Sharing one constant
// guarantees that the fallback is a colour the dropdown really has.
constexpr quint32 kBlueAccent = 0xFF2196F3u;

// fromRgba keeps the alpha in the top byte, so the number is read as alpha, red, green, blue:
// 0xFF2196F3 is 255, 33, 150, 243, an opaque blue. A QColor built straight from the number would
// ignore the alpha.
QIcon colorSquare(quint32 argb) {
    QPixmap square(14, 14);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.fillRect(square.rect(), QColor::fromRgba(argb));
    return QIcon(square);
}

// The box's signals are held back while it is set, so showing a stored value is not taken for a
// click and written to the settings again. The blocker restores them when the function returns.
void showChecked(QCheckBox *box, bool value) {
    const QSignalBlocker blocker(box);
    box->setChecked(value);
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The colour is also the dropdown's value for the entry, so no two entries may share one.
const QList<SettingsInterfaceTab::AccentColor> &SettingsInterfaceTab::accentColors() {
    static const QList<AccentColor> colors{{"Cyan", 0xFF00BCD4u},  {"Blue", kBlueAccent},
                                           {"Green", 0xFF4CAF50u}, {"Yellow", 0xFFFFEB3Bu},
                                           {"Red", 0xFFF44336u},   {"Purple", 0xFF9C27B0u},
                                           {"Orange", 0xFFFF9800u}};
    return colors;
}

// The whole number must match, alpha included: 0xFF4CAF50 is in the list and comes back unchanged,
// while 0xFF123456 or 0x004CAF50 gives 0xFF2196F3. Only the shown value is chosen here; the stored
// colour stays as it is until the user picks an entry.
quint32 SettingsInterfaceTab::shownAccent(quint32 stored) {
    for (const AccentColor &color : accentColors()) {
        if (color.argb == stored)
            return stored;
    }
    return kBlueAccent;
}

SettingsInterfaceTab::SettingsInterfaceTab(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsInterfaceTab"));
    const auto texts = AppLocalizations::of();
    const SettingsState &state = SettingsController::instance()->state();
    // The callbacks below capture this pointer by value. Capturing the local variables by
    // reference would leave them dangling once the constructor returns.
    SettingsController *settings = SettingsController::instance();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width of the column the same whether or not the page
    // overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // The panel's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget();
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    // Ticking stores dark, unticking light: the system mode comes back only with the defaults.
    m_darkMode = new DenseCheckboxTile(texts.darkMode(), texts.darkModeDescription(),
                                       state.themeMode == ThemeMode::dark, [settings](bool dark) {
                                           settings->updateThemeMode(dark ? ThemeMode::dark
                                                                          : ThemeMode::light);
                                       });
    m_darkMode->setObjectName(QStringLiteral("darkModeTile"));
    column->addWidget(m_darkMode);

    column->addWidget(SettingsCommon::heading(texts.themeColor()));
    QList<SettingsDropdown::Item> accents;
    for (const AccentColor &color : accentColors())
        accents.append({color.argb, QString::fromLatin1(color.name), colorSquare(color.argb),
                        QColor::fromRgba(color.argb)});
    // The start value goes through shownAccent so that it matches an item. The callback needs
    // toUInt: 0xFF2196F3 is 4280391411, more than a signed int can hold, and toInt would fail on
    // it.
    m_accent = new SettingsDropdown(
        accents, shownAccent(state.themeColor),
        [settings](const QVariant &value) { settings->updateThemeColor(value.toUInt()); },
        texts.themeSubtitle());
    m_accent->setObjectName(QStringLiteral("accentDropdown"));
    column->addWidget(m_accent);

    m_confirmDrop = new DenseCheckboxTile(
        texts.settingsConfirmDragAndDrop(), texts.settingsConfirmDragAndDropDescription(),
        state.confirmDragAndDrop, [settings](bool v) { settings->updateConfirmDragAndDrop(v); });
    column->addWidget(m_confirmDrop);

    // These three are plain check boxes in one row, not tiles, which is why showState sets them
    // through showChecked.
    auto *jobTypes = new QWidget();
    auto *jobRow = new QHBoxLayout(jobTypes);
    jobRow->setContentsMargins(0, 0, 0, 0);
    jobRow->setSpacing(24);
    m_download = SettingsCommon::jobTypeCheckbox(
        texts.download(), state.showDownloadJobs,
        [settings](bool v) { settings->updateShowDownloadJobs(v); });
    m_upload =
        SettingsCommon::jobTypeCheckbox(texts.upload(), state.showUploadJobs,
                                        [settings](bool v) { settings->updateShowUploadJobs(v); });
    m_sync = SettingsCommon::jobTypeCheckbox(
        texts.sync(), state.showSyncJobs, [settings](bool v) { settings->updateShowSyncJobs(v); });
    jobRow->addWidget(m_download);
    jobRow->addWidget(m_upload);
    jobRow->addWidget(m_sync);
    // Takes the spare width, so the three boxes stay together on the left.
    jobRow->addStretch(1);
    column->addWidget(SettingsCommon::titledBorderContainer(texts.showJobTypes(), jobTypes,
                                                            texts.showJobTypesSubtitle()));

    auto *notices = new QWidget();
    auto *noticeColumn = new QVBoxLayout(notices);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->setSpacing(6);
    m_jobStateLog = new DenseCheckboxTile(
        texts.showJobStateLog(), texts.showJobStateLogSubtitle(), state.showJobStateLog,
        [settings](bool v) { settings->updateShowJobStateLog(v); });
    m_comparisonCompleted = new DenseCheckboxTile(
        texts.showComparisonCompleted(), texts.showComparisonCompletedSubtitle(),
        state.showComparisonCompleted,
        [settings](bool v) { settings->updateShowComparisonCompleted(v); });
    m_confirmCompareDelete = new DenseCheckboxTile(
        texts.confirmDeleteFilesCompare(), texts.confirmDeleteFilesCompareSubtitle(),
        state.confirmDeleteFilesCompare,
        [settings](bool v) { settings->updateConfirmDeleteFilesCompare(v); });
    m_syncNotification = new DenseCheckboxTile(
        texts.showSyncCompletionNotification(), texts.showSyncCompletionNotificationSubtitle(),
        state.showSyncCompletedNotification,
        [settings](bool v) { settings->updateShowSyncCompletionNotification(v); });
    m_networkError =
        new DenseCheckboxTile(texts.showNetworkErrorDialog(),
                              texts.showNetworkErrorDialogSubtitle(), state.showNetworkErrorDialog,
                              [settings](bool v) { settings->updateShowNetworkErrorDialog(v); });
    m_confirmDrop->setObjectName(QStringLiteral("confirmDropTile"));
    m_jobStateLog->setObjectName(QStringLiteral("jobStateLogTile"));
    m_comparisonCompleted->setObjectName(QStringLiteral("comparisonCompletedTile"));
    m_confirmCompareDelete->setObjectName(QStringLiteral("confirmCompareDeleteTile"));
    m_syncNotification->setObjectName(QStringLiteral("syncNotificationTile"));
    m_networkError->setObjectName(QStringLiteral("networkErrorTile"));
    m_download->setObjectName(QStringLiteral("showDownloadJobsBox"));
    m_upload->setObjectName(QStringLiteral("showUploadJobsBox"));
    m_sync->setObjectName(QStringLiteral("showSyncJobsBox"));
    // The order in this list is the order on the page. A new notification tile has to be added
    // here too; otherwise it gets no parent from the layout and never appears on the page.
    for (DenseCheckboxTile *tile : {m_jobStateLog, m_comparisonCompleted, m_confirmCompareDelete,
                                    m_syncNotification, m_networkError})
        noticeColumn->addWidget(tile);
    column->addWidget(SettingsCommon::titledBorderContainer(texts.notificationDialogs(), notices,
                                                            texts.notificationDialogsSubtitle()));
    column->addStretch(1);

    // Connected last, when the controls showState uses have all been created.
    connect(settings, &SettingsController::changed, this, &SettingsInterfaceTab::showState);
}

// The child controls are deleted in QWidget's destructor, before QObject would end the connection
// by itself. Disconnecting first keeps showState from running on deleted controls.
SettingsInterfaceTab::~SettingsInterfaceTab() {
    disconnect(SettingsController::instance(), nullptr, this, nullptr);
}

// Refreshes the whole page for a change of whatever setting. A control added to the constructor
// needs its line here, or it goes stale when the setting changes elsewhere, for example through
// the restore on the general tab.
void SettingsInterfaceTab::showState() {
    const SettingsState &state = SettingsController::instance()->state();
    // Modes other than dark, the system mode included, show as unticked, the same rule the
    // constructor uses for the first value.
    m_darkMode->setValue(state.themeMode == ThemeMode::dark);
    // Uses the same mapping as the constructor, so a colour from outside the list shows as Blue
    // here as well.
    m_accent->setValue(shownAccent(state.themeColor));
    m_confirmDrop->setValue(state.confirmDragAndDrop);
    showChecked(m_download, state.showDownloadJobs);
    showChecked(m_upload, state.showUploadJobs);
    showChecked(m_sync, state.showSyncJobs);
    m_jobStateLog->setValue(state.showJobStateLog);
    m_comparisonCompleted->setValue(state.showComparisonCompleted);
    m_confirmCompareDelete->setValue(state.confirmDeleteFilesCompare);
    m_syncNotification->setValue(state.showSyncCompletedNotification);
    m_networkError->setValue(state.showNetworkErrorDialog);
}
