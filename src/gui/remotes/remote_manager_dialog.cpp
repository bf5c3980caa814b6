/*
 * Shows the remotes held by FetchRemoteList as a scrolling grid of square cards and follows their
 * changes. The constructor draws what the list already holds and schedules a reload; the list's
 * changed signal then leads back to redraw, which leaves the cards alone while the remotes equal
 * those last shown. redraw makes the cards and their cells, while reflow just places the cells in
 * as many columns as the widest card allows. Viewport resizes and the cards' layout requests reach
 * reflow through eventFilter.
 */
#include "gui/remotes/remote_manager_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/nas/synology_discovery_service.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/remotes/new_remote_dialog.h"
#include "gui/remotes/remote_dialogs.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/provider_icon.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A card while no area provides the full one: the remote's icon, name and type.
QWidget *plainRemoteCard(const RemoteItem &remote, QWidget *parent) {
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("remoteCard_") + remote.remoteName);
    auto *layout = new QVBoxLayout(card);
    auto *icon = new QLabel;
    icon->setPixmap(ProviderIcon::pixmap(remote.remoteType, QString(), 40));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *name = new QLabel(remote.remoteName);
    // Plain text, since QLabel would otherwise guess the format and could render a name that
    // contains markup.
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    auto *type = new QLabel(remote.remoteType);
    type->setTextFormat(Qt::PlainText);
    layout->addWidget(type, 0, Qt::AlignHCenter);
    return card;
}

// Keeps its cell square.
class SquareCell : public QWidget {
public:
    explicit SquareCell(QWidget *content)
        : m_content(content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the card a child of the cell, so the card goes when the cell is
        // deleted.
        layout->addWidget(content);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    // The grid gives a row only its cells' minimum height, so the column's width sets it here;
    // taller where the card's own parts need it (a card may set a smaller minimum than they do).
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        fitHeight();
    }
    // The card's parts change when its usage arrives.
    bool event(QEvent *event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest)
            fitHeight();
        return handled;
    }

private:
    // Takes the larger of the width and what the card's layout needs: a cell 180 wide gets 180
    // when the card needs 150, and 210 when it needs 210. The minimum is set only when it differs,
    // because a change asks the grid for a new layout, which can resize the cell and lead back
    // here.
    void fitHeight() {
        int height = width();
        if (m_content && m_content->layout())
            height = qMax(height, m_content->layout()->minimumSize().height());
        if (minimumHeight() != height)
            setMinimumHeight(height);
    }

    // Guarded, because redraw deletes the cards before their cells.
    QPointer<QWidget> m_content;
};

} // namespace

// Returns null when there is no window to open on. The dialog is made without a parent; overlay()
// later finds the layer through the parent it has by then.
RemoteManagerDialog *RemoteManagerDialog::show(QWidget *context) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new RemoteManagerDialog();
    auto *layer = new DialogOverlay(dialog, true);
    layer->open(host);
    return dialog;
}

RemoteManagerDialog::RemoteManagerDialog(QWidget *parent)
    : RemoteDialogFrame(parent) {
    // buildUi comes first, because retranslate and redraw use the widgets it makes. The signals
    // are connected before the reload is scheduled, so that its changes are seen.
    buildUi();
    retranslate();
    redraw();
    connect(FetchRemoteList::instance(), &FetchRemoteList::changed, this,
            &RemoteManagerDialog::redraw);
    connect(SynologyDiscoveryService::instance(), &SynologyDiscoveryService::devicesChanged, this,
            &RemoteManagerDialog::redraw);
    scheduleReload();
}

QList<QWidget *> RemoteManagerDialog::cards() const {
    QList<QWidget *> list;
    // A card may have been deleted since the last redraw; its pointer is then null and is skipped.
    for (const QPointer<QWidget> &card : m_cards)
        if (card)
            list.append(card);
    return list;
}

bool RemoteManagerDialog::showsNasButton() const {
    // isHidden rather than isVisible, so the answer is right even while the dialog itself is not
    // on screen.
    return m_nasButton && !m_nasButton->isHidden();
}

void RemoteManagerDialog::buildUi() {
    setObjectName(QStringLiteral("remoteManagerDialog"));
    QVBoxLayout *root = buildFrame(14, 10);
    QHBoxLayout *header = this->header();
    m_title = CustomDialog::makeTitleLabel(QString());
    header->addWidget(m_title, 1);
    m_nasButton =
        new CustomMainMenuButton(ThemedIcon::icon(QStringLiteral("add")),
                                 QStringLiteral("Detected Synology NAS"), [this] { runNasFlow(); });
    m_nasButton->setObjectName(QStringLiteral("detectedNasButton"));
    header->addWidget(m_nasButton);
    m_newRemoteButton =
        new CustomMainMenuButton(ThemedIcon::icon(QStringLiteral("add")), QString(), [this] {
            UsageDataCollector::instance()->logEvent(QStringLiteral("show_remote_dialog"),
                                                     {{QStringLiteral("is_edit"), false}});
            NewRemoteDialog::show(this);
        });
    m_newRemoteButton->setObjectName(QStringLiteral("newRemoteButton"));
    // Wider where the words need it, never elided.
    m_newRemoteButton->setMinimumWidth(140);
    header->addWidget(m_newRemoteButton);
    auto *refresh = new CustomIconButton(
        false, [this] { reload(); }, ThemedIcon::icon(QStringLiteral("refresh")));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    setLocalizedToolTip(refresh, [] { return AppLocalizations::of().refresh(); });
    header->addWidget(refresh);
    addCloseButton();

    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("remoteCardGrid"));
    m_gridLayout = new QGridLayout(m_grid);
    // The right margin keeps the cards off the scroll bar; fittingColumns subtracts it from the
    // usable width.
    m_gridLayout->setContentsMargins(0, 0, 8, 0);
    m_gridLayout->setSpacing(kCardSpacing);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("remoteCardScroll"));
    m_scroll->setWidget(m_grid);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 800 by 800, less where the window is smaller; each side takes what the window offers, so
    // a low window does not also make the grid narrow.
    const QSize window = DialogHost::host() ? DialogHost::host()->window()->size() : QSize();
    // A window of 1000 by 700 gives 800 by 500: 1000 - 120 is capped at 800, and 700 - 200 is used
    // as it is. Under 480 wide or 560 high the floor of 360 applies. With no host the size is
    // invalid and the full size is taken.
    const int width =
        window.isValid() ? qMin(kContentSize, qMax(360, window.width() - 120)) : kContentSize;
    const int height =
        window.isValid() ? qMin(kContentSize, qMax(360, window.height() - 200)) : kContentSize;
    m_scroll->setFixedSize(width, height);
    // The scroll area has a fixed size, but its viewport can still narrow when the vertical scroll
    // bar appears, so the viewport is the one to watch.
    m_scroll->viewport()->installEventFilter(this);
    root->addWidget(m_scroll, 1);
    connect(Theme::instance(), &Theme::changed, this, [this] {
        update();
        scheduleReload();
    });
}

void RemoteManagerDialog::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    m_title->setText(texts.remoteManager());
    m_newRemoteButton->setText(texts.newRemoteMenuBar());
}

void RemoteManagerDialog::redraw() {
    // Done before the early return, because devicesChanged also leads here while the remotes stay
    // the same.
    m_nasButton->setVisible(!SynologyDiscoveryService::instance()->discoveredDevices().isEmpty());
    const QList<RemoteItem> remotes = FetchRemoteList::instance()->remoteItemList();
    // An unset m_shownRemotes forces a rebuild, even of an equal list.
    if (m_shownRemotes && *m_shownRemotes == remotes)
        return;
    m_shownRemotes = remotes;
    for (const QPointer<QWidget> &card : std::as_const(m_cards))
        delete card;
    m_cards.clear();
    // takeAt hands the item over, so both it and its cell are deleted here. The loop over m_cells
    // below then finds null pointers for these and catches cells that were not in the grid.
    while (QLayoutItem *item = m_gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QPointer<QWidget> &cell : std::as_const(m_cells))
        delete cell;
    // The callbacks are handed to the cards' maker and may be called after the dialog is gone;
    // self is null then.
    QPointer<RemoteManagerDialog> self(this);
    const auto onDeleted = [self] {
        if (self)
            self->redraw();
    };
    // Open takes the user to the remote's new tab, which the manager would hide.
    const auto onOpened = [self] {
        if (self && self->overlay())
            self->overlay()->close();
    };
    m_cells.clear();
    for (const RemoteItem &remote : remotes) {
        // Cards are made without a parent; the cell's layout adopts the card, and the grid adopts
        // the cell in reflow.
        QWidget *card =
            remoteDialogHooks().createRemoteCard
                ? remoteDialogHooks().createRemoteCard(remote, onDeleted, onOpened, nullptr)
                : plainRemoteCard(remote, nullptr);
        // One name for the manager's cards, whichever area made them.
        card->setObjectName(QStringLiteral("remoteCard_") + remote.remoteName);
        // A card grows when its usage arrives (wider in some languages): the columns follow.
        card->installEventFilter(this);
        m_cells.append(new SquareCell(card));
        m_cards.append(card);
    }
    reflow();
    Q_EMIT redrawn();
}

// N columns need N cards and N - 1 gaps, so one gap is added to the width to make the division
// exact. With a spacing of 10, say, a width of 590 and cards of 190 give 600 / 200 = 3. A card
// wider than the grid gives 0, raised to 1; kColumns is the upper limit. An unknown card width
// also gives kColumns.
int RemoteManagerDialog::columnsFor(int width, int cardMinimumWidth) {
    if (cardMinimumWidth <= 0)
        return kColumns;
    const int fit = (width + kCardSpacing) / (cardMinimumWidth + kCardSpacing);
    return qBound(1, fit, kColumns);
}

// Measured by the widest card, since the columns share the width equally. With no cards, widest
// stays 0 and columnsFor falls back to its maximum.
int RemoteManagerDialog::fittingColumns() const {
    int widest = 0;
    for (const QPointer<QWidget> &card : std::as_const(m_cards))
        if (card)
            widest = qMax(widest, card->minimumSizeHint().width());
    const QMargins margins = m_gridLayout->contentsMargins();
    return columnsFor(m_scroll->viewport()->width() - margins.left() - margins.right(), widest);
}

void RemoteManagerDialog::reflow() {
    const int columns = fittingColumns();
    // Taken out and put back in the new order; the cards themselves stay.
    while (QLayoutItem *item = m_gridLayout->takeAt(0))
        delete item;
    // QGridLayout does not drop columns once used, so after a change from more columns to fewer
    // the surplus ones get stretch 0 and claim no share of the width.
    for (int column = 0; column < kColumns; ++column)
        m_gridLayout->setColumnStretch(column, column < columns ? 1 : 0);
    // The row that took the spare height last time may hold cards now.
    for (int row = 0; row < m_gridLayout->rowCount(); ++row)
        m_gridLayout->setRowStretch(row, 0);
    m_columns = columns;
    for (int i = 0; i < m_cells.size(); ++i)
        if (m_cells.at(i))
            m_gridLayout->addWidget(m_cells.at(i), i / columns, i % columns);
    // The division rounds up to the first row after the cells, which takes the spare height and
    // keeps the cards at the top: 7 cells in 3 columns fill rows 0 to 2, and (7 + 2) / 3 = 3. With
    // no cells it is row 0.
    m_gridLayout->setRowStretch((int(m_cells.size()) + columns - 1) / columns, 1);
}

bool RemoteManagerDialog::eventFilter(QObject *watched, QEvent *event) {
    // Comparing with m_columns avoids placing the cells again for a resize that leaves the column
    // count as it was.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize &&
        fittingColumns() != m_columns)
        reflow();
    if (event->type() == QEvent::LayoutRequest &&
        watched->objectName().startsWith(QLatin1String("remoteCard_"))) {
        QPointer<RemoteManagerDialog> self(this);
        // The filter runs before the card receives the event, so measuring waits for the next turn
        // of the event loop. The count is compared again there, so several requests in a row do
        // not each cause a reflow.
        QTimer::singleShot(0, this, [self] {
            if (self && self->fittingColumns() != self->m_columns)
                self->reflow();
        });
    }
    return RemoteDialogFrame::eventFilter(watched, event);
}

void RemoteManagerDialog::scheduleReload() {
    // Runs once control is back in the event loop, so the constructor or event handler that asked
    // has finished. With this as context, the timer is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { reload(); });
}

QCoro::Task<void> RemoteManagerDialog::reload() {
    auto load = FetchRemoteList::instance()->fetchAllRemoteDetails();
    // Nothing of the dialog is used after the wait, so it may close while the fetch runs; the
    // result arrives through the list's changed signal.
    co_await std::move(load);
}

QCoro::Task<void> RemoteManagerDialog::runNasFlow() {
    QPointer<RemoteManagerDialog> self(this);
    auto offer = showSynologyNASDialog(this);
    const std::optional<NasOfferResult> result = co_await std::move(offer);
    // The manager can be closed while the offer is open, so self is checked before this is used
    // again.
    if (!self || !result)
        co_return;
    proceedWithNasOffer(this, *result, std::nullopt, [self] {
        if (self)
            self->redraw();
    });
}

void RemoteManagerDialog::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        scheduleReload();
        // The cards are made in the language of the moment: made again, in the new one (whose
        // words may be wider, which the columns follow).
        QTimer::singleShot(0, this, [this] {
            // The remotes are usually the same after a language change, so without the reset
            // redraw would return early and keep the cards in the old language.
            m_shownRemotes.reset();
            redraw();
        });
    }
}
