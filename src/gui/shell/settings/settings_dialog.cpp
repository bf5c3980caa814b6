/*
 * Builds the tab strip, the panel holding the current page and the Close button, and decides when
 * a page may be left. A tab click swaps the page through showTab; deleting the old embedded-rclone
 * page stores its open edits and updates RcloneRestartState, which the click then reads to decide
 * whether to open the guard. Close asks the same state after flushing the page itself. The guard
 * is a coroutine that may outlive the dialog, so it holds a QPointer and tests it before use.
 * openSettingsDialog puts the dialog into a frame and an overlay, and the dialog closes itself
 * through that overlay.
 */
#include "gui/shell/settings/settings_dialog.h"

#include "core/server/embedded_rclone_manager.h"

#include "core/l10n/app_localizations.h"
#include "core/settings/rclone_restart_state.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/settings/rclone_restart.h"
#include "gui/shell/settings/settings_embedded_rclone_tab.h"
#include "gui/shell/settings/settings_general_tab.h"
#include "gui/shell/settings/settings_interface_tab.h"
#include "gui/shell/settings/settings_network_misc_tab.h"
#include "gui/shell/shell_dialog_frame.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The page comes back without a parent; showTab's addWidget gives it to the panel. An index
// without a case of its own gets the last page, the same rule tabLabel follows, so label and page
// agree.
QWidget *createSettingsPage(int index) {
    switch (index) {
    case SettingsDialog::general:
        return new SettingsGeneralTab();
    case SettingsDialog::interfaceAndNotifications:
        return new SettingsInterfaceTab();
    case SettingsDialog::embeddedRclone:
        return new SettingsEmbeddedRcloneTab();
    default:
        return new SettingsNetworkMiscTab();
    }
}

// "Network & Misc" is shown as written, not as a shortcut on "M".
QString escapedMnemonic(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The texts are fetched on each call, so retranslate gets the labels of the new language from
// here.
QString SettingsDialog::tabLabel(int index) {
    const auto texts = AppLocalizations::of();
    switch (index) {
    case general:
        return texts.general();
    case interfaceAndNotifications:
        return texts.interfacesAndNotifications();
    case embeddedRclone:
        return texts.embeddedRclone();
    default:
        return texts.networkAndMisc();
    }
}

SettingsDialog::SettingsDialog(int tab, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    m_title = CustomDialog::makeTitleLabel(AppLocalizations::of().settings());
    m_title->setObjectName(QStringLiteral("settingsTitle"));
    column->addWidget(m_title);

    // The tab row sits in a scroll area, so labels wider than the window, as in a wordy
    // translation, scroll sideways instead of forcing the dialog wider.
    auto *strip = new QScrollArea();
    strip->setObjectName(QStringLiteral("settingsTabStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *tabsRow = new QWidget();
    auto *tabsLayout = new QHBoxLayout(tabsRow);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->setSpacing(4);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    // The loop index serves as tab number, button id, object name and position in m_tabs.
    // kTabCount and the Tab values therefore have to stay a gapless run from 0, or
    // m_tabs.value(index) finds the wrong button.
    for (int i = 0; i < kTabCount; ++i) {
        auto *button = new QToolButton();
        button->setObjectName(QStringLiteral("settingsTab%1").arg(i));
        button->setText(escapedMnemonic(tabLabel(i)));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(34);
        group->addButton(button, i);
        tabsLayout->addWidget(button);
        m_tabs.append(button);
        // clicked comes from the user, while setChecked in showTab emits only toggled. Changing
        // the tab from code thus never ends up in clickTab and never opens the guard.
        connect(button, &QToolButton::clicked, this, [this, i] { clickTab(i); });
    }
    tabsLayout->addStretch(1);
    strip->setWidget(tabsRow);
    // Measured after the buttons are in the layout, since the hint depends on them.
    strip->setFixedHeight(tabsRow->sizeHint().height() + 6);
    column->addWidget(strip);

    m_panel = new QFrame();
    m_panel->setObjectName(QStringLiteral("settingsPanel"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_panel, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_close = new CustomFilledButton(AppLocalizations::of().close(), [this] { closeDialog(); });
    m_close->setObjectName(QStringLiteral("settingsCloseButton"));
    buttons->addWidget(m_close);
    column->addLayout(buttons);

    // The selected tab stands out in the accent colour.
    auto styleTabs = [this] {
        // The colours are looked up on every run, so the same lambda serves the first styling and
        // later theme changes.
        const ColorScheme &colors = Theme::instance()->colors();
        const QString sheet =
            QStringLiteral("QToolButton { padding: 6px 10px; border: none; border-radius: 6px; }"
                           "QToolButton:checked { background: %1; color: %2; }")
                .arg(colors.primary.name(), colors.onPrimary.name());
        for (QAbstractButton *button : m_tabs)
            button->setStyleSheet(sheet);
        m_panel->setStyleSheet(
            QStringLiteral("#settingsPanel { border: 1px solid %1; border-radius: 8px; }")
                .arg(ColorScheme::withAlpha(colors.onSurface, 60).name(QColor::HexArgb)));
    };
    // Theme::changed reports only later changes, so the first styling needs this direct call.
    styleTabs();
    connect(Theme::instance(), &Theme::changed, this, styleTabs);

    // A tab number out of range opens the general page: both -1 and 4 end up as 0.
    showTab(tab >= 0 && tab < kTabCount ? tab : general);
}

// Held in a QPointer, so an overlay destroyed first reads as null and the close paths skip it.
void SettingsDialog::setOverlay(DialogOverlay *overlay) {
    m_overlay = overlay;
}

// Replaces the page without asking anything; clickTab and closeDialog do the asking.
void SettingsDialog::showTab(int index) {
    // The index alone is not enough: retranslate deletes the page but keeps m_current, and then
    // the same index must build a new one.
    if (index == m_current && m_page)
        return;
    if (m_page) {
        // Its rows report what is still waiting as they go.
        m_panelLayout->removeWidget(m_page);
        // Deleted at once, not with deleteLater: the embedded-rclone page stores its last edits
        // and rechecks the restart state in its destructor. Both must be done before the next page
        // reads the settings and before clickTab asks isPending.
        delete m_page;
        m_page = nullptr;
    }
    m_current = index;
    m_page = createSettingsPage(index);
    m_panelLayout->addWidget(m_page);
    if (QAbstractButton *button = m_tabs.value(index))
        button->setChecked(true);
}

void SettingsDialog::selectTab(int index) {
    showTab(index);
}

void SettingsDialog::clickTab(int index) {
    // Read before showTab, which overwrites m_current.
    const int left = m_current;
    if (index == left) {
        if (QAbstractButton *button = m_tabs.value(index))
            button->setChecked(true);
        return;
    }
    // The switch comes before the question, because the leaving page's destructor is what brings
    // the pending state up to date.
    showTab(index);
    if (left == embeddedRclone && RcloneRestartState::instance().isPending())
        openRestartGuard(false);
}

// Here the page is still alive, so its destructor has not stored anything yet and the flush is
// done by hand. On the other three tabs the cast gives null and only the restart check runs.
void SettingsDialog::closeDialog() {
    // An edit typed just now counts, as it does when the tab is left.
    if (auto *page = qobject_cast<SettingsEmbeddedRcloneTab *>(m_page))
        page->flushPendingEdits();
    if (RcloneRestartState::instance().check(SettingsController::instance()->state())) {
        openRestartGuard(true);
        return;
    }
    if (m_overlay)
        m_overlay->close();
}

// Runs as a detached coroutine: the call returns at the first wait and the rest continues when the
// user has answered. The lambda takes its values as parameters because those are copied into the
// coroutine, while captures would be gone with the lambda.
void SettingsDialog::openRestartGuard(bool closing) {
    auto run = [](QPointer<SettingsDialog> self, bool closing) -> QCoro::Task<> {
        enum Choice { none, restartNow, discard, goBack };
        // Shared between the button callbacks and the coroutine. It stays none when the question
        // goes away without a button being pressed, and then nothing is changed or closed.
        auto choice = std::make_shared<Choice>(none);
        const auto texts = AppLocalizations::of();
        QList<ButtonAction> buttons{ButtonAction(texts.restartRcloneNow(),
                                                 [choice](DialogOverlay &dialog) {
                                                     *choice = restartNow;
                                                     dialog.close();
                                                 }),
                                    ButtonAction(texts.discardChanges(),
                                                 [choice](DialogOverlay &dialog) {
                                                     *choice = discard;
                                                     dialog.close();
                                                 }),
                                    ButtonAction(texts.goBack(), [choice](DialogOverlay &dialog) {
                                        *choice = goBack;
                                        dialog.close();
                                    })};
        // Marks "Go back", so that button has to stay last in the list.
        buttons.last().dismissive = true;
        auto ask = showChoiceDialogOver(self, texts.unsavedChangesToRcloneSettings(),
                                        texts.unsavedChangesToRcloneSettingsMessage(), buttons);
        co_await std::move(ask);
        // Restart and discard break out to the closing step below; the other outcomes return early
        // and leave the dialog open.
        switch (*choice) {
        case restartNow: {
            auto restart = handleProceedRestart(SettingsController::instance()->state());
            const RcloneStartResponse response = co_await std::move(restart);
            if (response.declined) {
                // The user kept the running jobs: the changes still wait for a restart.
                if (self)
                    self->selectTab(embeddedRclone);
                co_return;
            }
            // Whatever the restart's outcome, nothing waits any more; a failure is reported by
            // the restart itself.
            RcloneRestartState::instance().clear();
            break;
        }
        case discard:
            // Restored before the server state is looked at, so a new start finds the old
            // settings.
            RcloneRestartState::instance().restore(*SettingsController::instance());
            // The settings the server last ran with are back: a server a failed restart left
            // stopped runs with them again.
            if (EmbeddedRcloneManager::instance()->state() ==
                EmbeddedRcloneManager::State::failed) {
                // Not awaited: the dialog may close while the server is still starting.
                auto again = EmbeddedRcloneManager::instance()->startAgain();
                Q_UNUSED(again);
            }
            break;
        case goBack:
            // After the frame that shows the guard gone.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->selectTab(embeddedRclone);
            });
            co_return;
        case none:
            co_return;
        }
        // After a tab click closing is false, so the dialog stays on the newly chosen tab.
        if (closing && self && self->m_overlay)
            self->m_overlay->close();
    };
    run(QPointer<SettingsDialog>(this), closing);
}

// Several language events before the timer fires lead to one rebuild, thanks to the flag. With
// this as context the timer is dropped if the dialog is destroyed first.
void SettingsDialog::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange && !m_retranslateQueued) {
        // Later, not inside the language dropdown's own signal: the page is rebuilt.
        m_retranslateQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a language change arriving during it queues another
            // one.
            m_retranslateQueued = false;
            retranslate();
        });
    }
    QWidget::changeEvent(event);
}

// Title, tabs and Close get new texts in place, but the page is built again. It is deleted here
// because showTab would return early for an unchanged index with a page present.
void SettingsDialog::retranslate() {
    const auto texts = AppLocalizations::of();
    m_title->setText(texts.settings());
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setText(escapedMnemonic(tabLabel(i)));
    m_close->setText(texts.close());
    const int index = m_current;
    if (m_page) {
        m_panelLayout->removeWidget(m_page);
        delete m_page;
        m_page = nullptr;
    }
    showTab(index);
}

// The layouts make the frame the parent of the dialog, so the dialog lives as long as the frame
// does.
DialogOverlay *openSettingsDialog(QWidget *context, int tab) {
    QWidget *host = DialogHost::hostFor(context);
    auto *frame = new ShellDialogFrame();
    frame->setObjectName(QStringLiteral("settingsDialogFrame"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *dialog = new SettingsDialog(tab);
    layout->addWidget(dialog);
    // A small window still shows the whole dialog, Close included: the layer fits it in.
    frame->setMaximumSize(SettingsDialog::kWidth, SettingsDialog::kHeight);
    // Neither a click outside nor Escape closes it.
    auto *overlay = new DialogOverlay(frame, false);
    // Set before opening, so that Close has something to close from the first moment on.
    dialog->setOverlay(overlay);
    overlay->open(host);
    return overlay;
}
