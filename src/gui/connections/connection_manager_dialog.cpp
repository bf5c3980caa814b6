/*
 * Shows the embedded server and the saved external servers as cards, and runs connecting, adding,
 * editing, deleting and self update from them. The constructor builds the fixed frame once;
 * rebuild() fills in the texts and replaces the cards from what the connection controller holds.
 * Controller signals, liveness answers and finished actions go through scheduleRebuild(), which
 * joins them into one later rebuild. The actions are coroutines that can outlive the dialog, so
 * after a wait they test a QPointer to it before touching its members. m_busy keeps two connects
 * from overlapping, and m_closed stops late results from opening dialogs over a closed manager.
 */
#include "gui/connections/connection_manager_dialog.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "core/rc/server_responsiveness.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/settings/settings_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/connections/connection_card.h"
#include "gui/connections/new_connection_dialog.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QEvent>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The height is what the content box gets in a roomy window; show() lowers it for a small one, but
// not below kMinimumHeight.
constexpr int kManagerWidth = 500;
constexpr int kManagerHeight = 650;
constexpr int kMinimumHeight = 360;
// The dialog's title, action row and margins around the content box.
constexpr int kFrameAllowance = 200;
// The HTTP status for missing or wrong credentials; connectExternal() offers to edit the
// connection when it sees it.
constexpr int kUnauthorizedStatus = 401;
// The code of a self update that raised instead of ending with a code.
constexpr int kSelfUpdateRaised = -4;
// How often the selected server is asked whether it is still there while the cards are shown.
constexpr std::chrono::milliseconds kLivenessInterval{3000};

// The name is read as Latin-1, so callers pass plain ASCII literals.
void logManagerUsage(const char *event) {
    UsageDataCollector::instance()->logEvent(QString::fromLatin1(event));
}

// Returned without a parent: the layout it is added to gives it one, and with that an owner.
QFrame *managerDivider() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

// The display name is what identifies a connection here, so a card's older copy still matches a
// selection whose other fields have changed. With nothing selected the answer is false.
bool isSelectedConnection(const QString &displayName) {
    const std::optional<ConnectionInfo> &selected =
        ConnectionController::instance()->selectedConnection();
    return selected && selected->displayName == displayName;
}

// The store operation handed to the editor. It takes the record by value so that the coroutine
// keeps its own copy while it is suspended. The editor calls it for a new connection; for an
// existing one it goes to the controller's editConnection() instead.
QCoro::Task<bool> storeNewConnection(ConnectionInfo connection) {
    auto task = ConnectionController::instance()->addConnection(connection);
    const bool stored = co_await std::move(task);
    co_return stored;
}

} // namespace

// One instance for the whole program, created at the first call. A hook that was not filled is an
// empty std::function, and calling that throws, so the code below tests each one first.
ConnectionManagerHooks &connectionManagerHooks() {
    static ConnectionManagerHooks hooks;
    return hooks;
}

// Returns null, and opens nothing, when the context leads to no host widget. Otherwise the overlay
// becomes the way to close the dialog, which overlay() finds again through the parent.
ConnectionManagerDialog *ConnectionManagerDialog::show(QWidget *context) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    logManagerUsage("show_connection_manager_dlg");
    auto *dialog = new ConnectionManagerDialog;
    // A small window keeps the whole dialog, Close included, on the screen.
    const int room = host->window()->height() - kFrameAllowance;
    // A window 700 high leaves 500 for the box. One of 1000 would leave 800 and is held at 650,
    // and one of 500 would leave 300 and is raised to 360.
    dialog->m_container->setFixedHeight(std::clamp(room, kMinimumHeight, kManagerHeight));
    auto *layer = new DialogOverlay(dialog, true);
    // Dismissed by a click beside it as well: later results then open nothing over it.
    QObject::connect(layer, &DialogOverlay::closed, dialog, [dialog] { dialog->m_closed = true; });
    layer->open(host);
    return dialog;
}

// Creates the widgets with empty texts and no cards; the rebuild() at the end fills both, and the
// same function serves later language changes.
ConnectionManagerDialog::ConnectionManagerDialog(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("connectionManagerDialog"));
    // Lets the dialog itself hold the keyboard focus, so that Escape reaches keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);

    m_title = CustomDialog::makeTitleLabel(QString());
    auto *closeIcon = new CustomIconButton(
        false, [this] { close(); }, ThemedIcon::icon(QStringLiteral("close")));
    closeIcon->setObjectName(QStringLiteral("closeIconButton"));
    setLocalizedToolTip(closeIcon, [] { return AppLocalizations::of().close(); });
    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(m_title, 1);
    titleLayout->addWidget(closeIcon, 0, Qt::AlignTop);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);

    m_selectedLabel = new QLabel;
    m_selectedLabel->setObjectName(QStringLiteral("selectedConnectionLabel"));
    // Display names are typed by the user; plain text keeps a name with angle brackets from being
    // read as markup.
    m_selectedLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_selectedLabel->font();
    bold.setBold(true);
    m_selectedLabel->setFont(bold);
    contentLayout->addWidget(m_selectedLabel);
    m_selectedDivider = managerDivider();
    contentLayout->addWidget(m_selectedDivider);

    m_embeddedBox = new QWidget;
    m_embeddedLayout = new QVBoxLayout(m_embeddedBox);
    m_embeddedLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(m_embeddedBox);
    contentLayout->addWidget(managerDivider());

    m_externalHeading = new QLabel;
    m_externalHeading->setFont(bold);
    contentLayout->addWidget(m_externalHeading);

    m_cardsBox = new QWidget;
    m_cardsLayout = new QVBoxLayout(m_cardsBox);
    m_cardsLayout->setContentsMargins(0, 0, 4, 0);
    m_cardsLayout->setSpacing(8);
    // This stretch stays the last item of the layout: it pushes the cards to the top, and
    // rebuild() counts on it when it clears the cards and inserts new ones before it.
    m_cardsLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("externalConnections"));
    scroll->setWidget(m_cardsBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    contentLayout->addWidget(scroll, 1);

    // A QCoro task starts running when it is called and goes on after its Task object is dropped,
    // so the press returns at once while the editor is open.
    m_newConnectionButton = new CustomFilledButton(QString(), [this] {
        auto task = newConnection();
        Q_UNUSED(task);
    });
    m_newConnectionButton->setObjectName(QStringLiteral("newConnectionButton"));
    contentLayout->addWidget(m_newConnectionButton, 0, Qt::AlignHCenter);

    m_closeButton = new CustomFilledButton(QString(), [this] { close(); });
    m_closeButton->setObjectName(QStringLiteral("closeButton"));

    m_container = new CustomContainerInDlg(kManagerWidth, kManagerHeight, 10, content);
    auto *frame = new CustomDialog(titleRow, m_container, {m_closeButton}, 20, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    auto *controller = ConnectionController::instance();
    // These signals can come in bursts, or from inside an action of this dialog, so they ask for a
    // later rebuild instead of running one directly.
    connect(controller, &ConnectionController::changed, this,
            &ConnectionManagerDialog::scheduleRebuild);
    connect(controller, &ConnectionController::selectedConnectionChanged, this,
            &ConnectionManagerDialog::scheduleRebuild);
    connect(controller, &ConnectionController::connectionTested, this,
            &ConnectionManagerDialog::scheduleRebuild);
    // A card says "Connected" only while its server answers: a server that went away is
    // noticed by asking it now and then while the cards are shown.
    auto *liveness = ServerResponsiveness::instance();
    connect(liveness, &ServerResponsiveness::changed, this,
            &ConnectionManagerDialog::scheduleRebuild);
    // The timer is a child of the dialog, so the asking ends when the dialog is destroyed.
    auto *asking = new QTimer(this);
    asking->setInterval(kLivenessInterval);
    connect(asking, &QTimer::timeout, liveness, &ServerResponsiveness::askSelected);
    asking->start();
    // Asks once now; the timer's first round comes only after a full interval of three seconds.
    liveness->askSelected();
    // Another window may have added or removed servers since this one loaded them.
    controller->reloadSavedConnections();
    // Direct rather than scheduled, so that the cards exist as soon as the constructor returns.
    rebuild();
}

ConnectionManagerDialog::~ConnectionManagerDialog() {
    m_closed = true;
}

// Null when the dialog was created without an overlay around it; close() then just sets its flag.
DialogOverlay *ConnectionManagerDialog::overlay() const {
    return qobject_cast<DialogOverlay *>(parentWidget());
}

// Hides QWidget::close(). The flag is set before the layer closes, so whatever runs because of the
// closing already sees a closed manager, and a second call does nothing.
void ConnectionManagerDialog::close() {
    if (m_closed)
        return;
    m_closed = true;
    if (DialogOverlay *layer = overlay())
        layer->close();
}

void ConnectionManagerDialog::changeEvent(QEvent *event) {
    // A change event can arrive while the constructor is still at work; rebuild() needs the title
    // and the other widgets, hence the test.
    if (event->type() == QEvent::LanguageChange && m_title)
        scheduleRebuild();
    QWidget::changeEvent(event);
}

void ConnectionManagerDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        // Accepting the key keeps it from travelling on to the parent widget, which might act on
        // the same Escape.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A replaced card waits for deleteLater() and is still a child of the box until then. The
// "retired" mark set by rebuild() tells it from the current one. Null when there is no internal
// connection.
ConnectionCard *ConnectionManagerDialog::embeddedCard() const {
    const auto cards =
        m_embeddedBox->findChildren<ConnectionCard *>(QString(), Qt::FindDirectChildrenOnly);
    for (ConnectionCard *card : cards)
        if (!card->property("retired").toBool())
            return card;
    return nullptr;
}

// Reads the layout and not the children, so replaced cards that still wait for their deletion are
// left out. The closing stretch has no widget and drops out at the cast. The order is the one on
// the screen.
QList<ConnectionCard *> ConnectionManagerDialog::externalCards() const {
    QList<ConnectionCard *> result;
    for (int i = 0; i < m_cardsLayout->count(); ++i)
        if (auto *card = qobject_cast<ConnectionCard *>(m_cardsLayout->itemAt(i)->widget()))
            result.append(card);
    return result;
}

// Looks among the external cards only; null when none has that exact name.
ConnectionCard *ConnectionManagerDialog::cardOf(const QString &displayName) const {
    for (ConnectionCard *card : externalCards())
        if (card->connection().displayName == displayName)
            return card;
    return nullptr;
}

// Several requests before the event loop runs again end in one rebuild: a connect that changes the
// selection and then asks for a rebuild itself still replaces the cards once.
void ConnectionManagerDialog::scheduleRebuild() {
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    // Later, never inside the press of a card that the rebuild replaces.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change reported during it can schedule another one
        // instead of being lost.
        m_rebuildScheduled = false;
        rebuild();
    });
}

// Writes the texts again, then replaces the embedded card and the external cards. Card pointers
// taken earlier must not be kept past this call; embeddedCard() and cardOf() give the current
// ones.
void ConnectionManagerDialog::rebuild() {
    const AppLocalizations texts = AppLocalizations::of();
    auto *controller = ConnectionController::instance();
    m_title->setText(texts.rcloneConnections());
    m_externalHeading->setText(texts.externalRcloneList());
    m_newConnectionButton->setText(texts.newConnection());
    m_closeButton->setText(texts.close());

    const std::optional<ConnectionInfo> &selected = controller->selectedConnection();
    // Without a selection this is false and no address is looked up. It concerns the selected
    // server alone, so below it is combined with whether the card is the selected one.
    const bool answering =
        selected && ServerResponsiveness::instance()->isAnswering(selected->remoteAddress);
    m_selectedLabel->setVisible(selected.has_value());
    m_selectedDivider->setVisible(selected.has_value());
    if (selected)
        m_selectedLabel->setText(texts.selected() + QStringLiteral(": ") + selected->displayName);

    // takeAt() hands over the layout item but not its widget: the item is deleted here, the widget
    // separately through deleteLater().
    while (QLayoutItem *item = m_embeddedLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Until the event loop deletes it, the old card is still found by findChildren(); the
            // mark makes embeddedCard() pass over it.
            widget->setProperty("retired", true);
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::optional<ConnectionInfo> &internal = controller->internalConnection();
    m_embeddedBox->setVisible(internal.has_value());
    if (internal) {
        const bool isSelected = selected && selected->displayName == internal->displayName;
        // The embedded card counts as connected when it is selected, its record says so and the
        // server answers. If the server stops answering, the card loses that state although
        // isConnected is still true in the record.
        auto *card =
            new ConnectionCard(ConnectionCard::Kind::embedded, *internal, isSelected,
                               isSelected && selected->isConnected && answering, m_selfUpdating);
        // The record sent with the signal is ignored: connectEmbedded() reads the internal
        // connection from the controller, since starting the server may change it.
        connect(card, &ConnectionCard::connectPressed, this, [this] {
            auto task = connectEmbedded();
            Q_UNUSED(task);
        });
        connect(card, &ConnectionCard::selfUpdatePressed, this,
                &ConnectionManagerDialog::askSelfUpdate);
        m_embeddedLayout->addWidget(card);
        // A layout shows a newly added widget only in a later turn of the event loop. Shown now,
        // the card takes part in the activate() below, which skips hidden widgets.
        card->show();
    }

    // The last item is the stretch and must stay. With three cards the count is 4, so the loop
    // runs three times and ends with the stretch alone.
    while (m_cardsLayout->count() > 1) {
        QLayoutItem *item = m_cardsLayout->takeAt(0);
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    int at = 0;
    // The controller's order becomes the order of the cards.
    for (const ConnectionInfo &connection : controller->connections()) {
        const bool isSelected = selected && selected->displayName == connection.displayName;
        // An external card has no isConnected condition: being selected and answering is enough.
        // The final false is there because self update concerns the embedded server.
        auto *card = new ConnectionCard(ConnectionCard::Kind::external, connection, isSelected,
                                        isSelected && answering, false);
        // connectExternal() takes its parameter by value, so the coroutine holds its own copy and
        // the card that sent the reference may be replaced while the test runs.
        connect(card, &ConnectionCard::connectPressed, this, [this](const ConnectionInfo &pressed) {
            auto task = connectExternal(pressed);
            Q_UNUSED(task);
        });
        connect(card, &ConnectionCard::editPressed, this, [this](const ConnectionInfo &pressed) {
            auto task = editConnection(pressed);
            Q_UNUSED(task);
        });
        connect(card, &ConnectionCard::deletePressed, this, [this](const ConnectionInfo &pressed) {
            auto task = deleteConnection(pressed);
            Q_UNUSED(task);
        });
        // The index grows with each card, so each one lands after the previous card and before the
        // stretch.
        m_cardsLayout->insertWidget(at++, card);
        card->show();
    }
    // The new cards take the old ones' places before this returns: a click that arrives while
    // a test answer rebuilds them lands on the new button instead of an empty place.
    for (QLayout *layout : {m_embeddedLayout, m_cardsLayout})
        layout->activate();
    // Sent last, when the new cards are visible and placed, so a listener can look them up right
    // away.
    Q_EMIT rebuilt();
}

// Static and tied to the program's host widget rather than to this dialog, so the result of a
// connect is still shown after the manager was closed. Without a host the message is dropped.
void ConnectionManagerDialog::notify(const QString &message) {
    QWidget *host = DialogHost::host();
    if (host)
        Toast::show(host, AppLocalizations::of().connectionTest() + QStringLiteral(": ") + message);
}

// An empty message gives the general text. With a refused connection the dialog also offers Edit;
// without one it has just Close.
void ConnectionManagerDialog::showConnectionFailed(const QString &message,
                                                   std::optional<ConnectionInfo> refused) {
    logManagerUsage("show_connection_failed_dlg");
    const AppLocalizations texts = AppLocalizations::of();
    const QString text = message.isEmpty() ? texts.unableToConnectPleaseCheck() : message;
    if (!refused) {
        showAlertDialog(this, texts.connectionFailed(), text, texts.close());
        return;
    }
    // The server wants another password: the way to type it is one press away.
    QPointer<ConnectionManagerDialog> self(this);
    // A copy for the button's handler, which runs after this function has returned and its
    // parameter is gone.
    const ConnectionInfo connection = *refused;
    QList<ButtonAction> buttons;
    // Two tests are needed: the pointer covers a manager already destroyed, the flag one that was
    // closed but still exists.
    buttons.append(ButtonAction(texts.edit(), [self, connection](DialogOverlay &dialog) {
        dialog.close();
        if (!self || self->m_closed)
            return;
        // True puts the cursor into the password field, the value the server has just refused.
        auto task = self->editConnection(connection, true);
        Q_UNUSED(task);
    }));
    buttons.append(ButtonAction::closeWithoutValue(texts.close()));
    auto task = showChoiceDialogOver(this, texts.connectionFailed(), text, buttons);
    Q_UNUSED(task);
}

// Makes sure the embedded server runs, tests it and selects it only if both its version and its
// remote list can be read. An early return, when a connect is running or the embedded server is
// already the connected selection, sends no connectFinished.
QCoro::Task<void> ConnectionManagerDialog::connectEmbedded() {
    auto *controller = ConnectionController::instance();
    // A reference into the controller, used only before the first wait; later steps ask the
    // controller again.
    const std::optional<ConnectionInfo> &selected = controller->selectedConnection();
    if (m_busy || (selected && selected->isInternal && selected->isConnected &&
                   controller->internalConnection()))
        co_return;
    // Shared with connectExternal(): while either runs, a press on any card's connect button is
    // ignored.
    m_busy = true;
    logManagerUsage("click_connect_connection");
    showLoadingDialog();
    QPointer<ConnectionManagerDialog> self(this);
    if (connectionManagerHooks().ensureEmbeddedServer) {
        auto ensure = connectionManagerHooks().ensureEmbeddedServer();
        co_await std::move(ensure);
    }
    // Read after the hook, because starting the server is what records this connection. It is a
    // copy, so it stays the same through the waits below.
    std::optional<ConnectionInfo> internal = controller->internalConnection();
    GetVersionResult result;
    // Stays false when there is no internal connection, so that case cannot reach the successful
    // end whatever the untouched result says.
    bool listReadable = false;
    if (internal) {
        auto test = API::getVersion(*internal, AppContext::instance());
        result = co_await std::move(test);
        // Goes through the controller and no member of the dialog, so it needs no test of the
        // pointer first.
        controller->recordVersion(*internal, result);
        if (result.isWorking()) {
            // A server can report its version and still not give out its remotes; such a server is
            // not selected.
            auto check = ConnectionController::checkRemoteList(*internal);
            listReadable = co_await std::move(check);
        }
    }
    // Comes before the test of the pointer: if the manager was destroyed meanwhile, the loading
    // dialog must still go away.
    hideLoadingDialog();
    if (!self)
        co_return;
    m_busy = false;
    const AppLocalizations texts = AppLocalizations::of();
    // The toast appears even if the manager was closed; the failure dialog opens only while it is
    // still open. No connection is passed on, so the dialog offers no Edit.
    if (!result.isWorking()) {
        notify(texts.failedToConnect());
        if (!m_closed)
            showConnectionFailed(QString(), std::nullopt);
        Q_EMIT connectFinished(false);
        co_return;
    }
    if (!listReadable) {
        if (!m_closed)
            showConnectionFailed(texts.unableToConnectPleaseCheck() + QStringLiteral("\n\n") +
                                     texts.tryUsingPassword(),
                                 std::nullopt);
        Q_EMIT connectFinished(false);
        co_return;
    }
    notify(texts.successfullyConnected());
    // Read again instead of using the copy from before the test, so that what the controller has
    // recorded since then is part of the selection.
    if (std::optional<ConnectionInfo> current = controller->internalConnection())
        controller->setSelectedConnection(*current);
    scheduleRebuild();
    Q_EMIT connectFinished(true);
}

// Tests the server of one card and selects it when its version and its remote list can be read. If
// a test fails, the current selection is left as it was. The parameter is a copy because the card
// may be replaced during the waits.
QCoro::Task<void> ConnectionManagerDialog::connectExternal(ConnectionInfo connection) {
    if (m_busy)
        co_return;
    m_busy = true;
    logManagerUsage("click_connect_connection");
    showLoadingDialog();
    QPointer<ConnectionManagerDialog> self(this);
    auto *controller = ConnectionController::instance();
    // The server on this card is asked, never the one selected now.
    auto test = API::getVersion(connection);
    const GetVersionResult result = co_await std::move(test);
    if (self)
        controller->recordVersion(connection, result);
    bool listReadable = false;
    // The second question is asked only after the first succeeded; otherwise listReadable stays
    // false and the connect counts as failed.
    if (self && result.isWorking()) {
        auto check = ConnectionController::checkRemoteList(connection);
        listReadable = co_await std::move(check);
    }
    hideLoadingDialog();
    if (!self)
        co_return;
    m_busy = false;
    const AppLocalizations texts = AppLocalizations::of();
    if (result.isWorking() && listReadable) {
        notify(texts.successfullyConnected());
        // The saved record is preferred because recordVersion() has just worked on it. If it is no
        // longer saved, the copy from the card is used.
        controller->setSelectedConnection(
            controller->savedConnection(connection.displayName).value_or(connection));
        scheduleRebuild();
        Q_EMIT connectFinished(true);
        co_return;
    }
    notify(texts.failedToConnect());
    if (!m_closed) {
        // An answer with status 401 means the server was reached but refused the account, so the
        // saved record is passed on and Edit is offered. Any other failure, also an unreadable
        // remote list, gets the general text with Close alone.
        if (result.success && result.statusCode == kUnauthorizedStatus)
            showConnectionFailed(texts.unableToConnectPleaseCheck() + QStringLiteral("\n\n") +
                                     texts.serverRefusedAccount(),
                                 controller->savedConnection(connection.displayName));
        else
            showConnectionFailed(QString(), std::nullopt);
    }
    Q_EMIT connectFinished(false);
}

// Opens the editor without a record, which makes it add one. The wait lasts as long as the editor
// is open; a cancelled editor gives false and the cards stay as they are.
QCoro::Task<void> ConnectionManagerDialog::newConnection() {
    logManagerUsage("click_new_connection");
    QPointer<ConnectionManagerDialog> self(this);
    auto editor = NewConnectionDialog::open(this, &storeNewConnection, std::nullopt);
    const bool saved = co_await std::move(editor);
    if (self && saved)
        scheduleRebuild();
}

QCoro::Task<void> ConnectionManagerDialog::editConnection(ConnectionInfo connection,
                                                          bool focusPassword) {
    logManagerUsage("click_edit_connection");
    QPointer<ConnectionManagerDialog> self(this);
    // The saved record as it is now (a test may have refreshed its version since the card).
    const ConnectionInfo edited = ConnectionController::instance()
                                      ->savedConnection(connection.displayName)
                                      .value_or(connection);
    // Because a record is given, the editor saves through the controller's editConnection(); the
    // store operation is passed only because the signature asks for it.
    auto editor = NewConnectionDialog::open(this, &storeNewConnection, edited, focusPassword);
    const bool saved = co_await std::move(editor);
    if (self && saved)
        scheduleRebuild();
}

// Refuses the selected connection, asks first if saved jobs would go with it, then removes it.
// deleteFinished is sent on refusal and cancel too, so it tells that the attempt ended, not that
// something was deleted. A dialog destroyed during a wait sends nothing.
QCoro::Task<void> ConnectionManagerDialog::deleteConnection(ConnectionInfo connection) {
    logManagerUsage("click_delete_connection");
    auto *controller = ConnectionController::instance();
    const AppLocalizations texts = AppLocalizations::of();
    if (isSelectedConnection(connection.displayName)) {
        showAlertDialog(DialogHost::hostFor(this), texts.error(),
                        texts.cannotDeleteSelectedConnection(), QStringLiteral("OK"));
        Q_EMIT deleteFinished();
        co_return;
    }
    QPointer<ConnectionManagerDialog> self(this);
    auto count = controller->jobCountOf(connection.displayName);
    const int jobs = co_await std::move(count);
    if (!self)
        co_return;
    // With no jobs nothing else is lost, and the connection is removed without a question.
    if (jobs > 0) {
        // Its saved jobs go with it: the user says so first, knowing how many.
        const QList<ButtonAction> buttons = {ButtonAction::closeWith(texts.delete_(), true),
                                             ButtonAction::closeWith(texts.cancel(), false)};
        auto ask = showChoiceDialogOver(
            this, texts.delete_(), texts.deleteConnectionWithJobs(connection.displayName, jobs),
            buttons);
        const bool confirmed = co_await std::move(ask);
        if (!self)
            co_return;
        if (!confirmed) {
            Q_EMIT deleteFinished();
            co_return;
        }
        // The selection may have moved here while the question was open.
        if (isSelectedConnection(connection.displayName)) {
            showAlertDialog(DialogHost::hostFor(this), texts.error(),
                            texts.cannotDeleteSelectedConnection(), QStringLiteral("OK"));
            Q_EMIT deleteFinished();
            co_return;
        }
    }
    // Reached directly when there are no jobs, or after the user agreed and the selection was
    // checked once more.
    auto removal = controller->removeConnection(connection);
    co_await std::move(removal);
    if (!self)
        co_return;
    scheduleRebuild();
    Q_EMIT deleteFinished();
}

// Finds out which executable would be replaced, refuses one that belongs to a package manager, and
// otherwise starts runSelfUpdate() only after the user confirms.
void ConnectionManagerDialog::askSelfUpdate() {
    logManagerUsage("click_self_update");
    const AppLocalizations texts = AppLocalizations::of();
    // The hook knows the executable the embedded server runs; without it the path is worked out
    // from the location in the settings.
    const QString executable =
        connectionManagerHooks().rcloneExecutable
            ? connectionManagerHooks().rcloneExecutable()
            : EmbeddedRcloneManager::getRcloneExecutablePath(
                  SettingsController::instance()->state().localRcloneLocation);
    if (EmbeddedRcloneManager::isPackageManaged(executable)) {
        // Replacing a file the package manager owns would break its next upgrade.
        showAlertDialog(this, texts.selfUpdate(), texts.rcloneSelfUpdatePackageManaged(executable),
                        texts.ok());
        return;
    }
    QPointer<ConnectionManagerDialog> self(this);
    QList<ButtonAction> buttons;
    buttons.append(ButtonAction::closeWithoutValue(texts.cancel()));
    buttons.append(ButtonAction(texts.proceed(), [self](DialogOverlay &dialog) {
        dialog.close();
        if (!self)
            return;
        auto task = self->runSelfUpdate();
        Q_UNUSED(task);
    }));
    // The path is part of the question, so the user sees which file will be replaced before
    // agreeing.
    auto task = showChoiceDialogOver(this, texts.confirmSelfUpdate(),
                                     texts.areYouSureYouWantToUpdateRclone() +
                                         QStringLiteral("\n") + executable + QStringLiteral("\n") +
                                         texts.thisWillStopAllActiveTransfers(),
                                     buttons);
    Q_UNUSED(task);
}

// Runs the update and reports its code. A second call while one is running returns at once.
QCoro::Task<void> ConnectionManagerDialog::runSelfUpdate() {
    if (m_selfUpdating)
        co_return;
    // Set before the rebuild is scheduled, since rebuild() passes this flag to the embedded card.
    m_selfUpdating = true;
    scheduleRebuild();
    QPointer<ConnectionManagerDialog> self(this);
    // Also the code that remains when no self update hook is set, so that case is reported as a
    // failure with -4.
    int code = kSelfUpdateRaised;
    if (connectionManagerHooks().selfUpdate) {
        // Covers the wait as well as the call: an exception raised inside the awaited coroutine is
        // thrown again at co_await. Caught here, it becomes a code and the flag is still cleared
        // below.
        try {
            auto update = connectionManagerHooks().selfUpdate();
            code = co_await std::move(update);
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("selfUpdate - Error: ") + QString::fromUtf8(e.what()));
            code = kSelfUpdateRaised;
        }
    }
    // A manager closed meanwhile shows nothing; the update itself ran to its end.
    if (!self || m_closed)
        co_return;
    m_selfUpdating = false;
    scheduleRebuild();
    const AppLocalizations texts = AppLocalizations::of();
    // Only 0 counts as success; any other code, -4 included, is shown in the failure text.
    const QString text =
        code == 0 ? texts.rcloneSelfUpdateSucceeded() : texts.rcloneSelfUpdateFailed(code);
    // Opened over the program's host widget rather than over this dialog, with an empty title.
    showAlertDialog(DialogHost::host(), QString(), text, texts.ok());
    Q_EMIT selfUpdateFinished(code);
}
