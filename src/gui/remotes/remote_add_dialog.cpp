/*
 * Shows the form that adds or edits an rclone remote and passes the result to RemoteController.
 * Edits flow from the fields into m_form, which holds the values and answers what is visible,
 * missing or fixed; validate() then writes the messages, or rebuildOptions() replaces the rows. An
 * edit or a Synology opening first passes through runPrefill(), and m_ready stays false until that
 * is done. runSave() shares its state through m_save with the code that ends a browser login. The
 * dialog can be destroyed while a coroutine waits, so each one checks a QPointer before it touches
 * the form again.
 */
#include "gui/remotes/remote_add_dialog.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/option_help.h"
#include "core/remotes/remote_console.h"
#include "core/remotes/remote_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/remotes/option_choice_sheet.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/provider_icon.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QIcon remotesIcon(const QString &name) {
    return QIcon(QStringLiteral(":/nimbara/remotes/icons/%1.svg").arg(name));
}

// Holds its line also while empty: a message that comes or goes never moves the rows below,
// so a click aimed at the next field lands there.
QLabel *errorLabel() {
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    // One line is the minimum, not the limit: a longer message wraps and makes the label taller.
    label->setMinimumHeight(QFontMetrics(font).lineSpacing());
    // The theme's error text reads on the dialog in both themes (the raw error red does not),
    // and follows a live switch.
    const auto paint = [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Theme::instance()->data().errorText);
        label->setPalette(palette);
    };
    paint();
    // The label is the context of the connection, so the connection ends with the label. That
    // matters because rebuildOptions() throws its labels away while the theme object lives on.
    QObject::connect(Theme::instance(), &Theme::changed, label, paint);
    return label;
}

// The small round button that ends a browser login rclone may wait for.
class BusyCloseButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return QSize(13, 13); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x9E9E9E));
        painter.drawEllipse(rect());
        painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        // Four pixels in from each edge of the 13 pixel button leave a cross from 4 to 9 in both
        // directions.
        const QRectF cross = QRectF(rect()).adjusted(4, 4, -4, -4);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};

// The half-transparent layer shown while a save runs.
class BusyLayer : public QWidget {
public:
    // Starts hidden and has no layout: setLoading() shows it, and its size comes from the dialog.
    // onClose runs when the small button is clicked.
    BusyLayer(QWidget *parent, std::function<void()> onClose)
        : QWidget(parent) {
        setObjectName(QStringLiteral("remoteBusyLayer"));
        m_spinner = new CircularProgressIndicator(36, this);
        m_close = new BusyCloseButton(this);
        m_close->setObjectName(QStringLiteral("cancelBrowserLoginButton"));
        m_close->setCursor(Qt::PointingHandCursor);
        m_close->setFixedSize(13, 13);
        QObject::connect(m_close, &QAbstractButton::clicked, this, std::move(onClose));
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    // Both children are placed by hand around the centre. In a layer of 900 by 740 the centre is
    // (449, 369), which puts the button at (479, 339), up and to the right of the spinner.
    void resizeEvent(QResizeEvent *) override {
        const QPoint centre = rect().center();
        m_spinner->adjustSize();
        m_spinner->move(centre - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
        m_close->move(centre.x() + 30, centre.y() - 30);
    }
    // Taking the press here keeps it from travelling on to the dialog underneath, so the form does
    // not react while a save runs.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    QWidget *m_spinner;
    QAbstractButton *m_close;
};

QPushButton *textButton(const QString &objectName) {
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Returns null, without creating a dialog, when no host is found for the context, so callers have
// to check the result. The dialog is created without a parent and handed to the overlay that shows
// it.
RemoteAddDialog *RemoteAddDialog::show(QWidget *context, std::function<void()> onSaved,
                                       Arguments arguments) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new RemoteAddDialog(std::move(arguments), std::move(onSaved));
    auto *layer = new DialogOverlay(dialog, true);
    layer->open(host);
    return dialog;
}

// m_form is initialised from m_arguments, because the parameter has been moved from by then;
// m_arguments therefore has to be declared before m_form in the class. The calls in the body have
// a fixed order too: retranslate() and rebuildOptions() work on widgets that buildUi() creates.
RemoteAddDialog::RemoteAddDialog(Arguments arguments, std::function<void()> onSaved,
                                 QWidget *parent)
    : RemoteDialogFrame(parent)
    , m_arguments(std::move(arguments))
    , m_onSaved(std::move(onSaved))
    , m_form(getNewRemoteProviderItems(), m_arguments.editRemoteName) {
    if (m_arguments.item)
        m_form.selectProvider(*m_arguments.item);
    buildUi();
    retranslate();
    rebuildOptions();
    // A plain add has nothing to load and is ready at once; in that case readyChanged() is not
    // emitted.
    m_ready = !m_arguments.editRemoteName && !m_arguments.synologyConnectionMethod;
    if (!m_ready)
        QTimer::singleShot(0, this, [this] { runPrefill(); });
}

QSize RemoteAddDialog::sizeHint() const {
    // Sized by the window it is shown over (its layer covers that window), so that the layer can
    // centre it and its buttons stay in view; the option rows scroll inside.
    const QSize host = parentWidget() ? parentWidget()->size() : QSize(1280, 820);
    // The form leaves 80 pixels of the host free within fixed limits. A host of 1280 by 820 gives
    // 900 by 740, as the width of 1200 is capped; a host of 600 by 400 gives the minimum of 560 by
    // 420, which is larger than the host less its margin.
    return QSize(qMin(900, qMax(560, host.width() - 80)), qMin(760, qMax(420, host.height() - 80)));
}

bool RemoteAddDialog::showsConsoleScreen() const {
    return m_pages->currentWidget() == m_consolePage;
}

// Finds a field among the rows shown now. An option that is hidden gives null, and a pointer
// obtained here is no longer valid after the next rebuildOptions().
QLineEdit *RemoteAddDialog::optionField(const QString &optionName) const {
    for (const Row &row : m_rows)
        if (m_form.option(row.index).name == optionName)
            return row.field;
    return nullptr;
}

// Builds the parts that live as long as the dialog, most of them without text, which retranslate()
// fills in. The option rows are not made here, since they are replaced again and again.
void RemoteAddDialog::buildUi() {
    setObjectName(QStringLiteral("remoteAddDialog"));

    // Header: Add or Edit, the provider's icon and name, close.
    QVBoxLayout *root = buildFrame(12, 12);
    QHBoxLayout *header = this->header();
    m_headerTitle = CustomDialog::makeTitleLabel(QString());
    m_headerTitle->setObjectName(QStringLiteral("remoteFormTitle"));
    m_headerIcon = new QLabel;
    m_headerIcon->setFixedSize(40, 40);
    m_headerName = new QLabel;
    m_headerName->setObjectName(QStringLiteral("remoteFormProvider"));
    m_headerName->setTextFormat(Qt::PlainText);
    QFont providerFont = m_headerName->font();
    providerFont.setPixelSize(18);
    providerFont.setBold(true);
    m_headerName->setFont(providerFont);
    header->addWidget(m_headerTitle);
    header->addSpacing(8);
    header->addWidget(m_headerIcon);
    header->addWidget(m_headerName, 1);
    addCloseButton([this] { this->close(); }, Qt::AlignTop);

    m_pages = new QStackedWidget;
    root->addWidget(m_pages, 1);

    // The normal form.
    m_formPage = new QWidget;
    auto *formLayout = new QVBoxLayout(m_formPage);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(8);
    auto *consoleRow = new QHBoxLayout;
    consoleRow->addStretch(1);
    m_launchCliButton = textButton(QStringLiteral("launchCliButton"));
    ThemedIcon::follow(m_launchCliButton, remotesIcon(QStringLiteral("terminal")));
    connect(m_launchCliButton, &QPushButton::clicked, this, &RemoteAddDialog::onClickedUseCLI);
    consoleRow->addWidget(m_launchCliButton);
    formLayout->addLayout(consoleRow);

    m_nameLabel = new QLabel;
    m_nameLabel->setObjectName(QStringLiteral("remoteNameLabel"));
    formLayout->addWidget(m_nameLabel);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    m_nameEdit = new QLineEdit;
    m_nameEdit->setObjectName(QStringLiteral("remoteNameField"));
    m_nameEdit->setFixedWidth(320);
    m_nameEdit->setText(m_form.remoteName());
    m_nameEdit->setReadOnly(m_form.isEdit());
    // The filter reports when focus leaves the field, which eventFilter() passes to m_form.
    m_nameEdit->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText(), so the name that runPrefill()
    // fills in does not come back through here.
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_form.setRemoteName(text);
        validate();
    });
    m_nameHint = new QLabel;
    m_nameHint->setTextFormat(Qt::PlainText);
    m_nameInfo = new QLabel;
    m_nameInfo->setObjectName(QStringLiteral("remoteNameInfo"));
    nameRow->addWidget(m_nameEdit);
    nameRow->addWidget(m_nameHint);
    nameRow->addWidget(m_nameInfo);
    // The info mark is drawn in the text colour: again after a live light/dark switch.
    connect(Theme::instance(), &Theme::changed, m_nameInfo, [this] {
        m_nameInfo->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("info")),
                                                 Theme::instance()->colors().onSurface, 18,
                                                 devicePixelRatioF()));
    });
    nameRow->addStretch(1);
    formLayout->addLayout(nameRow);
    m_nameError = errorLabel();
    m_nameError->setObjectName(QStringLiteral("remoteNameError"));
    formLayout->addWidget(m_nameError);

    m_optionsBox = new QWidget;
    m_optionsBox->setObjectName(QStringLiteral("remoteOptions"));
    auto *boxLayout = new QVBoxLayout(m_optionsBox);
    boxLayout->setContentsMargins(0, 4, 12, 4);
    boxLayout->setSpacing(4);
    // The rows have a layout of their own, so rebuildOptions() can empty it completely without
    // touching the advanced button below.
    m_optionsLayout = new QVBoxLayout;
    m_optionsLayout->setSpacing(14);
    boxLayout->addLayout(m_optionsLayout);
    m_advancedButton = textButton(QStringLiteral("advancedOptionsButton"));
    connect(m_advancedButton, &QPushButton::clicked, this,
            [this] { setShowAdvanced(!m_form.showAdvanced()); });
    boxLayout->addWidget(m_advancedButton, 0, Qt::AlignLeft);
    boxLayout->addStretch(1);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("remoteOptionsScroll"));
    m_scroll->setWidget(m_optionsBox);
    // The content takes the width of the viewport, and with the horizontal bar switched off the
    // rows can scroll only up and down.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formLayout->addWidget(m_scroll, 1);
    m_pages->addWidget(m_formPage);

    // The console screen of providers that only rclone's console configures.
    m_consolePage = new QWidget;
    auto *consoleLayout = new QVBoxLayout(m_consolePage);
    consoleLayout->setContentsMargins(0, 24, 0, 0);
    consoleLayout->setSpacing(16);
    m_consoleText = new QLabel;
    m_consoleText->setObjectName(QStringLiteral("consoleOnlyText"));
    m_consoleText->setTextFormat(Qt::PlainText);
    m_consoleText->setWordWrap(true);
    consoleLayout->addWidget(m_consoleText);
    m_useCliButton = new QPushButton;
    m_useCliButton->setObjectName(QStringLiteral("useCliButton"));
    m_useCliButton->setIcon(remotesIcon(QStringLiteral("terminal")));
    connect(m_useCliButton, &QPushButton::clicked, this, &RemoteAddDialog::onClickedUseCLI);
    consoleLayout->addWidget(m_useCliButton, 0, Qt::AlignLeft);
    consoleLayout->addStretch(1);
    m_pages->addWidget(m_consolePage);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_cancelButton = new CustomFilledButton(QString(), [this] { this->close(); });
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = new CustomFilledButton(QString(), [this] { save(); });
    m_saveButton->setObjectName(QStringLiteral("saveRemoteButton"));
    footer->addWidget(m_cancelButton);
    footer->addWidget(m_saveButton);
    root->addLayout(footer);

    // The layer is a plain child of the dialog and belongs to no layout, so that it can cover the
    // whole form. setLoading() and resizeEvent() keep its geometry equal to the dialog's.
    m_busyLayer = new BusyLayer(this, [this] { cancelBrowserLogin(); });
    // A repaint alone would not do: the rows set palette colours for fixed values and help texts
    // when they are built, so they have to be built again with the new scheme.
    connect(Theme::instance(), &Theme::changed, this, [this] {
        update();
        rebuildOptions();
    });
}

// Sets the texts of the standing widgets from the current language, at construction and again
// after a language change. What the user has typed stays, as the fields are not touched. It ends
// with validate(), which words the error messages anew.
void RemoteAddDialog::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    // The console screen says Add even when the form was opened for an edit; updateHeader()
    // follows the same rule.
    m_headerTitle->setText(m_form.isEdit() && !m_form.isConsoleOnly() ? texts.edit() : texts.add());
    m_launchCliButton->setText(texts.launchCLITerminal());
    m_useCliButton->setText(texts.useCLIInstead());
    m_nameLabel->setText(m_form.isEdit() ? texts.remoteName() + QStringLiteral("* (") +
                                               texts.readOnly() + QLatin1Char(')')
                                         : texts.remoteName() + QLatin1Char('*'));
    m_nameHint->setText(texts.addNewRemoteName());
    m_nameInfo->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("info")),
                                             Theme::instance()->colors().onSurface, 18,
                                             devicePixelRatioF()));
    m_nameInfo->setToolTip(texts.newRemoteNameMsg());
    m_cancelButton->setText(texts.cancel());
    m_saveButton->setText(m_form.isEdit() ? texts.save() : texts.addRemote());
    if (const NewRemoteProviderItem *item = m_form.selectedItem())
        m_consoleText->setText(texts.addRemoteCLIMsg(item->name));
    m_advancedButton->setText(m_form.showAdvanced() ? texts.hideAdvancedOptions()
                                                    : texts.showAdvancedOptions());
    // The rows do not keep their choice buttons, so these are found by the prefix of their object
    // name. Other tool buttons in the dialog keep their own tooltips.
    for (QToolButton *choices : findChildren<QToolButton *>()) {
        if (choices->objectName().startsWith(QLatin1String("optionChoices_")))
            choices->setToolTip(texts.chooseAValue());
    }
    updateHeader();
    validate();
}

// Brings the header, the visible page and the Save button in line with the selected provider. It
// has to run again whenever the provider becomes known later, as it does at the end of
// runPrefill().
void RemoteAddDialog::updateHeader() {
    const NewRemoteProviderItem *item = m_form.selectedItem();
    // Without a selected provider the icon falls back to that of the local backend, while the name
    // shown still comes from m_form.
    const QString backend = item ? item->name : QStringLiteral("local");
    const QString shown = m_form.shownProviderName();
    m_headerIcon->setPixmap(ProviderIcon::pixmap(backend, shown, 40, devicePixelRatioF()));
    m_headerName->setText(shown);
    m_pages->setCurrentWidget(m_form.isConsoleOnly() ? m_consolePage : m_formPage);
    m_headerTitle->setText(m_form.isEdit() && !m_form.isConsoleOnly()
                               ? AppLocalizations::of().edit()
                               : AppLocalizations::of().add());
    if (item)
        m_consoleText->setText(AppLocalizations::of().addRemoteCLIMsg(item->name));
    // The console page has nothing to save, and save() returns early for it as well.
    m_saveButton->setVisible(!m_form.isConsoleOnly());
}

// Throws the rows away and builds them again from m_form, which must hold the current values
// beforehand because the old fields are not read. Keyboard focus and cursor position are carried
// over by option index, provided the option is still visible.
void RemoteAddDialog::rebuildOptions() {
    if (!m_optionsLayout)
        return;
    // Typing in the provider field rebuilds the rows; the typing goes on where it was.
    int focusedIndex = -1;
    int cursor = 0;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.field && row.field->hasFocus()) {
            focusedIndex = row.index;
            cursor = row.field->cursorPosition();
        }
    }
    // The list is emptied before the widgets go. If deleting a focused field reports a loss of
    // focus, eventFilter() finds no matching row, and the option does not count as left by the
    // user.
    m_rows.clear();
    while (QLayoutItem *item = m_optionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ColorScheme &c = Theme::instance()->colors();
    const QList<int> visible = m_form.visibleOptions();
    // The index is the option's number in m_form, not the position of its row. The handlers below
    // capture it, so it still names the right option when others are hidden.
    for (int index : visible) {
        const Option &option = m_form.option(index);
        auto *rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("optionRow_") + option.name);
        auto *rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(16);

        auto *left = new QVBoxLayout;
        left->setSpacing(3);
        auto *label = new QLabel(option.name + (option.required ? QStringLiteral("*") : QString()));
        label->setTextFormat(Qt::PlainText);
        QFont labelFont = label->font();
        labelFont.setBold(true);
        label->setFont(labelFont);
        left->addWidget(label);
        auto *fieldRow = new QHBoxLayout;
        fieldRow->setSpacing(4);
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("optionField_") + option.name);
        field->installEventFilter(this);
        field->setText(m_form.displayValue(index));
        // A fixed value is read-only, drawn paler and gets no choice button, so neither typing nor
        // picking can change it.
        const bool fixed = m_form.isFixed(index);
        field->setReadOnly(fixed);
        if (option.isSecret())
            field->setEchoMode(QLineEdit::Password);
        // The dots are a placeholder and not text: they show only while the field is empty and
        // cannot be taken for a typed value.
        if (m_form.holdsStoredSecret(index))
            field->setPlaceholderText(QStringLiteral("••••••••"));
        if (fixed) {
            QPalette palette = field->palette();
            palette.setColor(QPalette::Text, ColorScheme::withAlpha(c.onSurface, 150));
            field->setPalette(palette);
        }
        // As textEdited ignores setText(), filling the field above or from openChoices() does not
        // call onOptionEdited().
        connect(field, &QLineEdit::textEdited, this,
                [this, index](const QString &text) { onOptionEdited(index, text); });
        fieldRow->addWidget(field, 1);
        // A bool gets the button even without examples, because openChoices() then offers true and
        // false.
        if (!fixed && (!option.examples.isEmpty() || option.type == QLatin1String("bool"))) {
            auto *choices = new QToolButton;
            choices->setObjectName(QStringLiteral("optionChoices_") + option.name);
            ThemedIcon::follow(choices, remotesIcon(QStringLiteral("expand_more")));
            choices->setToolTip(AppLocalizations::of().chooseAValue());
            choices->setAutoRaise(true);
            choices->setCursor(Qt::PointingHandCursor);
            connect(choices, &QToolButton::clicked, this, [this, index] { openChoices(index); });
            fieldRow->addWidget(choices);
        }
        left->addLayout(fieldRow);
        QLabel *error = errorLabel();
        error->setObjectName(QStringLiteral("optionError_") + option.name);
        left->addWidget(error);
        left->addStretch(1);
        rowLayout->addLayout(left, 1);

        // Long comma lists (an encoding's flags) may break after each comma; the help never
        // widens the form past its window, the field keeps its share.
        auto *help = new QLabel(OptionHelp::toRichText(option.help, m_form.selectedItem()->name));
        help->setObjectName(QStringLiteral("optionHelp_") + option.name);
        help->setTextFormat(Qt::RichText);
        help->setOpenExternalLinks(true);
        help->setWordWrap(true);
        help->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QPalette helpPalette = help->palette();
        helpPalette.setColor(QPalette::WindowText, ColorScheme::withAlpha(c.onSurface, 170));
        help->setPalette(helpPalette);
        // Of the row's width the help takes two parts and the field one.
        rowLayout->addWidget(help, 2);
        m_optionsLayout->addWidget(rowWidget);
        // From here on validate(), save() and eventFilter() can reach the row; the pointers are
        // good until the next rebuild.
        m_rows.append(Row{index, field, error});
        if (index == focusedIndex) {
            field->setFocus();
            field->setCursorPosition(cursor);
        }
    }
    const bool hasOptions = m_form.hasProvider() && !m_form.selectedItem()->options.isEmpty();
    m_advancedButton->setVisible(hasOptions);
    m_advancedButton->setText(m_form.showAdvanced() ? AppLocalizations::of().hideAdvancedOptions()
                                                    : AppLocalizations::of().showAdvancedOptions());
    validate();
    // Emitted last, so a listener finds the new rows complete and their messages already set.
    Q_EMIT optionsRebuilt();
}

// Recomputes all messages from m_form and changes no values, so it can be called after any edit.
// Missing options are marked row by row, and an empty text clears an old message.
void RemoteAddDialog::validate() {
    const AppLocalizations texts = AppLocalizations::of();
    // One message at a time, in this order: name missing, name malformed, name already in use, and
    // finally a remote whose provider is unknown. The last waits for m_ready, because an edited
    // remote has no provider until its configuration has arrived and the message would otherwise
    // appear during loading.
    QString nameError;
    if (m_form.showsNameMissing())
        nameError = texts.thisFieldIsRequired();
    else if (m_form.shownNameProblem() != RemoteName::Problem::none)
        nameError = RemoteName::reason(m_form.shownNameProblem());
    else if (!m_form.nameMissing() && m_form.nameTaken(existingRemoteNames()))
        nameError = texts.createAsAliasFailedAlreadyExists();
    else if (m_form.isEdit() && m_ready && !m_form.hasProvider())
        nameError = texts.cannotEditRemoteConfig(m_form.remoteName());
    m_nameError->setText(nameError);
    for (const Row &row : std::as_const(m_rows))
        row.error->setText(m_form.showsMissing(row.index) ? texts.thisFieldIsRequired()
                                                          : QString());
}

// The form gets the value first, since both ways out read it from there. The rebuild ends in
// validate() itself, so the messages are refreshed either way.
void RemoteAddDialog::onOptionEdited(int index, const QString &text) {
    m_form.setOptionValue(index, text);
    const Option &option = m_form.option(index);
    // The value never goes to the log: options hold keys and secrets.
    appLogDebug(QStringLiteral("buildOptionsPage : onChanged : ") + option.name);
    if (option.name == QLatin1String("provider"))
        rebuildOptions();
    else
        validate();
}

// Offers the option's examples with their help, or true and false for an option without examples.
// In the second case the option's own help goes to the sheet as a whole, as the two values have
// none.
void RemoteAddDialog::openChoices(int index) {
    const Option &option = m_form.option(index);
    QList<OptionChoiceSheet::Choice> choices;
    QString help;
    if (!option.examples.isEmpty()) {
        for (const Example &example : option.examples)
            choices.append({example.value, example.help});
    } else {
        choices = {{QStringLiteral("true"), QString()}, {QStringLiteral("false"), QString()}};
        help = option.help;
    }
    // The coroutine lambda takes its data as parameters and captures nothing. Parameters are
    // copied into the coroutine's frame, whereas captures would live in the temporary lambda
    // object, which is gone once the first wait hands control back.
    QPointer<RemoteAddDialog> self(this);
    [](QPointer<RemoteAddDialog> self, int index, QString title, QString help,
       QList<OptionChoiceSheet::Choice> choices) -> QCoro::Task<void> {
        auto sheet = OptionChoiceSheet::choose(self, title, help, choices);
        const std::optional<QString> value = co_await std::move(sheet);
        if (!self || !value)
            co_return;
        // Stored directly, because the setText() below does not report to the form. The rows are
        // searched again by index after the wait, as they may have been rebuilt meanwhile.
        self->m_form.setOptionValue(index, *value);
        if (self->m_form.option(index).name == QLatin1String("provider")) {
            self->rebuildOptions();
            co_return;
        }
        for (const Row &row : std::as_const(self->m_rows))
            if (row.index == index)
                row.field->setText(*value);
        self->validate();
    }(self, index, option.name, help, choices);
}

// An unchanged state returns early and spares the rows, and with them the focus, a needless
// rebuild.
void RemoteAddDialog::setShowAdvanced(bool show) {
    if (m_form.showAdvanced() == show)
        return;
    m_form.setShowAdvanced(show);
    rebuildOptions();
}

QStringList RemoteAddDialog::existingRemoteNames() const {
    QStringList names;
    for (const RemoteItem &item : FetchRemoteList::instance()->remoteItemList())
        names.append(item.remoteName);
    return names;
}

// Checks the form and either starts runSave() or shows what is wrong and moves the focus there.
// Without a provider, or with one for the console, it does nothing.
void RemoteAddDialog::save() {
    if (!m_form.hasProvider() || m_form.isConsoleOnly())
        return;
    m_form.noteSaveTried();
    if (!m_form.canSave(existingRemoteNames())) {
        appLogDebug(QStringLiteral("save not okay"));
        // A required option among the hidden ones would block the save without a word.
        const QList<int> shown = m_form.visibleOptions();
        for (const QString &name : m_form.missingRequiredOptions()) {
            // The form reports missing options by name but visible ones by index, so the two are
            // matched through the name.
            const bool visible = std::any_of(shown.cbegin(), shown.cend(), [&](int index) {
                return m_form.option(index).name == name;
            });
            if (!visible) {
                // One hidden gap is enough to stop looking, since this reveals the advanced
                // options together. It also rebuilds the rows, which is why the search for a field
                // to focus comes afterwards.
                setShowAdvanced(true);
                break;
            }
        }
        validate();
        // The first missing option in the order shown is scrolled into view and focused.
        for (const Row &row : std::as_const(m_rows)) {
            if (m_form.isMissing(row.index)) {
                m_scroll->ensureWidgetVisible(row.field);
                row.field->setFocus();
                break;
            }
        }
        // Runs after the rows, so a problem with the name wins the focus over a missing option.
        if (!m_nameError->text().isEmpty())
            m_nameEdit->setFocus();
        return;
    }
    runSave();
}

// Sends the form's values to the server and reports the outcome, whether or not the form is still
// open. On failure an open form stays with its entries, so the user can correct them and try
// again.
QCoro::Task<void> RemoteAddDialog::runSave() {
    QPointer<RemoteAddDialog> self(this);
    // Told over the window when the form was closed meanwhile.
    QPointer<QWidget> host = window();
    setLoading(true);
    // The item, the name and the kind of save are copied before the first wait; after it the form
    // may be gone and m_form with it.
    const ProviderItem item = m_form.itemForSave();
    const QString name = m_form.remoteName();
    const bool edit = m_form.isEdit();
    // Shared ownership lets the run outlive the dialog: the destructor can still mark it
    // cancelled, and this coroutine reads the mark afterwards.
    auto run = std::make_shared<SaveRun>();
    run->name = name;
    run->edit = edit;
    m_save = run;
    RemoteCommandResult result;
    try {
        if (edit) {
            auto task = RemoteController::instance()->updateRemote(name, item);
            result = co_await std::move(task);
        } else {
            auto task = RemoteController::instance()->createRemote(name, item);
            result = co_await std::move(task);
        }
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Save remote - An error occurred: ") +
                    QString::fromUtf8(error.what()));
        // An exception leaves errorText empty, so the user gets the general failure message below
        // and the details go to the log.
        result.success = false;
    }
    UsageDataCollector::instance()->logEvent(edit ? QStringLiteral("on_update_remote")
                                                  : QStringLiteral("on_new_remote"),
                                             {{QStringLiteral("remote"), item.name}});
    const AppLocalizations texts = AppLocalizations::of();
    // A login the user gave up on ends with rclone's raw authorization error; what matters to
    // the user is that nothing was added (the remote it had begun is already removed).
    const bool cancelled = !result.success && !edit && run->cancelled;
    const QString message = cancelled                    ? texts.browserLoginCancelled()
                            : result.errorText.isEmpty() ? texts.failedToSaveRemoteConfig()
                                                         : result.errorText;
    // On this branch the dialog no longer exists, so only locals may be used, not members.
    if (!self) {
        // The form was closed while the server worked (its closing ended a browser login); the
        // outcome is still the user's to know, once the remote it had begun is gone.
        if (cancelled && host)
            Toast::show(host, message);
        else if (!result.success && !cancelled)
            showAlertDialog(nullptr, texts.error(), message, texts.ok());
        else if (result.success && !edit && host)
            Toast::show(host, texts.remoteAdded(name));
        co_return;
    }
    // After a cancelled login the user can save again while the old run is still finishing. That
    // second save has replaced m_save, and the comparison keeps the old run from hiding the busy
    // layer of the new one.
    if (m_save == run) {
        m_save.reset();
        setLoading(false);
    }
    if (cancelled) {
        Toast::show(this, message);
        co_return;
    }
    if (!result.success) {
        showAlertDialog(this, texts.error(), message, texts.ok());
        co_return;
    }
    // Copied because close() may destroy the dialog and m_onSaved with it. Everything after
    // close() works with locals.
    const std::function<void()> onSaved = m_onSaved;
    // Told over what stays open (the picker, or the window) once the form has gone.
    close();
    if (onSaved)
        onSaved();
    if (!edit && host)
        Toast::show(host, texts.remoteAdded(name));
}

// Starts rclone's console and asks the user to confirm once the configuration is finished there.
// If the console does not start, its message is shown and the form stays as it was.
void RemoteAddDialog::onClickedUseCLI() {
    const RemoteConsole::Launch launch = RemoteConsole::launch();
    const AppLocalizations texts = AppLocalizations::of();
    if (!launch.started) {
        showAlertDialog(this, texts.error(), launch.message, texts.ok());
        return;
    }
    QPointer<RemoteAddDialog> self(this);
    showAlertDialog(this, texts.configNewRemote(),
                    texts.clickOkWhenYouHaveCompletedTheConfiguration(), texts.ok(), [self] {
                        // A QCoro task starts running when it is called and goes on after its
                        // return object is dropped. The reload is therefore not awaited, and
                        // onSaved may run before the new list has arrived. It is started even if
                        // the form has been closed in the meantime.
                        auto reload = FetchRemoteList::instance()->fetchAllRemoteDetails();
                        Q_UNUSED(reload);
                        if (!self)
                            return;
                        const std::function<void()> onSaved = self->m_onSaved;
                        self->close();
                        if (onSaved)
                            onSaved();
                    });
}

// Shows or hides the busy layer. A repeated state returns early, so busyChanged() reports real
// changes only; after cancelBrowserLogin() the later call from runSave() thus has no effect.
void RemoteAddDialog::setLoading(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_busyLayer->setGeometry(rect());
    m_busyLayer->setVisible(busy);
    // Raised above its siblings, as it has to cover the whole form to catch the clicks.
    if (busy)
        m_busyLayer->raise();
    Q_EMIT busyChanged(busy);
}

// m_busy is already false when the user has cancelled through the layer's button, so the same
// login is not ended a second time here.
RemoteAddDialog::~RemoteAddDialog() {
    // Esc, a click beside the form, its window going: no way out leaves rclone waiting for a
    // login nobody will finish, holding its authorization port and a half-made remote.
    if (m_busy)
        endBrowserLogin();
}

// Ends the login that the current save may be waiting for, and does nothing when there is no save.
// The request is started but not awaited, because the destructor calls this too and cannot wait.
void RemoteAddDialog::endBrowserLogin() {
    if (!m_save)
        return;
    // Marked before any request goes out, so runSave() finds the mark however quickly the save
    // returns.
    m_save->cancelled = true;
    // An edited remote existed before the save, so its name is not handed to endBrowserLogins() as
    // that of a newly begun remote is.
    if (m_save->edit) {
        auto release = API::getRequestOnAuthWebServer();
        Q_UNUSED(release);
        return;
    }
    auto end =
        RemoteController::instance()->endBrowserLogins(m_save->name, std::chrono::minutes(2));
    Q_UNUSED(end);
}

// Frees the form at once instead of waiting for the server. runSave() is still running and shows
// its message when the save returns.
void RemoteAddDialog::cancelBrowserLogin() {
    endBrowserLogin();
    setLoading(false);
}

// Loads what the form starts from: the stored configuration for an edit, the device and connection
// method for a Synology opening. It runs from the event loop after the constructor, so whoever
// opened the dialog can connect to readyChanged() first.
QCoro::Task<void> RemoteAddDialog::runPrefill() {
    QPointer<RemoteAddDialog> self(this);
    if (m_arguments.editRemoteName) {
        const QString name = *m_arguments.editRemoteName;
        auto details = API::fetchRemoteDetails(name);
        const nlohmann::ordered_json config = co_await std::move(details);
        if (!self)
            co_return;
        // Without a provider the form stays empty, and validate() explains it in the name's error
        // line once m_ready is set.
        if (!m_form.applyEditConfiguration(config))
            appLogDebug(QStringLiteral("Edit remote: no provider for the remote's configuration"));
    }
    if (m_arguments.synologyConnectionMethod) {
        m_form.applyNasPrefill(m_arguments.synologyDevice, *m_arguments.synologyConnectionMethod);
        // The form already holds the new name; setText() merely shows it and does not trigger the
        // edit handler.
        m_nameEdit->setText(m_form.remoteName());
    }
    // Set before the rebuild, because the validate() in it reads m_ready to decide whether a
    // missing provider is an error.
    m_ready = true;
    updateHeader();
    rebuildOptions();
    Q_EMIT readyChanged();
}

// The way out for the header's button, for Cancel and for a finished save. With an overlay the
// closing is left to it; without one the deletion is put off to the event loop, as the call may
// come from a button inside this dialog.
void RemoteAddDialog::close() {
    if (DialogOverlay *layer = overlay())
        layer->close();
    else
        deleteLater();
}

// Watches the name field and the option fields for lost focus and tells m_form which one was left,
// then refreshes the messages. It consumes nothing itself: the event goes on to the base class.
bool RemoteAddDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_nameEdit) {
            m_form.noteNameLeft();
            validate();
        } else {
            // Only a field of the rows shown now: one being replaced by a rebuild is not left.
            for (const Row &row : std::as_const(m_rows)) {
                if (row.field == watched) {
                    m_form.noteOptionLeft(row.index);
                    validate();
                    break;
                }
            }
        }
    }
    return RemoteDialogFrame::eventFilter(watched, event);
}

// Qt sends LanguageChange when a translator is installed or removed, so an open form switches
// language in place.
void RemoteAddDialog::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// No layout sizes the busy layer, so it follows the dialog here, also while hidden. Its own
// resizeEvent() then centres the spinner again.
void RemoteAddDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_busyLayer)
        m_busyLayer->setGeometry(rect());
}
