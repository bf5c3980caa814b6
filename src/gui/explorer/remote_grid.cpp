/*
 * Fills an explorer panel with one card per configured remote, or with a spinner, an error text or
 * an invitation to add storage, depending on the state of the shared remote list. Whatever
 * changes, be it the list, the language or the number of columns, leads to rebuild, which throws
 * the whole content away and makes it anew. The grid keeps no copy of the remotes; the first one
 * to find the list untouched starts the loading, and the list's changed signal brings the result.
 */
#include "gui/explorer/remote_grid.h"

#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/remote_panel.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The tile shown when no remote exists; a click anywhere opens the new-remote dialog.
class AddYourStorageTile : public QWidget {
public:
    explicit AddYourStorageTile(QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("addYourStorage"));
        // Makes Qt repaint the tile when the pointer enters or leaves; the underMouse test in
        // paintEvent would otherwise show an outdated state.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &c = Theme::instance()->colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 40), 1));
        painter.setBrush(underMouse() ? ColorScheme::withAlpha(c.onSurface, 12) : Qt::transparent);
        painter.drawRoundedRect(QRectF(rect()).adjusted(8.5, 8.5, -8.5, -8.5), 10, 10);
        const QColor grey = ColorScheme::withAlpha(QColor(Qt::gray), 77);
        const QPixmap cloud =
            ExplorerIcons::tinted(QStringLiteral("cloud"), grey, 160, devicePixelRatioF());
        // Icon and caption are placed as one block around the middle: the icon starts 100 pixels
        // above it, and the caption follows 20 pixels below the 160-pixel icon.
        const int top = height() / 2 - 100;
        painter.drawPixmap((width() - 160) / 2, top, cloud);
        QFont font = this->font();
        font.setPixelSize(20);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(grey);
        painter.drawText(QRect(0, top + 180, width(), 30), Qt::AlignCenter,
                         QStringLiteral("Add Your Storage"));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The dialog is an optional service; where none is installed, a click does nothing.
        if (event->button() == Qt::LeftButton && explorerServices().showNewRemoteDialog)
            explorerServices().showNewRemoteDialog(this);
    }
};

} // namespace

RemoteGrid::RemoteGrid(int panelIndex, QWidget *parent)
    : QWidget(parent)
    , m_panelIndex(panelIndex) {
    setObjectName(QStringLiteral("remoteGrid"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    FetchRemoteList *list = FetchRemoteList::instance();
    connect(list, &FetchRemoteList::changed, this, &RemoteGrid::rebuild);
    // The fetch waits for the next turn of the event loop, so its signals do not arrive during
    // construction. The state is tested again then, because another grid may have started the
    // fetch meanwhile. The list is the timer's context, so the fetch happens even if this grid is
    // gone.
    if (list->state() == RemoteListState::initial)
        QTimer::singleShot(0, list, [list] {
            if (list->state() == RemoteListState::initial)
                list->fetchAllRemoteDetails();
        });
    rebuild();
}

int RemoteGrid::columnCountFor(int width) {
    // The limits belong to the wider layout: 499 gives 2 columns, 500 gives 3 and 700 gives 4. The
    // result is never zero, which the division in rebuild relies on.
    return width < 500 ? 2 : width < 700 ? 3 : 4;
}

void RemoteGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Cards stretch with the layout by themselves, so a rebuild is needed only when a limit is
    // crossed, not for each pixel of a drag.
    if (columnCountFor(event->size().width()) != m_columns)
        rebuild();
}

void RemoteGrid::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Texts are set while the content is built, so a new language needs new content.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void RemoteGrid::rebuild() {
    // The old content may be handling an event right now (the pointer left the tile for the tab
    // bar's "+", which reloads the list): it goes once that event is over.
    if (m_content) {
        // Deletion comes later, so the old content must leave the layout and the screen now, or it
        // would share the space with its successor for a moment.
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    // Taken from the grid's own width, the same measure resizeEvent compares with, and not from
    // the narrower area inside the margins.
    m_columns = columnCountFor(width());

    // Remotes added to the configuration elsewhere (rclone config, another program) show after
    // a reload of the list.
    FetchRemoteList *remoteList = FetchRemoteList::instance();
    // The button is made before the state is looked at, so it is there while loading and after an
    // error too. Its action captures the list and not the grid, and a rebuild it sets off may
    // replace the content that holds the button.
    auto *reload = new CustomIconButton(
        false,
        [remoteList] {
            RemotePanel::forgetUsage();
            // A new request, also while one is still unanswered.
            remoteList->reload();
        },
        ExplorerIcons::icon(QStringLiteral("refresh")), {}, m_content);
    reload->setObjectName(QStringLiteral("reloadRemotesButton"));
    reload->setToolTip(AppLocalizations::of().reload());
    outer->addWidget(reload, 0, Qt::AlignRight);
    m_content->show();

    FetchRemoteList *list = FetchRemoteList::instance();
    switch (list->state()) {
    case RemoteListState::initial:
    case RemoteListState::loading:
        outer->addWidget(new CircularProgressIndicator(36, m_content), 0, Qt::AlignCenter);
        return;
    case RemoteListState::error: {
        QString text = AppLocalizations::of().failedToLoadRemoteList();
        // The details go on a line of their own below the translated message, and are left out
        // when there are none.
        if (!list->errorText().isEmpty())
            text += QLatin1Char('\n') + list->errorText();
        auto *label = new QLabel(text, m_content);
        label->setObjectName(QStringLiteral("remoteListError"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: #E53935;"));
        outer->addWidget(label, 0, Qt::AlignCenter);
        return;
    }
    case RemoteListState::success:
        break;
    }
    const QList<RemoteItem> remotes = list->remoteItemList();
    if (remotes.isEmpty()) {
        outer->addWidget(new AddYourStorageTile(m_content), 1);
        return;
    }
    // Cards keep their height; a short panel (a small window, a tall information panel)
    // scrolls through them instead of drawing them over one another.
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("remoteGridScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the cards take the width of the viewport, which is why no horizontal scroll bar is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto *cards = new QWidget;
    cards->setObjectName(QStringLiteral("remoteCards"));
    cards->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout;
    grid->setSpacing(14);
    for (int i = 0; i < remotes.size(); ++i) {
        auto *card = new RemotePanel(remotes.at(i), true, m_panelIndex, {}, cards);
        card->setFixedHeight(170);
        // Fills row by row: with 3 columns the fifth remote, i = 4, lands in row 1, column 1.
        grid->addWidget(card, i / m_columns, i % m_columns);
    }
    // Columns without a card get the same share, so a single remote in a 3-column grid stays about
    // a third wide and does not fill the row.
    for (int c = 0; c < m_columns; ++c)
        grid->setColumnStretch(c, 1);
    // Equal stretches above and below centre the cards when the panel is taller than they are;
    // when it is shorter, both shrink to nothing and scrolling begins.
    column->addStretch(1);
    column->addLayout(grid);
    column->addStretch(1);
    scroll->setWidget(cards);
    outer->addWidget(scroll, 1);
}
