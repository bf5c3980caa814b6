/*
 * Shows a form for the name of an alias remote and creates the alias while the form stays open.
 * Names are checked twice: the validator puts each edit through acceptsName, and on submit
 * createAlias applies the RemoteName rules and looks for a name in use. A failure ends in a
 * message with the form left as it was; success adds the panel's tab and closes the overlay with
 * true. The creation is awaited, so the overlay and the button are held by guarded pointers that
 * may be null afterwards.
 */
#include "gui/explorer/create_alias_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/remotes/remote_name.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/explorer/explorer_services.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// There is no Intermediate state: an edit that breaks the rule is refused by the field at once.
// Empty text is Acceptable, so Enter still reaches the submit handler, which ignores it.
class AliasNameValidator : public QValidator {
public:
    AliasNameValidator(int proposedLength, QObject *parent)
        : QValidator(parent)
        , m_proposedLength(proposedLength) {}

    State validate(QString &input, int &) const override {
        return CreateAliasDialog::acceptsName(input, m_proposedLength) ? Acceptable : Invalid;
    }

private:
    int m_proposedLength;
};

// The parameters are taken by value because the coroutine goes on after the click handler that
// started it has returned.
QCoro::Task<> createAlias(QPointer<DialogOverlay> overlay, QPointer<QWidget> button, QString name,
                          FileItemPtr folder, int panelIndex) {
    const AppLocalizations texts = AppLocalizations::of();
    const ExplorerServices &services = explorerServices();
    const RemoteName::Problem problem = RemoteName::problemOf(name);
    if (problem != RemoteName::Problem::none) {
        showMessageDialog(texts.error(), RemoteName::reason(problem));
        co_return;
    }
    // A service that is not set is passed over: without remoteNameExists no name counts as taken,
    // and without createAlias `created` stays false and the failure message is shown.
    if (services.remoteNameExists && services.remoteNameExists(name)) {
        showMessageDialog(texts.error(), texts.createAsAliasFailedAlreadyExists());
        co_return;
    }
    bool created = false;
    if (services.createAlias) {
        // Disabled during the request so that a second click cannot submit the name again. The
        // pointer is tested again after the wait, since the dialog may have been closed meanwhile.
        if (button)
            button->setEnabled(false);
        auto creation =
            services.createAlias(name, folder->Path, folder->Remote.value_or(QString()));
        created = co_await std::move(creation);
        if (button)
            button->setEnabled(true);
    }
    if (!created) {
        // The server may hold the name though the list shown did not (another program added
        // it); the refusal has reloaded the list, which now says why.
        const bool taken = services.remoteNameExists && services.remoteNameExists(name);
        showMessageDialog(texts.error(), taken ? texts.createAsAliasFailedAlreadyExists()
                                               : texts.createAsAliasFailedMsg());
        co_return;
    }
    // The alias exists by now, so an index out of range or a panel of another type only means that
    // no tab opens. Blanks turn into underscores in the tab's name: "my alias" opens as
    // "my_alias".
    if (panelIndex >= 0 && panelIndex < int(explorerPanelKeys().size()))
        if (auto *panel =
                qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[panelIndex].panel()))
            panel->addTab(QString(name).replace(QLatin1Char(' '), QLatin1Char('_')));
    if (overlay)
        overlay->close(true);
}

} // namespace

bool CreateAliasDialog::acceptsName(const QString &name, int proposedLength) {
    // The `*` lets an empty name pass, so the field can be cleared while typing.
    static const QRegularExpression allowed(QStringLiteral("^[a-zA-Z0-9_.\\-]*$"));
    if (!allowed.match(name).hasMatch())
        return false;
    // A proposal of 95 characters raises the limit to 95, so it can be edited but not made longer;
    // one of 20 leaves it at 80.
    return name.size() <= qMax(kMaxTypedLength, proposedLength);
}

DialogOverlay *CreateAliasDialog::open(QWidget *context, const QString &proposedName,
                                       FileItemPtr folder, int panelIndex) {
    if (!folder)
        return nullptr;
    const AppLocalizations texts = AppLocalizations::of();

    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(CustomDialog::makeTitleLabel(texts.createAsAlias()), 1);

    auto *body = new QWidget;
    body->setFixedWidth(450);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *label = new QLabel(texts.aliasName() + QStringLiteral(" *"));
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("aliasNameField"));
    // The limit is fixed from the proposal's length when the dialog opens and does not follow
    // later edits.
    field->setValidator(new AliasNameValidator(int(proposedName.size()), field));
    field->clear();
    field->setText(proposedName);
    row->addWidget(field, 1);
    auto *create = new CustomFilledButton(texts.create());
    create->setObjectName(QStringLiteral("createAliasButton"));
    row->addWidget(create);
    column->addLayout(row);
    // The alias name has its own rule (dots, no blanks or parentheses), so its own hint.
    auto *hint = new QLabel(texts.aliasNameAllowedCharacters());
    hint->setObjectName(QStringLiteral("aliasHint"));
    QFont small = hint->font();
    small.setPixelSize(12);
    hint->setFont(small);
    column->addWidget(hint);

    auto *dialog = new CustomDialog(title, body, {});
    dialog->setObjectName(QStringLiteral("createAliasDialog"));
    auto *overlay = new DialogOverlay(dialog, true);
    // Made only now because its callback needs the overlay; the title row it joins is already
    // inside the dialog.
    auto *close = new CustomIconButton(
        false, [overlay] { overlay->close(false); }, ExplorerIcons::icon(QStringLiteral("close")),
        {}, title);
    close->setObjectName(QStringLiteral("closeAliasDialog"));
    setLocalizedToolTip(close, [] { return AppLocalizations::of().close(); });
    titleRow->addWidget(close);

    QPointer<DialogOverlay> guard(overlay);
    QPointer<QWidget> button(create);
    // Serves both the button and Enter. The connections use the overlay as their context, so they
    // end with it.
    auto submit = [guard, button, field, folder, panelIndex] {
        UsageDataCollector::instance()->logEvent(QStringLiteral("click_create_alias"));
        const QString name = field->text();
        if (name.isEmpty())
            return;
        // The returned task is not awaited; the coroutine runs on by itself and reports through
        // its own messages.
        createAlias(guard, button, name, folder, panelIndex);
    };
    QObject::connect(create, &QAbstractButton::clicked, overlay, submit);
    QObject::connect(field, &QLineEdit::returnPressed, overlay, submit);
    overlay->open(DialogHost::hostFor(context));
    // The focus is set from the event loop, once the overlay has opened. With `field` as the
    // timer's context, nothing runs if the field is gone by then.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return overlay;
}
