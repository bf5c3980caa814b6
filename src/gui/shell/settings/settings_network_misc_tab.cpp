/*
 * Builds a page of buttons that lead to other parts of the program, grouped into a network box and
 * a diagnostics box. A press runs a lambda that calls one of the public open methods, which logs a
 * usage event first and then hands over to a dialog, a ribbon action or the log view. No setting
 * is read or written, so unlike the general and interface tabs there is no showState and no
 * connection to the settings controller.
 */
#include "gui/shell/settings/settings_network_misc_tab.h"

#include "core/l10n/app_localizations.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/shell/log_viewer_dialog.h"
#include "gui/shell/ribbon/ribbon_actions.h"
#include "gui/shell/settings/settings_common.h"
#include "gui/widgets/custom_filled_button.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A button half as wide as its box, with its caption under it.
QWidget *entryPoint(const QString &name, const QString &label, const QString &caption,
                    std::function<void()> onPressed) {
    // Created without a parent; the caller has to put the box into a layout or container, which
    // then owns it.
    auto *box = new QWidget();
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The callback is moved into the button, so onPressed must not be used after this line.
    auto *button = new CustomFilledButton(label, std::move(onPressed));
    button->setObjectName(name);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // The button and the stretch have the same factor and share the row equally: in a box 400
    // pixels wide the button gets about 200. The caption is added to the column instead and may
    // use the full width.
    row->addWidget(button, 1);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(SettingsCommon::caption(caption));
    return box;
}

// Meant for the plain literals below; the name is read as Latin-1.
void logSettingsEvent(const char *name) {
    UsageDataCollector::instance()->logEvent(QString::fromLatin1(name));
}

} // namespace

SettingsNetworkMiscTab::SettingsNetworkMiscTab(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsNetworkMiscTab"));
    const auto texts = AppLocalizations::of();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The interface tab gives its scroll area the same name, so a lookup by name has to start from
    // the tab, not from a parent common to both.
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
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
    column->setSpacing(16);

    auto *network = new QWidget();
    auto *networkColumn = new QVBoxLayout(network);
    networkColumn->setContentsMargins(0, 0, 0, 0);
    networkColumn->setSpacing(12);
    networkColumn->addWidget(entryPoint(QStringLiteral("proxySettingsButton"),
                                        texts.proxySettings(), texts.proxySettingsSubtitle(),
                                        [this] { openProxySettings(); }));
    // The lambdas capture the tab itself, which is fine because the buttons live inside it and go
    // away with it.
    networkColumn->addWidget(
        entryPoint(QStringLiteral("connectionManagerButton"), texts.rcloneConnectionManager(),
                   texts.rcloneConnectionManagerSubtitle(), [this] { openConnectionManager(); }));
    column->addWidget(SettingsCommon::titledBorderContainer(texts.network(), network));

    column->addWidget(SettingsCommon::titledBorderContainer(
        texts.diagnostics(),
        entryPoint(QStringLiteral("applicationLogButton"), texts.applicationLog(),
                   texts.applicationLogSubtitle(), [this] { openApplicationLog(); })));
    column->addStretch(1);
}

void SettingsNetworkMiscTab::openProxySettings() {
    logSettingsEvent("click_proxy_settings");
    logSettingsEvent("show_proxy_settings_dlg");
    showFeatureComingSoonDialog(this);
}

// Runs the ribbon's own action for the connection manager, so a change to that action takes effect
// here too. The event names this button's click.
void SettingsNetworkMiscTab::openConnectionManager() {
    logSettingsEvent("click_rclone_connection_manager");
    runRibbonAction(ribbonActions().openConnectionManager, this);
}

// The event is logged before the view opens, so the click is recorded whatever happens in the
// view.
void SettingsNetworkMiscTab::openApplicationLog() {
    logSettingsEvent("click_application_log");
    openLogView(this);
}
