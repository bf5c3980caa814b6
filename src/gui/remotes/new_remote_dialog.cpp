/*
 * Shows the providers as a grid of tiles narrowed by a search text and a tab. m_providers holds
 * the full list, m_shown what the search leaves of it, and itemsOf() cuts that down to the
 * selected tab. Search, tab and catalogue changes update their own piece of this state and then
 * call rebuild(), which throws the grid away and fills it anew. Choosing a tile opens the form for
 * that provider, while the header button, visible only when devices were discovered, starts the
 * NAS flow; both may rebuild the grid when they report back.
 */
#include "gui/remotes/new_remote_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/remotes/nas/synology_discovery_service.h"
#include "core/remotes/providers.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/remotes/provider_tile.h"
#include "gui/remotes/remote_add_dialog.h"
#include "gui/remotes/remote_dialogs.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

constexpr int kTilesPerRow = 6;
constexpr int kTileGap = 10;

// The tab for everything has no category of its own and ends up as unknown, so tabLabel() and
// itemsOf() deal with it before calling this.
RemoteCategory categoryOf(NewRemoteDialog::RemoteTabCategory tab) {
    switch (tab) {
    case NewRemoteDialog::RemoteTabCategory::personal:
        return RemoteCategory::personal;
    case NewRemoteDialog::RemoteTabCategory::s3_compatible:
        return RemoteCategory::s3_compatible;
    case NewRemoteDialog::RemoteTabCategory::servers:
        return RemoteCategory::servers;
    case NewRemoteDialog::RemoteTabCategory::virtual_:
        return RemoteCategory::virtual_;
    case NewRemoteDialog::RemoteTabCategory::business:
        return RemoteCategory::business;
    case NewRemoteDialog::RemoteTabCategory::all:
        break;
    }
    return RemoteCategory::unknown;
}

} // namespace

// The order here is the order in the tab bar: buildUi() adds tabs from this list, and both
// selectTab() and the bar's handler translate between index and value through it.
const QList<NewRemoteDialog::RemoteTabCategory> &NewRemoteDialog::tabs() {
    static const QList<RemoteTabCategory> list{
        RemoteTabCategory::all,     RemoteTabCategory::personal, RemoteTabCategory::s3_compatible,
        RemoteTabCategory::servers, RemoteTabCategory::virtual_, RemoteTabCategory::business};
    return list;
}

QString NewRemoteDialog::tabLabel(RemoteTabCategory tab) {
    if (tab == RemoteTabCategory::all)
        return QStringLiteral("all");
    return remoteCategoryName(categoryOf(tab));
}

// Gives null, with nothing created, when no host is found for the context.
NewRemoteDialog *NewRemoteDialog::show(QWidget *context) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new NewRemoteDialog();
    auto *layer = new DialogOverlay(dialog, true);
    layer->open(host);
    return dialog;
}

// m_shown is initialised from m_providers, which relies on m_providers being declared first.
// buildUi() has to come before the other two calls, since they use the widgets it creates.
NewRemoteDialog::NewRemoteDialog(QWidget *parent)
    : RemoteDialogFrame(parent)
    , m_providers(getNewRemoteProviderItems())
    , m_shown(m_providers) {
    buildUi();
    retranslate();
    rebuild();
    connect(SynologyDiscoveryService::instance(), &SynologyDiscoveryService::devicesChanged, this,
            &NewRemoteDialog::rebuildHeader);
    // Opened before the server's catalogue came (a busy machine, a server just started): its
    // tiles come when the catalogue does, under the search and tab already chosen.
    connect(Providers::instance(), &Providers::providersChanged, this, [this] {
        // Both lists are replaced together; refreshing only m_providers would leave the grid
        // showing the old catalogue.
        m_providers = getNewRemoteProviderItems();
        m_shown = filterBySearch(m_providers, m_search);
        rebuild();
    });
    // A fetch already under way is not doubled. Its outcome is not awaited here: new providers
    // arrive through the connection above.
    if (m_providers.isEmpty() && !Providers::instance()->isLoading()) {
        // Nothing was fetched, or the fetch failed: ask again rather than stay empty.
        auto fetch = Providers::instance()->fetchProviders();
        Q_UNUSED(fetch);
    }
}

QSize NewRemoteDialog::sizeHint() const {
    return QSize(860, 760);
}

// Ignores case and keeps the order of the items. The search matches anywhere in either the name or
// the display name, so "FTP" finds "sftp". Spaces are not trimmed and count as part of the search.
QList<NewRemoteProviderItem>
NewRemoteDialog::filterBySearch(const QList<NewRemoteProviderItem> &items, const QString &search) {
    if (search.isEmpty())
        return items;
    const QString needle = search.toLower();
    QList<NewRemoteProviderItem> found;
    for (const NewRemoteProviderItem &item : items)
        if (item.name.toLower().contains(needle) ||
            item.providerInfo.displayName.toLower().contains(needle))
            found.append(item);
    return found;
}

// Starts from m_shown, not m_providers, so tab and search apply together and m_shown must be
// current before this is called. An item of unknown category appears only under the tab for
// everything.
QList<NewRemoteProviderItem> NewRemoteDialog::itemsOf(RemoteTabCategory tab) const {
    if (tab == RemoteTabCategory::all)
        return m_shown;
    const RemoteCategory category = categoryOf(tab);
    QList<NewRemoteProviderItem> items;
    for (const NewRemoteProviderItem &item : m_shown)
        if (item.providerInfo.category == category)
            items.append(item);
    return items;
}

bool NewRemoteDialog::showsNasButton() const {
    // isHidden() reflects what rebuildHeader() set, even while the dialog is not on screen yet;
    // isVisible() would be false then.
    return m_nasButton && !m_nasButton->isHidden();
}

void NewRemoteDialog::buildUi() {
    setObjectName(QStringLiteral("newRemoteDialog"));
    QVBoxLayout *root = buildFrame(12, 10);
    QHBoxLayout *header = this->header();
    // Left empty here; retranslate() fills it in at construction and again on a language change.
    m_title = CustomDialog::makeTitleLabel(QString());
    header->addWidget(m_title, 1);
    m_nasButton =
        new CustomMainMenuButton(ThemedIcon::icon(QStringLiteral("add")),
                                 QStringLiteral("Detected Synology NAS"), [this] { runNasFlow(); });
    m_nasButton->setObjectName(QStringLiteral("detectedNasButton"));
    header->addWidget(m_nasButton);
    addCloseButton();

    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("providerSearch"));
    QAction *search = m_searchField->addAction(QIcon(), QLineEdit::LeadingPosition);
    QAction *clear = m_searchField->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    // Both marks are buttons of the field: each says what it is for, in the interface language.
    const auto nameMarks = [this, search, clear] {
        const AppLocalizations texts = AppLocalizations::of();
        m_searchField->setPlaceholderText(texts.searchProviders());
        search->setToolTip(texts.searchProviders());
        clear->setToolTip(texts.clearSearch());
    };
    nameMarks();
    // The field is the context object, so the connection ends with it and the lambda cannot run on
    // a deleted field.
    connect(InterfaceLanguage::instance(), &InterfaceLanguage::changed, m_searchField, nameMarks);
    // The field's marks in its text colour, so that they show on the dark field too.
    const auto tintMarks = [this, search, clear] {
        const QColor color = Theme::instance()->colors().onSurface;
        const qreal ratio = devicePixelRatioF();
        // The colour is baked into the pixmaps, so a new theme needs new icons and not just a
        // repaint.
        search->setIcon(ThemedIcon::tinted(
            QIcon(QStringLiteral(":/nimbara/remotes/icons/search.svg")), color, 16, ratio));
        clear->setIcon(
            ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("cancel")), color, 16, ratio));
    };
    tintMarks();
    connect(Theme::instance(), &Theme::changed, m_searchField, tintMarks);
    // Clearing goes through the field like typing does, so the handler below stays the one place
    // where the search changes.
    connect(clear, &QAction::triggered, this, [this] { setSearchText(QString()); });
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_search)
            return;
        // rebuild() reads m_shown, so the text and the filtered list have to be updated before it
        // runs.
        m_search = text;
        m_shown = filterBySearch(m_providers, m_search);
        rebuild();
    });
    root->addWidget(m_searchField);

    m_tabBar = new QTabBar;
    m_tabBar->setObjectName(QStringLiteral("providerTabs"));
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setDrawBase(false);
    // The tabs are added before the handler is connected: the first addTab() already emits
    // currentChanged, and rebuild() would then use a grid layout that does not exist yet.
    for (RemoteTabCategory tab : tabs())
        m_tabBar->addTab(tabLabel(tab));
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        // QTabBar reports -1 when no tab is current, which has no entry in tabs().
        if (index < 0 || index >= tabs().size())
            return;
        m_selectedTab = tabs().at(index);
        rebuild();
    });
    root->addWidget(m_tabBar);

    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("providerGrid"));
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 6, 0);
    m_gridLayout->setHorizontalSpacing(kTileGap);
    m_gridLayout->setVerticalSpacing(kTileGap);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("providerScroll"));
    m_scroll->setWidget(m_grid);
    // Lets the grid follow the width of the scroll area, so the columns share what is there; with
    // the horizontal bar off, anything wider could not be reached by a bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(m_scroll, 1);
    connect(Theme::instance(), &Theme::changed, this, [this] { update(); });
}

void NewRemoteDialog::retranslate() {
    m_title->setText(AppLocalizations::of().newRemote());
}

// The field's textChanged handler does the filtering and rebuilding. Setting the text it already
// has emits nothing, so no rebuild follows.
void NewRemoteDialog::setSearchText(const QString &text) {
    m_searchField->setText(text);
}

void NewRemoteDialog::selectTab(RemoteTabCategory tab) {
    // Selecting the tab that is already current emits no change and therefore rebuilds nothing.
    m_tabBar->setCurrentIndex(int(tabs().indexOf(tab)));
}

void NewRemoteDialog::rebuildHeader() {
    m_nasButton->setVisible(!SynologyDiscoveryService::instance()->discoveredDevices().isEmpty());
}

void NewRemoteDialog::rebuild() {
    rebuildHeader();
    // The tile pointers are dropped before the widgets are deleted, so tiles() is never left with
    // pointers to deleted tiles.
    m_tiles.clear();
    // Takes the first item until none is left. The layout item and its widget are separate
    // objects, and takeAt() hands over the item, so both are deleted here.
    while (QLayoutItem *item = m_gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<NewRemoteProviderItem> items = itemsOf(m_selectedTab);
    const QString failure = Providers::instance()->errorText();
    // Tests the full list, not the filtered one, so a search without hits gives an empty grid and
    // not an error. When the label does appear there are no tiles to share the grid with it.
    if (m_providers.isEmpty() && !failure.isEmpty()) {
        // No catalogue of this server: said, not an empty grid (nor an earlier server's).
        auto *label = new QLabel(AppLocalizations::of().providersLoadFailed(failure));
        label->setObjectName(QStringLiteral("providersError"));
        // The failure text comes from outside the dialog; as plain text, anything in it that looks
        // like markup is shown literally.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Theme::instance()->colors().error);
        label->setPalette(palette);
        m_gridLayout->addWidget(label, 0, 0, 1, kTilesPerRow);
    }
    for (int i = 0; i < items.size(); ++i) {
        auto *tile = new ProviderTile(items.at(i));
        connect(tile, &ProviderTile::chosen, this, &NewRemoteDialog::openForm);
        // Fills row by row: with six per row, the item at index 8 goes to row 1, column 2.
        m_gridLayout->addWidget(tile, i / kTilesPerRow, i % kTilesPerRow);
        m_tiles.append(tile);
    }
    // Columns keep their share when a row is not full; rows keep their height.
    for (int column = 0; column < kTilesPerRow; ++column)
        m_gridLayout->setColumnStretch(column, 1);
    // The division rounds up to the first row after the tiles: 8 tiles give (8 + 5) / 6 = 2, below
    // rows 0 and 1. Without tiles it is row 0, where the error label then gets the spare height
    // and centres its text in it.
    m_gridLayout->setRowStretch((items.size() + kTilesPerRow - 1) / kTilesPerRow, 1);
    m_scroll->verticalScrollBar()->setValue(0);
    // Emitted last, so a listener finds tiles() and the header button already up to date.
    Q_EMIT rebuilt();
}

void NewRemoteDialog::openForm(const NewRemoteProviderItem &item) {
    RemoteAddDialog::Arguments arguments;
    arguments.item = item;
    arguments.title = AppLocalizations::of().newRemote();
    // The form's callback may run after this dialog is gone; the guarded pointer turns it into a
    // no-op then.
    QPointer<NewRemoteDialog> self(this);
    RemoteAddDialog::show(
        this,
        [self] {
            if (self)
                self->rebuild();
        },
        arguments);
}

QCoro::Task<void> NewRemoteDialog::runNasFlow() {
    QPointer<NewRemoteDialog> self(this);
    auto offer = showSynologyNASDialog(this);
    const std::optional<NasOfferResult> result = co_await std::move(offer);
    // Stops when the dialog was destroyed during the wait or the NAS dialog ended without a
    // result; the members may only be used after this check.
    if (!self || !result)
        co_return;
    // m_providers is read after the wait, so a catalogue that arrived in the meantime is the one
    // used.
    proceedWithNasOffer(this, *result, m_providers, [self] {
        if (self)
            self->rebuild();
    });
}

void NewRemoteDialog::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The failure label is worded by rebuild(), so it has to be built again in the new
        // language; without an error text the grid is left as it is.
        if (!Providers::instance()->errorText().isEmpty())
            rebuild();
    }
}
