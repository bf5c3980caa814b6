/*
 * Shows where an explorer view stands and lets the user type or pick another folder. Typing
 * restarts a short timer; when it runs out, the parent of the typed path is listed and the
 * matching sub-folders appear in a popup. Return, or a choice in the popup, goes through
 * handlePathChange, which looks the path up on the remote and either moves the bar and tells the
 * view, or puts the old path back. Both lookups are coroutines, so the bar may be gone or the
 * popup closed by the time they resume; a guarded pointer and a generation counter cover this.
 */
#include "gui/explorer/path_bar.h"

#include "core/files/folder_listing.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/explorer/create_alias_dialog.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/path_bar_popup.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Takes off a single slash: "/docs" becomes "docs", while "//docs" keeps one.
QString withoutOneLeadingSlash(const QString &text) {
    return text.startsWith(QLatin1Char('/')) ? text.mid(1) : text;
}

} // namespace

PathBar::PathBar(QList<RemoteItem> rootItems, int panelIndex, QWidget *parent)
    : QWidget(parent)
    , m_rootItems(std::move(rootItems))
    , m_panelIndex(panelIndex)
    , m_remoteLabel(new QLabel(this))
    , m_chevron(new QLabel(this))
    , m_field(new QLineEdit(this))
    , m_debounce(new QTimer(this))
    , m_focusTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("pathBar"));
    setFixedHeight(kHeight);
    m_field->setObjectName(QStringLiteral("pathField"));
    m_field->setFrame(false);
    // The bar paints the box; the field inside it stays flat.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    m_field->installEventFilter(this);
    m_remoteLabel->setObjectName(QStringLiteral("pathBarRemote"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);
    auto *box = new QHBoxLayout;
    box->setContentsMargins(10, 0, 6, 0);
    box->setSpacing(4);
    box->addWidget(m_remoteLabel);
    box->addWidget(m_chevron);
    box->addWidget(m_field, 1);
    row->addLayout(box, 1);

    const ExplorerServices &services = explorerServices();
    m_aliasButton = new CustomIconButton(
        false,
        [this] {
            // The button can be pressed before a folder is set, and an alias needs a remote to
            // point to.
            if (!m_folder || !m_folder->Remote)
                return;
            UsageDataCollector::instance()->logEvent(QStringLiteral("click_show_create_alias"));
            CreateAliasDialog::open(this, proposedAliasName(*m_folder, isLocalTab()), m_folder,
                                    m_panelIndex);
        },
        ExplorerIcons::icon(isAliasTab() ? QStringLiteral("star_filled")
                                         : QStringLiteral("star_outline")),
        {}, this);
    m_aliasButton->setObjectName(QStringLiteral("aliasButton"));
    // On an alias's own tab the star only shows what the tab is: switched off, so it looks
    // faded and takes no pointer.
    m_aliasButton->setEnabled(!isAliasTab());
    box->addWidget(m_aliasButton);
    row->addSpacing(4);
    // Without a mount offer m_mountButton stays null, as m_editButton does below, so later code
    // must test both before using them.
    if (tabOffersMount(m_rootItems)) {
        m_mountButton = new CustomIconButton(
            false,
            [this] {
                UsageDataCollector::instance()->logEvent(QStringLiteral("click_mount"));
                explorerServices().showMountDialog(this, m_panelIndex);
            },
            ExplorerIcons::icon(QStringLiteral("mount")), {}, this);
        m_mountButton->setObjectName(QStringLiteral("mountButton"));
        row->addWidget(m_mountButton);
    }
    if (!isLocalTab() && services.showRemoteEditor) {
        m_editButton = new CustomIconButton(
            false,
            [this] {
                if (!m_folder || !m_folder->Remote)
                    return;
                UsageDataCollector::instance()->logEvent(QStringLiteral("click_edit_remote"));
                // A saved remote may list differently now (another root, other options).
                QPointer<PathBar> self(this);
                // The editor may report back after this bar has been destroyed, so the callback
                // goes through the guarded pointer and not through a captured this.
                explorerServices().showRemoteEditor(this, *m_folder->Remote, [self] {
                    if (self && self->m_onReload)
                        self->m_onReload();
                });
            },
            ExplorerIcons::icon(QStringLiteral("edit")), {}, this);
        m_editButton->setObjectName(QStringLiteral("editRemoteButton"));
        row->addWidget(m_editButton);
    }
    m_reloadButton = new CustomIconButton(
        false,
        [this] {
            // Closing first also cancels a pending popup, which would otherwise open over the
            // reloaded view.
            removeOverlay();
            UsageDataCollector::instance()->logEvent(QStringLiteral("click_reload"));
            if (m_onReload)
                m_onReload();
        },
        ExplorerIcons::icon(QStringLiteral("refresh")), {}, this);
    m_reloadButton->setObjectName(QStringLiteral("reloadButton"));
    row->addWidget(m_reloadButton);

    // Being single-shot and restarted by each accepted edit, the timer fires once, 200 ms after
    // the last one, so fast typing does not cause a listing per key.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &PathBar::onDebounce);
    m_focusTimer->setSingleShot(true);
    m_focusTimer->setInterval(kDebounceMs);
    connect(m_focusTimer, &QTimer::timeout, this, &PathBar::onFocusSettled);
    connect(m_field, &QLineEdit::textChanged, this, &PathBar::onTextChanged);
    // The returned task is dropped here: the coroutine goes on by itself and reports through the
    // callback or the folderNotFound signal.
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { handlePathChange(m_field->text()); });
    connect(Theme::instance(), &Theme::changed, this, &PathBar::applyTheme);
    // Both run once by hand, since the signal and the language event come only on later changes.
    applyTheme();
    retranslate();
}

PathBar::~PathBar() {
    // The popup is a child of the window, not of the bar, so Qt would not delete it along with the
    // bar, and its callback holds this. If the window destroyed it first, the QPointer is null and
    // the delete does nothing.
    delete m_popup.data();
}

bool PathBar::isAliasTab() const {
    // The first root item decides for the whole tab; with no root items the tab counts as neither
    // alias nor local.
    return !m_rootItems.isEmpty() && m_rootItems.first().remoteType == QLatin1String("alias");
}

bool PathBar::isLocalTab() const {
    return !m_rootItems.isEmpty() && m_rootItems.first().isLocal;
}

void PathBar::applyTheme() {
    const ColorScheme &c = Theme::instance()->colors();
    QFont bold = font();
    bold.setPixelSize(13);
    bold.setBold(true);
    m_remoteLabel->setFont(bold);
    QPalette labels = m_remoteLabel->palette();
    labels.setColor(QPalette::WindowText, c.onSurface);
    m_remoteLabel->setPalette(labels);
    // The colour is baked into the pixmap, so it has to be made again for each theme.
    m_chevron->setPixmap(ExplorerIcons::tinted(QStringLiteral("chevron"),
                                               ColorScheme::withAlpha(c.onSurface, 150), 16,
                                               devicePixelRatioF()));
    QFont fieldFont = font();
    fieldFont.setPixelSize(13);
    m_field->setFont(fieldFont);
    QPalette field = m_field->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, c.onSurface);
    m_field->setPalette(field);
    update();
}

void PathBar::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void PathBar::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    if (m_aliasButton)
        m_aliasButton->setToolTip(isAliasTab() ? texts.aliasTabShowsAlias()
                                               : texts.createAsAlias());
    if (m_mountButton)
        m_mountButton->setToolTip(texts.mount());
    if (m_editButton)
        m_editButton->setToolTip(texts.editRemote());
    m_reloadButton->setToolTip(texts.reload());
}

void PathBar::paintEvent(QPaintEvent *) {
    // The path box: a soft rounded field behind the label, chevron, path and alias star.
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box ends 8 pixels before the leftmost visible button outside it. At a width of 400 with
    // the nearest button at x = 360, right drops from 392 to 352 and the box spans 8.5 to 352.5.
    // The half pixels put the one-pixel outline on whole pixels.
    int right = width() - 8;
    for (QWidget *button :
         {static_cast<QWidget *>(m_mountButton), static_cast<QWidget *>(m_editButton),
          static_cast<QWidget *>(m_reloadButton)})
        if (button && button->isVisible())
            right = qMin(right, button->geometry().left() - 8);
    const QRectF box(8.5, 5.5, right - 8, height() - 11);
    painter.setPen(QPen(m_field->hasFocus() ? Theme::instance()->data().inputFocusColor
                                            : ColorScheme::withAlpha(c.onSurface, 45),
                        1));
    painter.setBrush(c.isDark() ? QColor(0x303030) : QColor(0xFFFFFF));
    painter.drawRoundedRect(box, 8, 8);
}

void PathBar::setCurrentFolder(const FileItemPtr &folder) {
    // A null folder is allowed and clears both label and field. The label falls back to the
    // folder's Name when it has no remote.
    m_folder = folder;
    m_remoteLabel->setText(folder ? folder->Remote.value_or(folder->Name) : QString());
    // setText emits textChanged at once; the flag makes onTextChanged ignore it, so moving to a
    // folder does not open the popup as typing would.
    m_programmatic = true;
    m_field->setText(folder ? folder->Path : QString());
    m_field->setCursorPosition(m_field->text().size());
    m_programmatic = false;
}

bool PathBar::isPopupShown() const {
    return m_popup && m_popup->isVisible();
}

void PathBar::removeOverlay() {
    // Closed also for what is on its way: a typing pause still counting, or a listing that
    // would open the popup when it answers, after the path was already submitted.
    m_debounce->stop();
    // showFolderPopup compares this number before and after its listing, so raising it invalidates
    // a request that cannot be stopped.
    ++m_popupGeneration;
    if (m_popup)
        m_popup->hide();
}

bool PathBar::isPopupPending() const {
    return m_debounce->isActive() || m_popupLoading;
}

void PathBar::restoreText() {
    // Runs on the next turn of the event loop, after the key or click in progress has been
    // handled, and shows whatever folder is current by then. The typed text is lost.
    QPointer<PathBar> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->setCurrentFolder(self->m_folder);
    });
}

// The text is taken by value because the coroutine may suspend after the caller's string is gone.
// An empty text or the unchanged path ends early with false and leaves the field alone.
QCoro::Task<bool> PathBar::handlePathChange(QString text) {
    removeOverlay();
    if (!m_folder || text.isEmpty() || text == m_folder->Path)
        co_return false;
    const bool toTop = text == QLatin1String("/");
    QString path = text;
    // Paths are looked up without outer slashes: "/docs/work/" becomes "docs/work", and "/"
    // becomes the empty path of the top folder. One slash is removed at each end.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!m_folder->Remote) {
        restoreText();
        co_return false;
    }
    QPointer<PathBar> self(this);
    // m_folder can change while the lookup is running, so the folder the user started from is kept
    // for its remote.
    const FileItemPtr from = m_folder;
    auto check = checkFolderExists(*from->Remote, path);
    const FileItemPtr found = co_await std::move(check);
    // Members may be touched again only after this test, as the bar can be closed during the wait.
    if (!self)
        co_return false;
    if (!found) {
        restoreText();
        if (Toast *toast = Toast::show(this, AppLocalizations::of().folderNotFound(), 2000)) {
            const ColorScheme &colors = Theme::instance()->colors();
            toast->setColors(colors.error, colors.onPrimary);
        }
        Q_EMIT folderNotFound();
        co_return false;
    }
    // The result is completed from the starting folder, so that later listings from it address the
    // same remote. A missing name comes from the last path segment: "docs/work" gives "work", and
    // the top folder stays unnamed.
    found->Remote = from->Remote;
    found->remoteItem = from->remoteItem;
    found->IsDir = true;
    if (found->Name.isEmpty())
        found->Name = path.section(QLatin1Char('/'), -1);
    Q_UNUSED(toTop);
    // The bar moves before the callback runs, so a view that asks for currentFolder there already
    // gets the new one.
    setCurrentFolder(found);
    if (m_onFolderChosen)
        m_onFolderChosen(found);
    co_return true;
}

void PathBar::onTextChanged(const QString &text) {
    // Reacts to the user's typing alone; text set by code or while the focus is elsewhere opens
    // nothing.
    if (m_programmatic || !m_field->hasFocus())
        return;
    // Text without a slash, or equal to the current path, asks for no suggestions and closes the
    // popup. Empty text passes on to the timer, which turns it into "/".
    if (!text.isEmpty() &&
        (!text.contains(QLatin1Char('/')) || (m_folder && text == m_folder->Path))) {
        removeOverlay();
        return;
    }
    m_pendingText = text;
    m_debounce->start();
}

void PathBar::onDebounce() {
    const QString text = m_pendingText;
    if (!text.isEmpty()) {
        // Checked again because the focus may have left during the pause.
        if (!text.contains(QLatin1Char('/')) || !m_field->hasFocus())
            return;
    } else {
        m_field->setText(QStringLiteral("/")); // a change of its own, with its own timer
        return;
    }
    showFolderPopup();
}

void PathBar::onFocusSettled() {
    // Judged after the 200 ms pause, so a focus that leaves and comes straight back does not close
    // the popup.
    if (!m_field->hasFocus()) {
        removeOverlay();
    } else if (!isPopupShown() && m_field->text().isEmpty()) {
        // Older typed text may still be stored; cleared, it makes onDebounce take the branch that
        // fills in "/" and so leads to the list of top folders.
        m_pendingText.clear();
        m_debounce->start();
    }
}

QCoro::Task<> PathBar::showFolderPopup() {
    // One listing at a time: a call made while another is waiting returns without queueing.
    if (m_popupLoading || !m_folder)
        co_return;
    removeOverlay();
    // The text is cut at its last slash into a parent to list and a part to match. "/docs/wo"
    // gives parent "docs" and part "wo"; "docs/" gives "docs" and an empty part; "/" gives two
    // empty strings, which means all top folders.
    const QString text = withoutOneLeadingSlash(m_field->text());
    const int cut = text.lastIndexOf(QLatin1Char('/'));
    const QString partial = cut < 0 ? text : text.mid(cut + 1);
    QString parentPath = text.left(text.size() - partial.size());
    if (parentPath.endsWith(QLatin1Char('/')))
        parentPath.chop(1);
    // This item is built from the typed path without checking that the folder exists; the listing
    // finds that out.
    FileItemPtr parent = FileItem::make(true, QString(), QString(),
                                        parentPath.section(QLatin1Char('/'), -1), parentPath, -1);
    parent->ID = QString();
    parent->Remote = m_folder->Remote;
    parent->remoteItem = m_folder->remoteItem;

    m_popupLoading = true;
    // Read after removeOverlay above, which raises the counter itself; a value taken earlier would
    // never match and the popup would never open.
    const quint64 generation = m_popupGeneration;
    QPointer<PathBar> self(this);
    FetchChildOptions options;
    options.maxRetries = 1;
    options.useCache = true;
    options.context = AppContext::instance();
    auto fetch = fetchChildFileItems(parent, true, options);
    const QList<FileItemPtr> folders = co_await std::move(fetch);
    if (!self)
        co_return;
    // Cleared before the generation test, so that a dropped result does not block the next
    // opening.
    m_popupLoading = false;
    if (generation != m_popupGeneration)
        co_return;
    if (folders.isEmpty()) {
        Q_EMIT popupUpdated();
        co_return;
    }
    QList<FileItemPtr> matching;
    // Matches anywhere in the name and ignores case: "wo" finds both "Work" and "Artwork". An
    // empty part matches all folders.
    for (const FileItemPtr &folder : folders)
        if (folder->Name.toLower().contains(partial.toLower()))
            matching.append(folder);
    // Made on first need and reused. The window is its parent so that it can reach below the bar,
    // whose own edges would clip it.
    if (!m_popup) {
        m_popup =
            new PathBarPopup([this](FileItemPtr folder) { selectFromPopup(folder); }, window());
    }
    m_popup->setFolders(matching);
    // The field's position is converted to window coordinates, the popup's own system; its top
    // lies 34 pixels below the top of the field.
    m_popup->move(m_field->mapTo(window(), QPoint(0, kHeight - 6)));
    m_popup->show();
    m_popup->raise();
    Q_EMIT popupUpdated();
}

void PathBar::selectFromPopup(const FileItemPtr &folder) {
    // The choice replaces the unfinished last segment: "docs/wo" with Work chosen becomes
    // "docs/Work/", "docs/" becomes the same, and a bare "wo" becomes "Work/".
    const QString text = m_field->text();
    QString next;
    if (text.endsWith(QLatin1Char('/'))) {
        next = text + folder->Name + QLatin1Char('/');
    } else {
        const int cut = text.lastIndexOf(QLatin1Char('/'));
        QString parent = cut < 0 ? QString() : text.left(cut);
        if (parent == QLatin1String(".") || parent == QLatin1String("/"))
            parent.clear();
        next = parent.isEmpty() ? folder->Name + QLatin1Char('/')
                                : parent + QLatin1Char('/') + folder->Name + QLatin1Char('/');
    }
    handlePathChange(next);
    removeOverlay();
}

bool PathBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Both directions start the same timer; onFocusSettled then looks at where the focus ended
        // up. The repaint switches the colour of the outline.
        m_focusTimer->start();
        update();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Returning true keeps a key from the field. With the popup open, Up, Down and Escape belong
    // to it, while other keys go on to edit the text.
    if (isPopupShown()) {
        switch (key->key()) {
        case Qt::Key_Down:
            m_popup->moveDown();
            return true;
        case Qt::Key_Up:
            m_popup->moveUp();
            return true;
        case Qt::Key_Escape:
            removeOverlay();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A highlighted row wins over the typed text, and consuming the key stops
            // returnPressed from submitting that text as well. Without a highlight the key passes
            // through and the text is submitted as it stands.
            const int selected = m_popup->selectedIndex();
            if (!m_popup->folders().isEmpty() && selected >= 0) {
                selectFromPopup(m_popup->folders().at(selected));
                return true;
            }
            // handlePathChange ignores empty text, so an empty field is submitted as "/" here; the
            // returnPressed that follows then has no further effect on the path.
            if (m_field->text().isEmpty()) {
                m_field->clearFocus();
                handlePathChange(QStringLiteral("/"));
            }
            return false;
        }
        default:
            return false;
        }
    }
    // Reached with the popup closed: a first Escape closes the popup, the next one gives up the
    // edit and restores the current path.
    if (key->key() == Qt::Key_Escape) {
        m_field->clearFocus();
        setCurrentFolder(m_folder);
        return true;
    }
    return false;
}

QString PathBar::proposedAliasName(const FileItem &folder, bool localTab) {
    // Disallowed characters are dropped, not replaced: remote "cloud" and folder "My Docs (2)"
    // give "cloud_MyDocs2". Letters outside ASCII go too, so a local name made of nothing else
    // comes out empty.
    const QString raw =
        localTab ? folder.Name : folder.Remote.value_or(QString()) + QLatin1Char('_') + folder.Name;
    static const QRegularExpression disallowed(QStringLiteral("[^a-zA-Z0-9_.\\-]"));
    return QString(raw).remove(disallowed);
}
