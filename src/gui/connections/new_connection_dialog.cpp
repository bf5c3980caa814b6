/*
 * Edits one connection record, new or existing, and saves it only after a successful test. The
 * fields write each change straight into m_working, and a changed text also clears m_tested, so
 * save() refuses until testConnection() has succeeded again. An existing record stays untouched in
 * m_edited, where it tells the controller which entry to replace. open() waits for the overlay to
 * finish and gives true only if save() closed it. testConnection() and save() share m_busy, so
 * they never overlap, and both check after their wait that the dialog still exists.
 */
#include "gui/connections/new_connection_dialog.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "core/server/connection_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kEditorWidth = 400;
// The HTTP status for missing or wrong credentials; testConnection() answers it by offering the
// account fields.
constexpr int kUnauthorized = 401;

void logEditorEvent(const char *event) {
    UsageDataCollector::instance()->logEvent(QString::fromLatin1(event));
}

} // namespace

// Creates the dialog in an overlay and sets the first focus. Returns null, and the store operation
// and record are dropped, when there is no host widget.
NewConnectionDialog *NewConnectionDialog::show(QWidget *context, StoreOperation store,
                                               std::optional<ConnectionInfo> edited,
                                               bool focusPassword) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new NewConnectionDialog(std::move(store), std::move(edited));
    auto *layer = new DialogOverlay(dialog, false);
    layer->open(host);
    // isVisibleTo() leaves aside whether the dialog itself is on the screen yet. If the record
    // uses no account, the password row is hidden and cannot take the focus, so the display name
    // gets it.
    QWidget *focus = focusPassword && dialog->m_password->isVisibleTo(dialog)
                         ? static_cast<QWidget *>(dialog->m_password)
                         : dialog->m_displayName;
    focus->setFocus();
    if (focusPassword)
        dialog->m_password->selectAll();
    return dialog;
}

// Turns the dialog into one value to wait for. save() closes the layer with true; closing in
// another way gives no value, and an empty QVariant reads as false.
QCoro::Task<bool> NewConnectionDialog::open(QWidget *context, StoreOperation store,
                                            std::optional<ConnectionInfo> edited,
                                            bool focusPassword) {
    NewConnectionDialog *dialog = show(context, std::move(store), std::move(edited), focusPassword);
    if (!dialog)
        co_return false;
    DialogOverlay *layer = dialog->overlay();
    const QVariant result = co_await layer->finished();
    co_return result.toBool();
}

NewConnectionDialog::NewConnectionDialog(StoreOperation store, std::optional<ConnectionInfo> edited,
                                         QWidget *parent)
    : QWidget(parent)
    , m_store(std::move(store))
    , m_edited(std::move(edited)) {
    setObjectName(QStringLiteral("newConnectionDialog"));
    // Must be set before the fields are made, because addField() takes their first texts from it.
    // Changes go to this copy while m_edited keeps the record as it was.
    m_working = m_edited ? ConnectionInfo::copy(*m_edited) : ConnectionInfo();
    // This dialog deals with external servers only; a record copied from elsewhere must not carry
    // the internal mark into the test or the storage.
    m_working.isInternal = false;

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

    auto *box = new QWidget;
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 8, 0);
    boxLayout->setSpacing(6);

    m_displayName = addField(box, m_displayNameLabel, m_displayNameError,
                             QStringLiteral("displayNameField"), &ConnectionInfo::displayName);
    m_remoteAddress =
        addField(box, m_remoteAddressLabel, m_remoteAddressError,
                 QStringLiteral("remoteAddressField"), &ConnectionInfo::remoteAddress);
    m_plainHttpWarning = new QLabel;
    m_plainHttpWarning->setObjectName(QStringLiteral("plainHttpWarning"));
    m_plainHttpWarning->setWordWrap(true);
    // Its room is kept while it is hidden: its coming and going as the address is typed never
    // grows the dialog, which would move every row.
    QSizePolicy warningPolicy = m_plainHttpWarning->sizePolicy();
    warningPolicy.setRetainSizeWhenHidden(true);
    m_plainHttpWarning->setSizePolicy(warningPolicy);
    // The colour is worked out from the current surface colour, so it has to be set again whenever
    // the theme changes.
    const auto paintWarning = [this] {
        m_plainHttpWarning->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(readable_color::on(Theme::instance()->colors().surface,
                                        QColor(0xC2, 0x6A, 0x00))
                         .name()));
    };
    paintWarning();
    connect(Theme::instance(), &Theme::changed, m_plainHttpWarning, paintWarning);
    boxLayout->addWidget(m_plainHttpWarning);

    m_useAccount = new QCheckBox;
    m_useAccount->setObjectName(QStringLiteral("useAccountBox"));
    // Set before the signal is connected: the handler calls updateAccountRows(), which needs
    // m_accountRows, and that is created further down.
    m_useAccount->setChecked(m_working.useAccount);
    // The boxes change the record at once and keep an earlier test valid.
    connect(m_useAccount, &QCheckBox::toggled, this, [this](bool on) {
        m_working.useAccount = on;
        updateAccountRows();
    });
    boxLayout->addWidget(m_useAccount);
    m_disableSsl = new QCheckBox;
    m_disableSsl->setObjectName(QStringLiteral("disableSslBox"));
    m_disableSsl->setChecked(m_working.disableSSLVerification);
    connect(m_disableSsl, &QCheckBox::toggled, this,
            [this](bool on) { m_working.disableSSLVerification = on; });
    boxLayout->addWidget(m_disableSsl);

    // User name and password share one widget, so a single call shows or hides both with their
    // labels and messages. Hiding them keeps what was typed.
    m_accountRows = new QWidget;
    auto *accountLayout = new QVBoxLayout(m_accountRows);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(6);
    boxLayout->addWidget(m_accountRows);
    m_userName = addField(m_accountRows, m_userNameLabel, m_userNameError,
                          QStringLiteral("userNameField"), &ConnectionInfo::userName);
    m_password = addField(m_accountRows, m_passwordLabel, m_passwordError,
                          QStringLiteral("passwordField"), &ConnectionInfo::password);
    m_password->setEchoMode(QLineEdit::Password);

    m_testButton = new QPushButton;
    m_testButton->setObjectName(QStringLiteral("testConnectionButton"));
    m_testButton->setFlat(true);
    connect(m_testButton, &QPushButton::clicked, this, [this] {
        auto task = testConnection();
        Q_UNUSED(task);
    });
    m_saveButton = new QPushButton;
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setFlat(true);
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        auto task = save();
        Q_UNUSED(task);
    });
    boxLayout->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("connectionEditorScroll"));
    scroll->setWidget(box);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(kEditorWidth);
    // The scrolling area gives way in a low window, down to this height, before the buttons would
    // suffer.
    scroll->setMinimumHeight(160);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    // The buttons stay below the fields, whole, however low the window: the fields scroll.
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(10);
    bodyLayout->addWidget(scroll, 1);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 8, 0);
    buttonRow->addStretch(1);
    m_cancelButton = new QPushButton;
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setFlat(true);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { close(); });
    buttonRow->addWidget(m_cancelButton);
    buttonRow->addWidget(m_testButton);
    buttonRow->addWidget(m_saveButton);
    bodyLayout->addLayout(buttonRow);

    auto *frame = new CustomDialog(titleRow, body, {}, 20, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    // The first texts come from here too, so the constructor and a language change use the same
    // code.
    retranslate();
    updateRequiredMarks();
    // Gives the account rows their first state from the record; later the check box does it.
    updateAccountRows();
}

// Builds one row of label, field and message, and binds it to one text of the record through the
// member pointer. The label and message pointers are references to the caller's members and are
// filled here. The box must already have a QVBoxLayout, as the rows are added to it without a
// test.
QLineEdit *NewConnectionDialog::addField(QWidget *box, QLabel *&label, QLabel *&error,
                                         const QString &name, QString ConnectionInfo::*field) {
    label = new QLabel;
    // The text is set at creation, before textChanged is connected, so filling the form does not
    // count as a change by the user.
    auto *edit = new QLineEdit(m_working.*field);
    edit->setObjectName(name);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid palette(mid); "
                       "border-radius: 4px; padding: 6px; }"
                       "QLineEdit:focus { border: 2px solid palette(highlight); }"));
    error = new QLabel;
    error->setObjectName(name + QStringLiteral("Error"));
    // Holds its line also while empty: a message that comes or goes never moves the rows below.
    error->setText(QStringLiteral("Xg"));
    // The height is measured with a sample text that has a tall letter and one reaching below the
    // line; it stays as the minimum after the text is cleared.
    error->setMinimumHeight(qMax(error->sizeHint().height(), error->fontMetrics().lineSpacing()));
    error->clear();
    // Sends the field's events through eventFilter(), which notices when it loses the focus while
    // empty.
    edit->installEventFilter(this);
    // The error's red, deepened or lightened until it reads on the dialog in either theme.
    const auto paintError = [error] {
        const ColorScheme &c = Theme::instance()->colors();
        error->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(readable_color::on(c.surface, QColor(0xD9, 0x30, 0x25)).name()));
    };
    paintError();
    connect(Theme::instance(), &Theme::changed, error, paintError);
    // Every change of a text needs a new test before a save: it may reach another server.
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString &text) {
        // Typing in the password field, for example, updates m_working.password, and the next save
        // asks for a new test.
        m_working.*field = text;
        m_tested = false;
        updateRequiredMarks();
    });
    auto *layout = qobject_cast<QVBoxLayout *>(box->layout());
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(error);
    return edit;
}

DialogOverlay *NewConnectionDialog::overlay() const {
    return qobject_cast<DialogOverlay *>(parentWidget());
}

void NewConnectionDialog::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    // The title depends on whether a record was given, not on what has been typed.
    m_title->setText(m_edited ? texts.editConnection() : texts.newConnection());
    m_displayNameLabel->setText(texts.displayName());
    m_remoteAddressLabel->setText(texts.remoteAddress());
    m_useAccount->setText(texts.thisConnectionUsesAnAccount());
    m_disableSsl->setText(texts.disableSSLVerification());
    m_userNameLabel->setText(texts.userName());
    m_passwordLabel->setText(texts.password());
    m_testButton->setText(texts.testConnection());
    m_saveButton->setText(texts.save());
    m_cancelButton->setText(texts.cancel());
    m_plainHttpWarning->setText(texts.accountSentUnencrypted());
    // The required messages on show are texts as well and are written again in the new language.
    updateRequiredMarks();
}

void NewConnectionDialog::changeEvent(QEvent *event) {
    // The title is null until the constructor has made it; an earlier event has nothing to
    // translate yet.
    if (event->type() == QEvent::LanguageChange && m_title)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets the required message of each field from its present text. A fresh form shows none, leaving
// the display name empty marks that field alone, and pressing Save marks each empty field. Typing
// a character removes the mark.
void NewConnectionDialog::updateRequiredMarks() {
    const QString required = AppLocalizations::of().thisFieldIsRequired();
    const auto mark = [this, &required](QLineEdit *edit, QLabel *error) {
        const bool shown = edit->text().isEmpty() && (m_saveTried || m_leftEmpty.contains(edit));
        error->setText(shown ? required : QString());
    };
    mark(m_displayName, m_displayNameError);
    mark(m_remoteAddress, m_remoteAddressError);
    // The account fields are created after the others, so they may not exist yet. With the account
    // box off they are marked too, but their rows are hidden.
    if (m_userName) {
        mark(m_userName, m_userNameError);
        mark(m_password, m_passwordError);
    }
    // Checked here as well as in updateAccountRows(), because a change of the address can decide
    // it just as the account box can.
    m_plainHttpWarning->setVisible(m_working.sendsAccountInClear());
}

bool NewConnectionDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusOut) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        // A field is remembered the first time it is left empty and is not forgotten later: once
        // filled it loses its mark, and emptied again it gets the mark back at once.
        if (edit && edit->text().isEmpty() && !m_leftEmpty.contains(edit)) {
            m_leftEmpty.insert(edit);
            updateRequiredMarks();
        }
    }
    // The event goes on to the field; it is observed here, not used up.
    return QWidget::eventFilter(watched, event);
}

void NewConnectionDialog::updateAccountRows() {
    m_accountRows->setVisible(m_working.useAccount);
    m_plainHttpWarning->setVisible(m_working.sendsAccountInClear());
}

// Closes without a value, so open() reports that nothing was saved.
void NewConnectionDialog::close() {
    if (DialogOverlay *layer = overlay())
        layer->close();
}

// Tells the user and also sends a signal with the same text, so a listener learns the reason
// without reading the dialog. The editor stays open.
void NewConnectionDialog::refuse(const QString &message) {
    showMessageDialog(AppLocalizations::of().saveError(), message);
    Q_EMIT saveRefused(message);
}

// Asks the server in the fields for its version and notes in m_tested whether it works, which
// decides if save() may go on.
QCoro::Task<void> NewConnectionDialog::testConnection() {
    if (m_busy)
        co_return;
    m_busy = true;
    logEditorEvent("click_test_connection");
    showLoadingDialog();
    QPointer<NewConnectionDialog> self(this);
    // What the fields hold now goes to the server under test, never to the selected one.
    const ConnectionInfo underTest = m_working;
    auto task = API::getVersion(underTest, AppContext::instance());
    const GetVersionResult result = co_await std::move(task);
    // Hidden before the pointer is tested, so the loading dialog goes away even if the editor was
    // destroyed during the wait.
    hideLoadingDialog();
    if (!self)
        co_return;
    m_busy = false;
    const AppLocalizations texts = AppLocalizations::of();
    if (result.isWorking()) {
        m_tested = true;
        // The system and version the server reported go into the record and are saved with it.
        m_working.setOs(result.os);
        m_working.rcloneVersion = result.rcloneVersion;
        showMessageDialog(texts.connectionTest(), texts.successfullyConnected());
        Q_EMIT tested(result);
        co_return;
    }
    m_tested = false;
    // Two fallbacks: one for a result without a message, and the next step for one whose message
    // is empty.
    QString message = result.message.value_or(texts.failedToConnect());
    if (message.isEmpty())
        message = texts.failedToConnect();
    if (result.success && result.statusCode == kUnauthorized) {
        // The server wants an account: offer the password field, ready to type.
        message += QStringLiteral("\n\n") + texts.serverRefusedAccount();
        // Checking the box shows the account rows through its toggled handler, which must happen
        // first because a hidden field cannot take the focus. If it was already checked, the rows
        // are visible anyway.
        m_useAccount->setChecked(true);
        m_password->setFocus();
        m_password->selectAll();
    }
    showMessageDialog(texts.connectionTest(), message);
    Q_EMIT tested(result);
}

// Compares exact texts, so "Home" and "home" are two different names. Only the saved external
// connections are searched; reserved names are checked separately in save().
bool NewConnectionDialog::isDuplicateDisplayName(const QString &name) const {
    for (const ConnectionInfo &saved : ConnectionController::instance()->connections()) {
        appLogDebug(QStringLiteral("isDuplicateDisplayName displayName = ") + name);
        appLogDebug(QStringLiteral("isDuplicateDisplayName connectionInfo.displayName = ") +
                    saved.displayName);
        if (saved.displayName == name)
            return true;
    }
    return false;
}

// Runs its checks in a fixed order and stops at the first that fails: test passed, name given,
// name not reserved, name not taken. Only then is the record stored, and the dialog closes only if
// that succeeded.
QCoro::Task<void> NewConnectionDialog::save() {
    if (m_busy)
        co_return;
    const AppLocalizations texts = AppLocalizations::of();
    // From now on each empty field is marked, also one the user never entered.
    m_saveTried = true;
    updateRequiredMarks();
    if (!m_tested) {
        refuse(texts.testConnectionMustBeSuccessful());
        co_return;
    }
    const QString name = m_displayName->text();
    if (name.isEmpty()) {
        refuse(texts.displayNameRequired());
        co_return;
    }
    if (ConnectionController::isReservedName(name)) {
        refuse(texts.displayNameReserved());
        co_return;
    }
    // An edited record that keeps its name would find itself in the list, so the search runs only
    // for a changed name. Editing "Home" and keeping "Home" passes; renaming it to "Work" is
    // refused if "Work" is saved.
    const bool nameTaken = m_edited ? name != m_edited->displayName && isDuplicateDisplayName(name)
                                    : isDuplicateDisplayName(name);
    if (nameTaken) {
        refuse(texts.displayNameExists());
        co_return;
    }
    // Texts as typed: a password may begin or end with blanks.
    m_working.displayName = name;
    m_working.remoteAddress = m_remoteAddress->text();
    m_working.userName = m_userName->text();
    m_working.password = m_password->text();
    m_working.isInternal = false;

    // Set after the checks, so a refusal above leaves the dialog ready for the next try.
    m_busy = true;
    QPointer<NewConnectionDialog> self(this);
    // Remains false if a new record has no store operation to go to; that ends in the same refusal
    // as a failed save.
    bool stored = false;
    if (m_edited) {
        // The old record tells the controller which entry is meant, even when the name itself was
        // changed.
        auto task = ConnectionController::instance()->editConnection(*m_edited, m_working);
        stored = co_await std::move(task);
    } else if (m_store) {
        auto task = m_store(m_working);
        stored = co_await std::move(task);
    }
    if (!self)
        co_return;
    m_busy = false;
    // The dialog stays open with its fields as they are, and since m_busy is already cleared the
    // user can press Save again.
    if (!stored) {
        refuse(texts.connectionNotSaved());
        co_return;
    }
    // The value true is what open() returns to its caller, and it makes the manager rebuild its
    // cards.
    if (DialogOverlay *layer = overlay())
        layer->close(true);
}
