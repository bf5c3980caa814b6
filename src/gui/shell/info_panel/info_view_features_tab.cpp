/*
 * Loads the forum's feature topics, sorts them by votes and shows them as a column of tiles,
 * swapping in a spinner or a message while there is no list. Each load runs loadFeatures,
 * rebuildList and setState, then schedules a check that works out which tiles are in view and
 * starts one loadTopicBody for each. A fetched text returns through replaceRow, which can move
 * other rows into view and so schedules the next check. Both coroutines compare their generation
 * with m_generation after waiting, so answers from an earlier load are dropped.
 */
#include "gui/shell/info_panel/info_view_features_tab.h"

#include "core/settings/settings_store.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/shell/info_panel/upcoming_feature_tile.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The forum address is read from the settings once here, so Retry uses the same one. All pages
// must exist before the state is set at the end, because setState writes to the message label and
// switches between the pages. The signal of that first state goes out before a caller can connect,
// so the owner reads state() instead.
InfoViewFeaturesTab::InfoViewFeaturesTab(QWidget *parent)
    : QWidget(parent)
    , m_forum(ForumData::configuredBaseAddress(SettingsStore::instance()))
    , m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("featuresTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack);

    m_spinnerPage = new QWidget();
    auto *spinnerLayout = new QVBoxLayout(m_spinnerPage);
    spinnerLayout->addWidget(new CircularProgressIndicator(32), 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinnerPage);

    m_messagePage = new QWidget();
    auto *messageLayout = new QVBoxLayout(m_messagePage);
    messageLayout->addStretch(1);
    m_message = new QLabel();
    m_message->setObjectName(QStringLiteral("featuresMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    messageLayout->addWidget(m_message);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setObjectName(QStringLiteral("featuresRetry"));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] { loadFeatures(); });
    messageLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    messageLayout->addStretch(1);
    m_stack->addWidget(m_messagePage);

    m_scroll = new QScrollArea();
    m_scroll->setObjectName(QStringLiteral("featuresList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listBody = new QWidget();
    m_listLayout = new QVBoxLayout(m_listBody);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // The stretch takes the spare height, so a short list stays at the top. rebuildList removes it
    // with the rest and adds it again after the last row.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listBody);
    // A scroll that ends brings new rows into view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &InfoViewFeaturesTab::scheduleVisibleCheck);
    m_stack->addWidget(m_scroll);

    if (m_forum.forum().isEmpty())
        setState(State::notConfigured);
    else
        loadFeatures();
}

// Three states share the message page, so each of them sets the text, the palette and the Retry
// button anew; otherwise the red of a failure would stay on a later message. For the failed state
// m_error must be filled before the call.
void InfoViewFeaturesTab::setState(State state) {
    m_state = state;
    switch (state) {
    case State::notConfigured:
        m_message->setText(QStringLiteral("No forum address is configured, so upcoming features "
                                          "cannot be shown."));
        m_message->setPalette(palette());
        m_retry->hide();
        m_stack->setCurrentWidget(m_messagePage);
        break;
    case State::loading:
        m_stack->setCurrentWidget(m_spinnerPage);
        break;
    case State::failed: {
        m_message->setText(m_error);
        QPalette errorPalette = m_message->palette();
        errorPalette.setColor(QPalette::WindowText, Theme::instance()->colors().error);
        m_message->setPalette(errorPalette);
        m_retry->show();
        m_stack->setCurrentWidget(m_messagePage);
        break;
    }
    case State::empty:
        m_message->setText(QStringLiteral("No upcoming features have been posted yet."));
        m_message->setPalette(palette());
        m_retry->hide();
        m_stack->setCurrentWidget(m_messagePage);
        break;
    case State::list:
        m_stack->setCurrentWidget(m_scroll);
        break;
    }
    Q_EMIT stateChanged();
}

QCoro::Task<void> InfoViewFeaturesTab::loadFeatures() {
    if (m_forum.forum().isEmpty()) {
        setState(State::notConfigured);
        co_return;
    }
    QPointer<InfoViewFeaturesTab> self(this);
    // Each load takes a new number. If load 1 is still waiting when load 2 starts, m_generation is
    // 2 when the first answer arrives, 1 differs from 2, and that answer is discarded.
    const int generation = ++m_generation;
    m_error.clear();
    setState(State::loading);
    // The coroutine fetches through its own copy, which stays alive across the wait even if the
    // tab is deleted meanwhile.
    const ForumData forum = m_forum;
    auto fetch = forum.fetchFeatureTopics();
    const ForumTopicsResult result = co_await std::move(fetch);
    // The pointer is tested first, since m_generation can't be read once the tab is gone.
    if (!self || generation != m_generation)
        co_return;
    if (result.error) {
        m_error = *result.error;
        setState(State::failed);
        co_return;
    }
    const QString pinned = QString::fromUtf8(kPinnedSign);
    QList<UpcomingFeature> rows;
    QHash<qint64, QString> excerpts;
    for (const ForumTopicSummary &topic : result.topics) {
        QString title = topic.title;
        // White space at the start only; the pinned sign marks the category's own notes.
        while (!title.isEmpty() && title.at(0).isSpace())
            title.remove(0, 1);
        if (title.startsWith(pinned))
            continue;
        // The excerpt is kept by topic id as the fallback text for a description that fails to
        // load.
        excerpts.insert(topic.id, topic.excerpt);
        rows.append(UpcomingFeature::fromSummary(topic));
    }
    // The sort is stable, so topics with equal votes keep the order the forum sent: votes 3, 5, 3
    // become 5, then the first 3, then the second.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.voteCount > b.voteCount; });
    // Forgetting the earlier requests lets the new rows ask for their descriptions again,
    // including those that failed before.
    m_requested.clear();
    m_excerpts = excerpts;
    m_rows = rows;
    rebuildList();
    setState(m_rows.isEmpty() ? State::empty : State::list);
    Q_EMIT rowsChanged();
    scheduleVisibleCheck();
}

void InfoViewFeaturesTab::rebuildList() {
    for (UpcomingFeatureTile *tile : std::as_const(m_tiles))
        delete tile;
    m_tiles.clear();
    // Deleting a tile also takes it out of the layout, so what remains here is mainly the dividers
    // and the stretch. The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        // Dividers go between rows only, so three rows get two. updateVisibleItems counts their
        // height of 1 in its own sums, so the two must change together.
        if (i > 0) {
            auto *divider = new QFrame(m_listBody);
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background: %1; border: none;")
                    .arg(ColorScheme::withAlpha(Theme::instance()->colors().onSurface, 30)
                             .name(QColor::HexArgb)));
            m_listLayout->addWidget(divider);
        }
        auto *tile = new UpcomingFeatureTile(m_rows.at(i), m_listBody);
        connect(tile, &UpcomingFeatureTile::titleClicked, this,
                &InfoViewFeaturesTab::openFeatureUrl);
        m_listLayout->addWidget(tile);
        m_tiles.insert(m_rows.at(i).id, tile);
    }
    m_listLayout->addStretch(1);
}

// The row keeps its place and its tile, so a description that arrives does not reorder the list or
// reset the scroll position.
void InfoViewFeaturesTab::replaceRow(const UpcomingFeature &feature) {
    for (UpcomingFeature &row : m_rows) {
        if (row.id == feature.id)
            row = feature;
    }
    if (UpcomingFeatureTile *tile = m_tiles.value(feature.id))
        tile->setFeature(feature);
    Q_EMIT rowsChanged();
    // A longer description moves the rows below it.
    scheduleVisibleCheck();
}

void InfoViewFeaturesTab::scheduleVisibleCheck() {
    if (m_checkScheduled)
        return;
    // Several requests before the event loop runs again end in one check. The flag is cleared
    // before that check starts, so a request made during it schedules another.
    m_checkScheduled = true;
    QPointer<InfoViewFeaturesTab> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_checkScheduled = false;
        self->updateVisibleItems();
    });
}

// Gives the band in the coordinates of the list body: scrolled to 120 with a viewport 300 high, it
// is 120 to 420. The result is false when the area has no height yet, and the caller then fetches
// nothing.
bool InfoViewFeaturesTab::visibleBand(int &top, int &bottom) const {
    if (m_scroll->isVisible()) {
        top = m_scroll->verticalScrollBar()->value();
        bottom = top + m_scroll->viewport()->height();
    } else {
        // Hidden behind another tab: the rows that fit in the tab's area, from the top.
        top = 0;
        bottom = height();
    }
    return bottom > top;
}

void InfoViewFeaturesTab::updateVisibleItems() {
    if (m_rows.isEmpty() || m_state != State::list)
        return;
    int top = 0;
    int bottom = 0;
    if (!visibleBand(top, bottom))
        return;
    const bool shown = m_scroll->isVisible();
    const int width = shown ? m_scroll->viewport()->width() : qMax(1, this->width());
    int y = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const UpcomingFeature &row = m_rows.at(i);
        UpcomingFeatureTile *tile = m_tiles.value(row.id);
        if (!tile)
            continue;
        int tileTop = 0;
        int tileHeight = 0;
        if (shown) {
            tileTop = tile->y();
            tileHeight = tile->height();
        } else {
            // Not laid out while hidden: the same layout worked out from the rows' heights.
            tileTop = y + (i > 0 ? 1 : 0);
            tileHeight =
                tile->hasHeightForWidth() ? tile->heightForWidth(width) : tile->sizeHint().height();
            y = tileTop + tileHeight;
        }
        if (tileHeight <= 0 || m_requested.contains(row.id) || row.bodyLoaded)
            continue;
        const int tileBottom = tileTop + tileHeight;
        // Touching the edge counts as in view: for a band of 120 to 420, a tile from 60 to 120 is
        // fetched and one starting at 421 is not.
        if (tileBottom >= top && tileTop <= bottom)
            loadTopicBody(row.id, m_generation);
    }
}

QCoro::Task<void> InfoViewFeaturesTab::loadTopicBody(qint64 id, int generation) {
    if (m_requested.contains(id))
        co_return;
    // The id is recorded before the wait, so checks that run meanwhile don't start a second fetch.
    // It stays recorded after a failure, so the topic is not asked for again until the next load.
    m_requested.insert(id);
    QPointer<InfoViewFeaturesTab> self(this);
    const ForumData forum = m_forum;
    auto fetch = forum.fetchTopicBody(id);
    const ForumBodyResult result = co_await std::move(fetch);
    if (!self || generation != m_generation)
        co_return;
    // The row is looked up again by id after the wait, as a reference or index taken before it
    // might no longer fit the list.
    const auto found = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                    [id](const UpcomingFeature &row) { return row.id == id; });
    if (found == m_rows.cend())
        co_return;
    // A body that arrives empty leaves the row as it is; the excerpt is used only when the fetch
    // failed.
    if (result.kind == ForumBodyResult::Kind::body && !result.text.isEmpty()) {
        replaceRow(found->copyWith(result.text));
    } else if (result.kind == ForumBodyResult::Kind::failed) {
        const QString excerpt = m_excerpts.value(id);
        if (!excerpt.isEmpty())
            replaceRow(found->copyWith(excerpt));
    }
}

void InfoViewFeaturesTab::openFeatureUrl(const QString &url) {
    const QUrl address(url);
    // The address is launched only after the forum check accepts it. A refused address and a
    // failed launch both end in the same message.
    if (m_forum.isOpenableTopicUrl(address) && launchUrl(address))
        return;
    Toast::show(this, QStringLiteral("Could not open the feature details."), kTransientMessageMs);
}

void InfoViewFeaturesTab::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width can change the tiles' heights and a new height the band, so other rows may now
    // be in view.
    scheduleVisibleCheck();
}
