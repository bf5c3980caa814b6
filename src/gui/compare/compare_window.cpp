/*
 * Shows the comparison of two folders and lets the user filter, navigate, copy, delete and reload.
 * The constructor builds the widgets first and connects signals after; from then on the session
 * and the shared copy and delete notifiers report changes, and the update methods redraw labels
 * and buttons from the state as it stands. m_transferState steers much of it: copies go from none
 * to start, transferring and finish, and while copiesRunning() holds, commands such as copy,
 * delete, reload and navigate return early. Long jobs are coroutines that test a QPointer before
 * they touch the window again after a wait.
 */
#include "gui/compare/compare_window.h"

#include "core/base/file_size_formatter.h"
#include "core/base/path_helpers.h"
#include "core/compare/compare_actions.h"
#include "core/compare/compare_delete_item_notifier.h"
#include "core/compare/compare_retrieving_notifier.h"
#include "core/compare/compare_texts.h"
#include "core/compare/folder_navigation.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/compare/compare_dialogs.h"
#include "gui/compare/compare_icons.h"
#include "gui/compare/compare_list_model.h"
#include "gui/compare/compare_list_view.h"
#include "gui/compare/compare_row_delegate.h"
#include "gui/compare/filter_settings_dialog.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/picker/browse_remote_folder_dialog.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_container_icon_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The slider works in whole steps, so a fraction from 0 to 1 is multiplied by this to set it and
// divided by it to read it; 0.25 is step 250.
constexpr int kSliderSteps = 1000;
// The status line's height when it holds one line.
constexpr int kStatusLineHeight = 32;

void paintDivider(QFrame *line) {
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::instance()->data().dividerColor);
    line->setPalette(palette);
}

QFrame *compareDivider() {
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    paintDivider(line);
    return line;
}

// The dynamic property that remembers which picture a button has. The theme handler in the
// constructor finds the buttons to redraw by it, so a button without it is passed over there.
constexpr const char *kCompareIconKind = "compareIconKind";

QToolButton *compareImageButton(CompareIcons::Kind kind, const QString &tooltip, int size = 30) {
    auto *button = new QToolButton;
    button->setIcon(QIcon(CompareIcons::pixmap(kind, 22)));
    // Its icon is drawn for the theme's faces: drawn again when the theme changes.
    button->setProperty(kCompareIconKind, int(kind));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(size, size);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    return button;
}

QLabel *boldCompareLabel(const QString &text = QString()) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

struct ToggleSpec {
    CompareIcons::Kind kind;
    const char *event;
};

// The position in this table is the switch's number: toggleToolTip(), toggleFlag() and
// toggleDisplay() take the same 0 to 4, so an entry moved here must be moved there too.
const ToggleSpec kToggleSpecs[] = {
    {CompareIcons::Kind::copyToRight, "click_toggle_copy_to_right"},
    {CompareIcons::Kind::copyToLeft, "click_toggle_copy_to_left"},
    {CompareIcons::Kind::equal, "click_toggle_equal"},
    {CompareIcons::Kind::notEqual, "click_toggle_not_equal"},
    {CompareIcons::Kind::error, "click_toggle_show_error"},
};

// The display switches show only a picture: the tooltip names the rows each one shows.
QString toggleToolTip(int which) {
    const AppLocalizations texts = AppLocalizations::of();
    switch (which) {
    case 0:
        return texts.compareShowCopyToRightToolTip();
    case 1:
        return texts.compareShowCopyToLeftToolTip();
    case 2:
        return texts.compareShowEqualToolTip();
    case 3:
        return texts.compareShowNotEqualToolTip();
    default:
        return texts.compareShowErrorToolTip();
    }
}

// Gives a reference, so the same lookup serves updateToolbar(), which reads the flag, and
// toggleDisplay(), which flips it in place. Number 4 has no case of its own and falls to the
// default.
bool &toggleFlag(CompareDisplayToggles &toggles, int which) {
    switch (which) {
    case 0:
        return toggles.isShowCopyToRight;
    case 1:
        return toggles.isShowCopyToLeft;
    case 2:
        return toggles.isShowEqual;
    case 3:
        return toggles.isShowNotEqual;
    default:
        return toggles.isShowError;
    }
}

} // namespace

// m_selection keeps a reference to the session, so the session has to be made before it.
CompareWindow::CompareWindow(const Sides &sides, QWidget *parent)
    : QWidget(parent)
    , m_sides(sides)
    , m_session(new CompareSession(this))
    , m_selection(*m_session) {
    setObjectName(QStringLiteral("compareWindow"));
    // A side the user has not opened stays empty: nothing is compared against it until a folder
    // is chosen for it (never the whole local disk).
    m_session->setLeft(sides.leftRemoteName, sides.leftPath);
    m_session->setRight(sides.rightRemoteName, sides.rightPath);
    m_session->setInitialToggles(CompareDisplayToggles::load());
    // Ticks for the whole life of the window but acts only while copies are being prepared. The
    // dots run 0, 1, 2, 3 and back to 0.
    m_preparingTimer = new QTimer(this);
    m_preparingTimer->setInterval(1000);
    connect(m_preparingTimer, &QTimer::timeout, this, [this] {
        if (m_transferState != TransferState::start)
            return;
        m_preparingDots = (m_preparingDots + 1) % 4;
        updateStatusLine();
    });
    m_preparingTimer->start();
    // Comes before the connections below, since their handlers write to labels, buttons and the
    // list that are made here.
    build();

    // The handler names m_countersTimer, which is made just below; it is read when the signal
    // comes, and nothing in between starts a run.
    connect(m_session, &CompareSession::comparingChanged, this, [this] {
        m_countersTimer->stop();
        updateTopBar();
        updateToolbar();
        updateStatusLine();
    });
    // Counters change with every folder of a run: the labels follow at a bounded rate.
    m_countersTimer = new QTimer(this);
    m_countersTimer->setSingleShot(true);
    m_countersTimer->setInterval(CompareListModel::kHandOverMs);
    connect(m_countersTimer, &QTimer::timeout, this, [this] {
        updateTopBar();
        updateStatusLine();
    });
    // During a run the timer is started only when idle, not restarted: a stream of changes then
    // gives one refresh about every 100 ms, where restarting would put it off until the stream
    // paused. Outside a run the labels follow at once.
    connect(m_session, &CompareSession::countersChanged, this, [this] {
        if (!m_session->isComparing()) {
            m_countersTimer->stop();
            updateTopBar();
            updateStatusLine();
        } else if (!m_countersTimer->isActive()) {
            m_countersTimer->start();
        }
    });
    connect(m_session, &CompareSession::rowsReset, this, [this] { updateStatusLine(); });
    connect(m_session, &CompareSession::rowRemoved, this, [this] { updateStatusLine(); });
    connect(CompareRetrievingNotifier::instance(), &CompareRetrievingNotifier::changed, this,
            [this] { updateTopBar(); });
    connect(m_session, &CompareSession::inputRequired, this, [] {
        const AppLocalizations &l10n = AppLocalizations::of();
        showMessageDialog(l10n.compareSelectRemote(), l10n.compareSelectRemoteAndPath());
    });
    connect(m_session, &CompareSession::ruleRejected, this, [](const QString &message) {
        showMessageDialog(AppLocalizations::of().filter(), message);
    });
    connect(m_session, &CompareSession::remoteNotFound, this, [](const QString &remote) {
        const AppLocalizations &l10n = AppLocalizations::of();
        showMessageDialog(l10n.compareSelectRemote(), l10n.compareRemoteNotFound(remote));
    });
    connect(m_session, &CompareSession::comparisonCompleted, this,
            [this](const CompareSummary &summary) {
                updateToolbar();
                CompareDialogs::showComparisonCompleted(this, summary);
            });
    // The notifier is a shared instance, so its changes need not concern this window;
    // checkTransfer() lets them pass unless this window's own state says that copies are running.
    connect(TransferItemsNotifier::instance(), &TransferItemsNotifier::changed, this,
            [this] { checkTransfer(); });
    connect(CompareDeleteItemNotifier::instance(), &CompareDeleteItemNotifier::changed, this,
            [this] { applyFinishedDeletes(); });
    // The top bar's colours and icons are picked from the theme when set: set again.
    connect(Theme::instance(), &Theme::changed, this, [this] {
        for (const auto &retheme : m_rethemes)
            retheme();
        // This loop draws each picture in its plain form, so it has to run before updateToolbar(),
        // which puts back the greyed look of switches that are off.
        for (QToolButton *button : findChildren<QToolButton *>()) {
            const QVariant kind = button->property(kCompareIconKind);
            if (kind.isValid())
                button->setIcon(QIcon(CompareIcons::pixmap(CompareIcons::Kind(kind.toInt()), 22,
                                                           false, devicePixelRatioF())));
        }
        updateTopBar();
        // Draws the toggles and the filter again as they stand (on or off, greyed while busy).
        updateToolbar();
        updateStatusLine();
        update();
    });
    updateTopBar();
    updatePathBar();
    updateToolbar();
    updateStatusLine();
}

// The session is still alive here, as Qt deletes child objects after this body. The run is stopped
// so that it does not go on for a window that is gone.
CompareWindow::~CompareWindow() {
    m_session->toggles().save();
    if (m_session->isComparing())
        m_session->stopComparison();
}

// The window is made without a parent and handed to an overlay. requestClose() later looks for
// that overlay as the parent and closes it instead of the window alone.
CompareWindow *CompareWindow::open(QWidget *host, const Sides &sides) {
    auto *window = new CompareWindow(sides);
    auto *overlay = new DialogOverlay(window, false);
    overlay->open(host);
    return window;
}

// The size is 1280 by 720, or less where the top window is small: it stays 24 pixels under that
// window in each direction, so a top window of 1000 by 900 gives 976 by 720. When this widget is
// itself the top window there is nothing to fit into.
QSize CompareWindow::sizeHint() const {
    QSize size(1280, 720);
    if (const QWidget *top = window(); top && top != this)
        size = size.boundedTo(top->size() - QSize(24, 24));
    return size;
}

void CompareWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // The first comparison starts after the first frame, so the window appears at once. A side
    // the user has not opened yet waits for its folder button and Reload, without a notice the
    // user did nothing to earn.
    QTimer::singleShot(0, this, [this] {
        if (m_session->leftRemoteName().isEmpty() || m_session->rightRemoteName().isEmpty())
            return;
        auto run = m_session->startComparison();
        Q_UNUSED(run);
    });
}

void CompareWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The test of m_title keeps this from running before build() has made the widgets. The
    // registered functions redo the fixed texts, while the update methods redo those made from the
    // current state.
    if (event->type() == QEvent::LanguageChange && m_title) {
        for (const auto &retranslate : m_retranslations)
            retranslate();
        m_title->setText(AppLocalizations::of().compare());
        m_useHashes->setText(AppLocalizations::of().useHashesForComparison());
        updateTopBar();
        updatePathBar();
        updateStatusLine();
    }
}

// Stacks the parts from top to bottom, so the order of the addWidget calls is the order on screen.
// The list is the one part with a stretch, and it takes up the spare height.
void CompareWindow::build() {
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    const auto divider = [this] {
        QFrame *line = compareDivider();
        m_rethemes.push_back([line] { paintDivider(line); });
        return line;
    };
    layout->addWidget(buildTitleRow());
    layout->addWidget(buildTopBar());
    layout->addWidget(buildPathBar());
    layout->addWidget(divider());
    layout->addWidget(buildToolbar());
    layout->addWidget(divider());
    layout->addWidget(buildHeader());
    layout->addWidget(divider());
    // Model, view and delegate share two objects: the model reads the session, the view changes
    // m_selection and the delegate reads that same m_selection when painting. The selection is not
    // copied between them, so a change shows at the next repaint.
    m_model = new CompareListModel(m_session, this);
    m_list = new CompareListView(&m_selection, this);
    m_list->setObjectName(QStringLiteral("compareList"));
    m_list->setItemDelegate(new CompareRowDelegate(&m_selection, m_list));
    m_list->setModel(m_model);
    connect(m_list, &CompareListView::rowTapped, this, [this] { onRowTapped(); });
    connect(m_list, &CompareListView::selectionChanged, this, [this] {
        updateStatusLine();
        updateToolbar();
    });
    layout->addWidget(m_list, 1);
    layout->addSpacing(5);
    layout->addWidget(buildStatusLine());
}

QWidget *CompareWindow::buildTitleRow() {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 4);
    m_title = boldCompareLabel(AppLocalizations::of().compare());
    QFont font = m_title->font();
    font.setPixelSize(20);
    m_title->setFont(font);
    layout->addWidget(m_title);
    layout->addStretch();
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("compareClose"));
    setLocalizedToolTip(close, [] { return AppLocalizations::of().close(); });
    ThemedIcon::follow(close, QStringLiteral("close"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { requestClose(); });
    layout->addWidget(close);
    return row;
}

QWidget *CompareWindow::buildTopBar() {
    auto *bar = new QWidget;
    bar->setFixedHeight(40);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    m_useHashes = new QCheckBox(AppLocalizations::of().useHashesForComparison());
    m_useHashes->setObjectName(QStringLiteral("compareUseHashes"));
    connect(m_useHashes, &QCheckBox::toggled, this,
            [this](bool on) { m_session->setUseHashes(on); });
    layout->addWidget(m_useHashes);
    layout->addStretch();
    m_progressLabel = boldCompareLabel();
    m_progressLabel->setObjectName(QStringLiteral("compareProgress"));
    layout->addWidget(m_progressLabel);
    m_spinner = new CircularProgressIndicator(18);
    layout->addWidget(m_spinner);
    m_stopReload = new QPushButton;
    m_stopReload->setObjectName(QStringLiteral("compareStopReload"));
    m_stopReload->setFlat(true);
    // One button has two jobs, and the click asks the session which applies now instead of going
    // by the label, which updateTopBar() sets.
    connect(m_stopReload, &QPushButton::clicked, this, [this] {
        if (m_session->isComparing())
            m_session->stopComparison();
        else
            reload();
    });
    layout->addWidget(m_stopReload);
    return bar;
}

// Builds left and right in one loop, with the divider added after the left side. The colours are
// not set in the loop but by the paint function at the end, which runs once now and again for each
// theme change.
QWidget *CompareWindow::buildPathBar() {
    auto *bar = new QWidget;
    bar->setFixedHeight(40);
    bar->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 0, 10, 0);
    QList<QLabel *> icons;
    QList<QToolButton *> picks;
    QFrame *divider = nullptr;
    for (bool left : {true, false}) {
        auto *icon = new QLabel;
        icons.append(icon);
        layout->addWidget(icon);
        auto *label = new QLabel;
        label->setObjectName(left ? QStringLiteral("compareLeftPath")
                                  : QStringLiteral("compareRightPath"));
        label->setMinimumWidth(50);
        // A long path must not set the window's width: with this policy the label takes what the
        // layout gives, down to 50 pixels, and updatePathBar() shortens the text to it.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label, 1);
        auto *pick = new QToolButton;
        pick->setObjectName(left ? QStringLiteral("compareLeftFolder")
                                 : QStringLiteral("compareRightFolder"));
        pick->setAutoRaise(true);
        setLocalizedToolTip(pick, [] { return AppLocalizations::of().selectFolder(); });
        connect(pick, &QToolButton::clicked, this, [this, left] { chooseFolder(left); });
        picks.append(pick);
        layout->addWidget(pick);
        (left ? m_leftPathLabel : m_rightPathLabel) = label;
        if (left) {
            divider = new QFrame;
            divider->setFrameShape(QFrame::VLine);
            layout->addWidget(divider);
        }
    }
    // The icons, buttons and divider are captured as pointers, since only the two path labels are
    // members. The icons are tinted pixmaps, which do not follow a palette, so they have to be
    // made anew for each theme.
    const auto paint = [this, bar, icons, picks, divider] {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, Theme::instance()->colors().primary);
        // The accent's own readable text colour: white cannot read on the light accents.
        const QColor onBar = Theme::instance()->colors().onPrimary;
        palette.setColor(QPalette::WindowText, onBar);
        bar->setPalette(palette);
        m_leftPathLabel->setPalette(palette);
        m_rightPathLabel->setPalette(palette);
        for (QLabel *icon : icons)
            icon->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("cloud")), onBar, 20,
                                               devicePixelRatioF()));
        for (QToolButton *pick : picks)
            pick->setIcon(QIcon(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("folder")),
                                                   onBar, 20, devicePixelRatioF())));
        divider->setStyleSheet(QStringLiteral("color: %1;").arg(onBar.name()));
    };
    paint();
    m_rethemes.push_back(paint);
    return bar;
}

// Makes two rows, the second one hidden and without the finder. The folder finder is built into
// the first row as one group, and resizeEvent() moves that group between the rows as the width
// allows.
QWidget *CompareWindow::buildToolbar() {
    auto *bar = new QWidget;
    auto *rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *first = new QWidget;
    first->setFixedHeight(40);
    rows->addWidget(first);
    m_toolbarSecondRow = new QWidget;
    m_toolbarSecondRow->setFixedHeight(40);
    auto *second = new QHBoxLayout(m_toolbarSecondRow);
    second->setContentsMargins(0, 0, 0, 0);
    second->addStretch(1);
    m_toolbarSecondRow->hide();
    rows->addWidget(m_toolbarSecondRow);
    auto *layout = new QHBoxLayout(first);
    m_toolbarFirstRow = layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *display = new QLabel;
    m_retranslations.push_back(
        [display] { display->setText(AppLocalizations::of().display() + QStringLiteral(":")); });
    layout->addWidget(display);
    for (int i = 0; i < 5; ++i) {
        auto *button = compareImageButton(kToggleSpecs[i].kind, QString());
        button->setObjectName(QStringLiteral("compareToggle%1").arg(i));
        setLocalizedToolTip(button, [i] { return toggleToolTip(i); });
        connect(button, &QToolButton::clicked, this, [this, i] { toggleDisplay(i); });
        m_toggleButtons.append(button);
        layout->addWidget(button);
    }
    layout->addSpacing(10);
    auto *navigate = new QLabel;
    layout->addWidget(navigate);
    m_lowerFolder = compareImageButton(CompareIcons::Kind::folderLower, QString());
    m_upperFolder = compareImageButton(CompareIcons::Kind::folderUpper, QString());
    m_retranslations.push_back([this, navigate] {
        const AppLocalizations texts = AppLocalizations::of();
        navigate->setText(texts.navigate() + QStringLiteral(":"));
        m_lowerFolder->setToolTip(texts.lowerFolder());
        m_upperFolder->setToolTip(texts.upperFolder());
    });
    connect(m_lowerFolder, &QToolButton::clicked, this, [this] { navigateFolders(0); });
    connect(m_upperFolder, &QToolButton::clicked, this, [this] { navigateFolders(1); });
    layout->addWidget(m_lowerFolder);
    layout->addWidget(m_upperFolder);
    layout->addStretch(1);

    // Makes the callback for one action button: entering names its operation, leaving names none.
    // The status line uses it to say what a click would do before the user clicks.
    const auto hover = [this](FileOperationType operation) {
        return [this, operation](bool entered) {
            setHoveredOperation(entered ? operation : FileOperationType::none);
        };
    };
    const QIcon trash = ThemedIcon::icon(QStringLiteral("trash"));
    const QIcon arrow = ThemedIcon::icon(QStringLiteral("chevron_right"));
    m_deleteLeft = new CustomIconButton(
        false, [this] { deleteSelected(true); }, trash, hover(FileOperationType::deleteLeftSide));
    m_copyRight = new CustomContainerIconButton(
        false, [this] { copySelected(true); }, QString(), arrow,
        hover(FileOperationType::copyToRight), false);
    m_filter = compareImageButton(CompareIcons::Kind::filter, QString(), 28);
    m_filter->setObjectName(QStringLiteral("compareFilter"));
    connect(m_filter, &QToolButton::clicked, this, [this] {
        if (!copiesRunning())
            FilterSettingsDialog::show(this);
    });
    QTransform flip;
    flip.rotate(180);
    const QIcon back(arrow.pixmap(20, 20).transformed(flip));
    m_copyLeft = new CustomContainerIconButton(
        false, [this] { copySelected(false); }, QString(), back,
        hover(FileOperationType::copyToLeft), true);
    m_deleteRight = new CustomIconButton(
        false, [this] { deleteSelected(false); }, trash, hover(FileOperationType::deleteRightSide));
    m_deleteLeft->setObjectName(QStringLiteral("compareDeleteLeft"));
    m_copyRight->setObjectName(QStringLiteral("compareCopyRight"));
    m_copyLeft->setObjectName(QStringLiteral("compareCopyLeft"));
    m_deleteRight->setObjectName(QStringLiteral("compareDeleteRight"));
    setLocalizedToolTip(m_deleteLeft,
                        [] { return AppLocalizations::of().compareDeleteLeftToolTip(); });
    setLocalizedToolTip(m_deleteRight,
                        [] { return AppLocalizations::of().compareDeleteRightToolTip(); });
    for (QWidget *widget :
         {static_cast<QWidget *>(m_deleteLeft), static_cast<QWidget *>(m_copyRight),
          static_cast<QWidget *>(m_filter), static_cast<QWidget *>(m_copyLeft),
          static_cast<QWidget *>(m_deleteRight)}) {
        layout->addWidget(widget);
        layout->addSpacing(5);
    }
    layout->addStretch(1);

    m_findGroup = new QWidget;
    auto *findRow = new QHBoxLayout(m_findGroup);
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->setSpacing(4);
    auto *find = new QLabel;
    findRow->addWidget(find);
    layout->addWidget(m_findGroup);
    // From here on layout is the finder's row: what is added below goes into the group and moves
    // with it.
    layout = findRow;
    m_countMode = new QToolButton;
    m_sizeMode = new QToolButton;
    for (QToolButton *mode : {m_countMode, m_sizeMode}) {
        mode->setCheckable(true);
        mode->setAutoRaise(true);
        layout->addWidget(mode);
    }
    m_countMode->setChecked(true);
    // A click on a checkable button that is already checked would switch it off. updateToolbar()
    // sets both marks from m_findBySize, which keeps exactly one of the two on.
    connect(m_countMode, &QToolButton::clicked, this, [this] {
        m_findBySize = false;
        updateToolbar();
    });
    connect(m_sizeMode, &QToolButton::clicked, this, [this] {
        m_findBySize = true;
        updateToolbar();
    });
    layout->addWidget(new QLabel(QStringLiteral(":")));
    // In the order of kinds 2 to 5 of navigateFolders(), as the click passes 2 + i: the second
    // button, smaller, asks for kind 3.
    const CompareIcons::Kind finds[] = {
        CompareIcons::Kind::findSmallest,
        CompareIcons::Kind::findSmaller,
        CompareIcons::Kind::findLarger,
        CompareIcons::Kind::findLargest,
    };
    for (int i = 0; i < 4; ++i) {
        auto *button = compareImageButton(finds[i], QString());
        connect(button, &QToolButton::clicked, this, [this, i] { navigateFolders(2 + i); });
        m_findButtons.append(button);
        if (i == 2) {
            auto *box = new QWidget;
            auto *column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            m_slider = new QSlider(Qt::Horizontal);
            m_slider->setRange(0, kSliderSteps);
            m_slider->setFixedWidth(110);
            // Fires when code sets the value as well as when the user drags, so reload() and
            // navigateFolders() block the slider's signals before they set it.
            connect(m_slider, &QSlider::valueChanged, this, [this] { navigateFolders(6); });
            column->addWidget(m_slider);
            auto *labels = new QHBoxLayout;
            m_sliderMin = new QLabel(QStringLiteral("0%"));
            auto *max = new QLabel(QStringLiteral("100%"));
            QFont small = m_sliderMin->font();
            small.setPixelSize(10);
            m_sliderMin->setFont(small);
            max->setFont(small);
            labels->addWidget(m_sliderMin);
            labels->addStretch();
            labels->addWidget(max);
            column->addLayout(labels);
            layout->addWidget(box);
        }
        layout->addWidget(button);
    }
    // Keeps buttons and labels at the width they ask for, so that spare width goes to the
    // stretches. It walks the finished tree and has to come after the last widget is added.
    for (QWidget *child : bar->findChildren<QWidget *>())
        if (!qobject_cast<QSlider *>(child))
            child->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_retranslations.push_back([this, find] {
        const AppLocalizations texts = AppLocalizations::of();
        m_copyRight->setText(texts.copy());
        m_copyLeft->setText(texts.copy());
        m_filter->setToolTip(texts.filter());
        find->setText(texts.findFolderMajorChange());
        find->setToolTip(texts.findFolderMajorChange());
        m_countMode->setText(texts.count());
        m_sizeMode->setText(texts.size());
        const QString tips[] = {texts.findTheFolderSmallest(), texts.findTheFolderSmaller(),
                                texts.findTheFolderLarger(), texts.findTheFolderLargest()};
        for (int i = 0; i < m_findButtons.size() && i < 4; ++i)
            m_findButtons.at(i)->setToolTip(tips[i]);
    });
    for (const auto &retranslate : m_retranslations)
        retranslate();
    return bar;
}

// Decides where the folder finder goes by comparing the width the whole toolbar asks for with the
// list's width. With 900 pixels needed, a list of 940 or more keeps one row and a narrower one
// moves the finder down.
void CompareWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!m_findGroup)
        return;
    // A window narrower than the whole toolbar puts the folder finder on a line of its own.
    const bool inFirst = m_findGroup->parentWidget() != m_toolbarSecondRow;
    int needed = 0;
    for (int i = 0; i < m_toolbarFirstRow->count(); ++i)
        if (QWidget *widget = m_toolbarFirstRow->itemAt(i)->widget())
            needed += widget->sizeHint().width() + m_toolbarFirstRow->spacing();
    // Counted from the second row too, so the test is for the whole toolbar in both places;
    // without it the finder would go up as soon as the first row alone had room.
    if (!inFirst)
        needed += m_findGroup->sizeHint().width();
    const bool fits = needed + 40 <= m_list->width();
    if (fits && !inFirst) {
        // Adding the group to the other layout also gives it a new parent, and that parent is how
        // the next resize knows where it is.
        m_toolbarSecondRow->layout()->removeWidget(m_findGroup);
        m_toolbarFirstRow->addWidget(m_findGroup);
        m_toolbarSecondRow->hide();
    } else if (!fits && inFirst) {
        m_toolbarFirstRow->removeWidget(m_findGroup);
        m_toolbarSecondRow->layout()->addWidget(m_findGroup);
        m_toolbarSecondRow->show();
    }
}

// Repeats the column widths of the row delegate, so each title stands over its column. The gap in
// the middle is the icon's 40 pixels plus 8 on each side, the same inset partsOf() gives the
// halves.
QWidget *CompareWindow::buildHeader() {
    auto *header = new QWidget;
    header->setFixedHeight(22);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(8, 0, 8 + 20, 0);
    QList<QLabel *> titles;
    for (int side = 0; side < 2; ++side) {
        auto *name = new QLabel;
        auto *size = new QLabel;
        auto *date = new QLabel;
        size->setFixedWidth(CompareRowDelegate::kSizeWidth);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        date->setFixedWidth(CompareRowDelegate::kDateWidth);
        date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        titles << name << size << date;
        layout->addWidget(name, 1);
        layout->addWidget(size);
        layout->addWidget(date);
        if (side == 0)
            layout->addSpacing(CompareRowDelegate::kIconWidth + 16);
    }
    const auto retranslate = [header, titles] {
        const AppLocalizations texts = AppLocalizations::of();
        bool wraps = false;
        for (int i = 0; i < titles.size(); i += 3) {
            titles.at(i)->setText(texts.name());
            titles.at(i + 1)->setText(texts.size());
            QLabel *date = titles.at(i + 2);
            date->setText(texts.dateModified());
            // A title longer than the dates under it (French, Spanish) takes a second line
            // instead of running under the size's title.
            wraps = date->fontMetrics().horizontalAdvance(date->text()) >
                    CompareRowDelegate::kDateWidth;
            date->setWordWrap(wraps);
        }
        // Both date titles have the same text and font, so the last answer holds for both. A line
        // spacing of 15 makes a header of 2 * 15 + 4 = 34 pixels; going back to a shorter language
        // restores 22.
        header->setFixedHeight(wraps ? 2 * titles.first()->fontMetrics().lineSpacing() + 4 : 22);
    };
    retranslate();
    m_retranslations.push_back(retranslate);
    return header;
}

// Two pages in a stack: the counts and the selection come first and have index 0, the progress of
// copies has index 1. updateStatusLine() switches by these numbers, so the order of the addWidget
// calls matters.
QWidget *CompareWindow::buildStatusLine() {
    m_statusStack = new QStackedWidget;
    m_statusStack->setFixedHeight(kStatusLineHeight);

    auto *plain = new QWidget;
    auto *row = new QHBoxLayout(plain);
    row->setContentsMargins(0, 0, 0, 0);
    m_leftCounts = boldCompareLabel();
    m_statusLabel = boldCompareLabel();
    m_statusLabel->setObjectName(QStringLiteral("compareStatus"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_rightCounts = boldCompareLabel();
    m_rightCounts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_leftCounts, 1);
    row->addWidget(m_statusLabel, 1);
    row->addWidget(m_rightCounts, 1);
    m_statusStack->addWidget(plain);

    auto *copying = new QWidget;
    copying->setObjectName(QStringLiteral("compareCopyStatus"));
    auto *line = new QGridLayout(copying);
    line->setContentsMargins(0, 0, 0, 0);
    m_speedLabel = new QLabel;
    m_speedLabel->setObjectName(QStringLiteral("compareCopySpeed"));
    m_copyStatusLabel = boldCompareLabel();
    m_copyStatusLabel->setObjectName(QStringLiteral("compareCopyStatusText"));
    m_copyStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_progressTextLabel = new QLabel;
    m_progressTextLabel->setObjectName(QStringLiteral("compareCopyProgressText"));
    m_progressTextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_progressBar = new QProgressBar;
    m_progressBar->setRange(0, 1000);
    m_progressBar->setFixedWidth(100);
    m_progressBar->setTextVisible(false);
    m_cancelCopies = new CustomContainerIconButton(
        false,
        [this] {
            // The window goes in as an argument because arguments are copied into the coroutine
            // and live as long as it does, while captures would be gone with the temporary lambda
            // at the end of this statement.
            auto task = [](QPointer<CompareWindow> self) -> QCoro::Task<> {
                auto ask = askToStopJobs(self, AppLocalizations::of().compareTransferCancel());
                const bool proceed = co_await std::move(ask);
                if (!proceed || !self)
                    co_return;
                // Set before the copies are stopped: applyFinishedCopies() and checkTransfer() may
                // run during the cancel, and the flag makes them treat copies that did not succeed
                // as stopped and not as failed.
                self->m_isCancelled = true;
                auto cancel = TransferItemsNotifier::instance()->cancelTransferring();
                co_await std::move(cancel);
            }(this);
            // The coroutine has run up to its first wait and goes on by itself; dropping the task
            // object does not end it.
            Q_UNUSED(task);
        },
        AppLocalizations::of().cancel(), ThemedIcon::icon(QStringLiteral("cancel")));
    m_cancelCopies->setObjectName(QStringLiteral("compareCancelCopies"));
    m_retranslations.push_back(
        [this] { m_cancelCopies->setText(AppLocalizations::of().cancel()); });
    // Two lines, each text at its full width: the count and the bytes above, the speed and the
    // time left below; longer languages would otherwise cut them at a small window.
    line->addWidget(m_copyStatusLabel, 0, 0);
    line->addWidget(m_speedLabel, 1, 0);
    line->addWidget(m_progressTextLabel, 0, 1);
    line->addWidget(m_progressBar, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(m_cancelCopies, 0, 2, 2, 1, Qt::AlignVCenter);
    line->setColumnStretch(0, 1);
    line->setHorizontalSpacing(10);
    line->setVerticalSpacing(2);
    m_statusStack->addWidget(copying);
    return m_statusStack;
}

// Redraws the progress text and the Stop or Reload button from the session's counters. The text
// goes by the first case that fits: still running, ended with fewer files than the total,
// complete, or complete with some filtered out.
void CompareWindow::updateTopBar() {
    const AppLocalizations &l10n = AppLocalizations::of();
    const CompareCounters &counters = m_session->counters();
    // With 120 counted by the server and a change of -2 since the run, the total is 118. The
    // larger of that and the files found is used, so with the count still at 0, 50 files read as
    // 50 / 50 and not 50 / 0.
    const qint64 found = m_session->foundFiles();
    // The server counted the roots for the run; what was copied or deleted since moves both.
    const qint64 total =
        qMax(found, CompareRetrievingNotifier::instance()->value() + m_session->changeSinceRun());
    const bool comparing = m_session->isComparing();
    QString text;
    if (comparing)
        text = l10n.retrievingData() + QStringLiteral("... (%1 / %2)").arg(found).arg(total);
    else if (found != total)
        text = l10n.dataRetrieved(found, total);
    else if (counters.excludedCount == 0)
        text = l10n.allDataRetrieved(found, total);
    else
        text = l10n.allDataRetrieved(found, total) +
               QStringLiteral(", %1 ").arg(counters.excludedCount) + l10n.filteredOut();
    m_progressLabel->setText(text);
    m_spinner->setVisible(comparing);
    const QColor red = CompareIcons::colorOf(CompareIcons::Kind::stop);
    if (comparing) {
        m_stopReload->setText(l10n.stop());
        m_stopReload->setIcon(QIcon(CompareIcons::pixmap(CompareIcons::Kind::stop, 18)));
        m_stopReload->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold;").arg(red.name()));
    } else {
        m_stopReload->setText(l10n.reload());
        // The accent colour makes Reload stand out once a copy has ended or a side was changed
        // since the run; otherwise it is drawn in the hint colour.
        const QColor color = m_needsReload ? Theme::instance()->data().accentText
                                           : Theme::instance()->data().hintText;
        m_stopReload->setIcon(QIcon(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("refresh")),
                                                       color, 18, devicePixelRatioF())));
        m_stopReload->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold;").arg(color.name()));
    }
}

void CompareWindow::updatePathBar() {
    const auto text = [](const QString &remote, const QString &path) {
        // A side not opened yet asks for a folder.
        if (remote.isEmpty())
            return AppLocalizations::of().selectRemoteAndFolder();
        return remote + QStringLiteral(":") + path;
    };
    const auto set = [](QLabel *label, const QString &value) {
        label->setText(
            label->fontMetrics().elidedText(value, Qt::ElideMiddle, qMax(80, label->width())));
        label->setToolTip(value);
    };
    set(m_leftPathLabel, text(m_session->leftRemoteName(), m_session->leftPath()));
    set(m_rightPathLabel, text(m_session->rightRemoteName(), m_session->rightPath()));
}

void CompareWindow::chooseFolder(bool left) {
    // Runs to the first wait at once, so self needs no test before the dialog opens; after it the
    // window may be gone. A null choice leaves the side as it was.
    auto task = [](QPointer<CompareWindow> self, bool left) -> QCoro::Task<> {
        const QString remote =
            left ? self->m_session->leftRemoteName() : self->m_session->rightRemoteName();
        const QString path = left ? self->m_session->leftPath() : self->m_session->rightPath();
        BrowseRemoteFolderDialog::Arguments arguments;
        // The side's own remote as the remote list shows it (an alias stays the alias); the
        // local disk as its root; a side not opened yet lets the user pick any.
        if (isLocalFs(remote))
            arguments.remoteItem = RemoteItem(remote, QStringLiteral("local"), true);
        else if (!remote.isEmpty())
            arguments.remoteItem = FetchRemoteList::instance()->getRemoteItem(remote);
        if (arguments.remoteItem)
            arguments.initPath = isLocalFs(remote) ? removeLeadingSlash(path) : path;
        auto pick = BrowseRemoteFolderDialog::pick(arguments, self);
        const FileItemPtr chosen = co_await std::move(pick);
        if (!self || !chosen)
            co_return;
        const QString chosenRemote = chosen->Remote.value_or(QString());
        const QString chosenPath = chosen->Path;
        // The new side takes effect at the next Reload; the rows shown keep acting on the folders
        // they were found in.
        if (left)
            self->m_session->setLeft(chosenRemote, chosenPath);
        else
            self->m_session->setRight(chosenRemote, chosenPath);
        self->m_needsReload = self->m_session->sidesChangedSinceRun();
        self->updatePathBar();
        self->updateTopBar();
    }(this, left);
    Q_UNUSED(task);
}

// A finished batch does not count: its result is still on the status line in the finish state, but
// the commands that test this are open again.
bool CompareWindow::copiesRunning() const {
    return m_transferState == TransferState::start ||
           m_transferState == TransferState::transferring;
}

// Sets each button from the state as it is now. Display, folder and filter buttons are disabled
// only while copies run; copy and delete also need a selection and no comparison going on.
void CompareWindow::updateToolbar() {
    const bool running = copiesRunning();
    const bool comparing = m_session->isComparing();
    CompareDisplayToggles toggles = m_session->toggles();
    for (int i = 0; i < m_toggleButtons.size(); ++i) {
        QToolButton *button = m_toggleButtons.at(i);
        button->setIcon(QIcon(CompareIcons::pixmap(kToggleSpecs[i].kind, 22,
                                                   !toggleFlag(toggles, i), devicePixelRatioF())));
        button->setEnabled(!running);
    }
    m_lowerFolder->setEnabled(!running);
    m_upperFolder->setEnabled(!running);
    const bool hasSelection = !m_selection.isEmpty();
    for (HoverButton *button : {m_deleteLeft, m_copyRight, m_copyLeft, m_deleteRight}) {
        button->setDisabled(comparing || !hasSelection || running);
        // Greyed actions are also disabled widgets, so nothing takes them for live ones.
        button->QWidget::setEnabled(!(comparing || !hasSelection || running));
    }
    m_filter->setEnabled(!running);
    m_filter->setIcon(QIcon(CompareIcons::pixmap(CompareIcons::Kind::filter, 22, running)));
    m_countMode->setChecked(!m_findBySize);
    m_sizeMode->setChecked(m_findBySize);
    const QList<FolderChange> &list = currentFolderList();
    for (QToolButton *button : m_findButtons)
        button->setEnabled(!running);
    m_slider->setEnabled(!running && !list.isEmpty());
    m_sliderMin->setText(FolderNavigation::smallestPercent(list));
}

// Fills one of two pages. While a batch of copies runs or its result is still shown, the copy page
// is used and m_statusText comes from checkTransfer(); otherwise m_statusText is worked out here
// from the selection and the hovered button. The early return keeps the second from writing over
// the first.
void CompareWindow::updateStatusLine() {
    if (m_transferState != TransferState::none) {
        m_statusStack->setCurrentIndex(1);
        m_statusStack->setFixedHeight(
            qMax(kStatusLineHeight, m_statusStack->currentWidget()->sizeHint().height()));
        const TransferItemsInfo &info = TransferItemsNotifier::instance()->state();
        const AppLocalizations &l10n = AppLocalizations::of();
        m_speedLabel->setText(
            l10n.speed() + QStringLiteral(": ") + CompareTexts::displaySpeed(info.totalSpeed) +
            QStringLiteral(", ") + l10n.timeLeft() + QStringLiteral(": ") +
            CompareTexts::remainingTime(info.totalSize, info.totalReceivedSize, info.totalSpeed));
        m_copyStatusLabel->setText(m_statusText);
        if (m_transferState == TransferState::start)
            m_progressTextLabel->setText(l10n.comparePreparingCopies() +
                                         QString(m_preparingDots, QLatin1Char('.')));
        else
            m_progressTextLabel->setText(m_progressText);
        m_progressBar->setValue(
            int(CompareTexts::progress(info.totalReceivedSize, info.totalSize) * 1000));
        m_cancelCopies->setVisible(copiesRunning());
        m_cancelCopies->setDisabled(m_session->isComparing());
        return;
    }
    m_statusStack->setCurrentIndex(0);
    m_statusStack->setFixedHeight(kStatusLineHeight);
    const AppLocalizations &l10n = AppLocalizations::of();
    const CompareCounters &counters = m_session->counters();
    const auto sideText = [&l10n](qint64 folders, qint64 files, qint64 bytes) {
        return QStringLiteral("%1 %2, %3 %4, %5")
            .arg(folders)
            .arg(l10n.folder())
            .arg(files)
            .arg(l10n.files())
            .arg(FileSizeFormatter::readableFileSize(bytes));
    };
    m_leftCounts->setText(
        sideText(counters.leftFolderCount, counters.leftFileCount, counters.leftTotalSize));
    m_rightCounts->setText(
        sideText(counters.rightFolderCount, counters.rightFileCount, counters.rightTotalSize));

    const QList<CompareItemPtr> rows = m_selection.selectedRows();
    qint64 count = 0;
    qint64 bytes = 0;
    // Adds up the selected rows that the action would take, so the numbers can be smaller than the
    // selection. With three rows picked of which two qualify, at 10 and 20 bytes, the count is 2
    // and the bytes are 30; a negative size adds nothing.
    const auto sum = [&](FileOperationType action, bool left) {
        for (const CompareItemPtr &row : rows) {
            if (!CompareActions::takesRow(action, *row))
                continue;
            ++count;
            const SideEntry &entry = left ? row->leftItem : row->rightItem;
            bytes += entry ? qMax<qint64>(0, entry->Size) : 0;
        }
    };
    switch (m_hoveredOperation) {
    case FileOperationType::copyToRight:
        // The bytes are those of the source, so copying to the right adds up the left entries and
        // copying to the left the right ones.
        sum(FileOperationType::copyToRight, true);
        m_statusText = l10n.copyItemsRight(count) +
                       QStringLiteral(" (%1)").arg(FileSizeFormatter::readableFileSize(bytes));
        break;
    case FileOperationType::copyToLeft:
        sum(FileOperationType::copyToLeft, false);
        m_statusText = l10n.copyItemsLeft(count) +
                       QStringLiteral(" (%1)").arg(FileSizeFormatter::readableFileSize(bytes));
        break;
    case FileOperationType::deleteLeftSide:
    case FileOperationType::deleteRightSide: {
        const bool left = m_hoveredOperation == FileOperationType::deleteLeftSide;
        sum(m_hoveredOperation, left);
        m_statusText = QStringLiteral("Delete %1 items (%2)")
                           .arg(count)
                           .arg(FileSizeFormatter::readableFileSize(bytes));
        break;
    }
    case FileOperationType::none:
        m_statusText = rows.isEmpty() ? QString() : l10n.itemsSelected(rows.size());
        break;
    }
    m_statusLabel->setText(m_statusText);
}

// The none operation gets through even while copies run or nothing is selected; otherwise a
// pointer that leaves a button at such a time would leave its operation set.
void CompareWindow::setHoveredOperation(FileOperationType operation) {
    if (operation != FileOperationType::none && (m_selection.isEmpty() || copiesRunning()))
        return;
    m_hoveredOperation = operation;
    updateStatusLine();
}

// The one way into a new state apart from reload(). The state is stored first, since
// copiesRunning() and both update methods read it.
void CompareWindow::setTransferState(TransferState state) {
    m_transferState = state;
    m_list->setSelectionEnabled(!copiesRunning());
    updateToolbar();
    updateStatusLine();
}

void CompareWindow::resetTransferringData() {
    m_isCancelled = false;
    m_hoveredOperation = FileOperationType::none;
    m_statusText.clear();
    m_progressText.clear();
}

// The list sends this before it changes the selection, so a finished batch is put away first and
// the status line is free to describe the new pick. The second case drops copies left in the queue
// when this window shows no result of its own.
void CompareWindow::onRowTapped() {
    if (m_transferState == TransferState::finish) {
        TransferItemsNotifier::instance()->clearTransferItems();
        // Goes together with clearing the queue: the set holds item addresses, and a new item at
        // the address of an old one would be taken for already applied.
        m_appliedCopies.clear();
        resetTransferringData();
        setTransferState(TransferState::none);
    } else if (!TransferItemsNotifier::instance()->state().items.isEmpty() && !copiesRunning()) {
        TransferItemsNotifier::instance()->clearTransferItems();
        m_appliedCopies.clear();
    }
}

// Turns the selected rows into transfers and hands them over in one batch. The queue is emptied
// first, so the totals describe this batch alone; from then on checkTransfer() follows the
// progress.
void CompareWindow::copySelected(bool toRight) {
    if (m_selection.isEmpty() || copiesRunning() || m_session->isComparing())
        return;
    UsageDataCollector::instance()->logEvent(toRight ? QStringLiteral("click_copy_to_right")
                                                     : QStringLiteral("click_copy_to_left"));
    TransferItemsNotifier *queue = TransferItemsNotifier::instance();
    queue->clearTransferItems();
    m_appliedCopies.clear();
    m_isCancelled = false;
    // The rows act where the run that produced them found them.
    const CompareSides &sides = m_session->runSides();
    const SideSpellings destination = m_session->spellingsOn(!toRight);
    QList<TransferItemPtr> items;
    for (const CompareItemPtr &row : m_selection.selectedRows()) {
        if (std::optional<TransferItemPtr> item =
                CompareActions::transferItemFor(row, toRight, sides, destination)) {
            (*item)->hashType = m_session->runHashType();
            m_session->clearFailure(row);
            items.append(*item);
        }
    }
    // Comes before the queue gets the items, because checkTransfer() ignores changes until copies
    // count as running. With an empty batch the state stays as it was.
    if (!items.isEmpty())
        setTransferState(TransferState::start);
    // All at once: the totals hold every copy before the first one can end.
    auto adding = queue->addTransferItems(items);
    Q_UNUSED(adding);
    m_hoveredOperation = FileOperationType::none;
    updateStatusLine();
}

// Runs on each change in the copy queue and works out texts and state for this batch. Results are
// applied before the state can become finish, since from then on this method returns at its first
// test and would not pick them up.
void CompareWindow::checkTransfer() {
    if (!copiesRunning())
        return;
    const TransferItemsInfo &info = TransferItemsNotifier::instance()->state();
    const AppLocalizations &l10n = AppLocalizations::of();
    applyFinishedCopies();
    const bool finished = info.allFinished();
    if (finished) {
        m_selection.clear();
        m_list->viewport()->update();
        // With 10 copies of which 2 failed the plain text reads 8/10, 2 errors; after a stop by
        // the user the same numbers go into the stopped text. The case without errors comes first,
        // so a stop that came after the last copy still reads as a full one.
        if (info.totalErrorCount == 0)
            m_statusText = QStringLiteral("%1/%2 %3.")
                               .arg(info.totalCompleteCount)
                               .arg(info.totalCount)
                               .arg(l10n.copied());
        else if (m_isCancelled)
            // The user's stop, in the word the transfers list and the history use.
            m_statusText = l10n.compareCopiesStopped(info.totalCount - info.totalErrorCount,
                                                     info.totalCount, info.totalErrorCount);
        else
            m_statusText = QStringLiteral("%1/%2, %3 %4.")
                               .arg(info.totalCount - info.totalErrorCount)
                               .arg(info.totalCount)
                               .arg(info.totalErrorCount)
                               .arg(l10n.errors());
    } else {
        // Names the copy in progress: with 3 of 10 done it is the 4th. The limit matters when all
        // 10 are done but the queue is not finished, where it would say 11.
        m_statusText =
            l10n.copyingItems(qMin(info.totalCompleteCount + 1, info.totalCount), info.totalCount);
    }
    // The first byte received ends the preparing state. A finished batch passes as well, since
    // empty files or early failures can end it with no byte received.
    if (info.totalReceivedSize > 0 || finished) {
        m_progressText = CompareTexts::percent(info.totalReceivedSize, info.totalSize) +
                         QStringLiteral("(%1/%2) ")
                             .arg(FileSizeFormatter::readableFileSize(info.totalReceivedSize),
                                  FileSizeFormatter::readableFileSize(info.totalSize));
        // Said once every copy has ended well: while copies run, or after failures, the status
        // beside it tells the truth and "Completed" would contradict it.
        if (finished && info.totalErrorCount == 0)
            m_progressText += l10n.completed() + QStringLiteral(".");
        setTransferState(finished ? TransferState::finish : TransferState::transferring);
    } else {
        updateStatusLine();
    }
}

// Goes through the whole queue at each call and takes the items that have ended since the last
// one; m_appliedCopies remembers those already handled, so no result is applied twice.
void CompareWindow::applyFinishedCopies() {
    const TransferItemsInfo &info = TransferItemsNotifier::instance()->state();
    for (const TransferItemPtr &item : info.items) {
        if (!item->isCompleted || m_appliedCopies.contains(item.get()))
            continue;
        m_appliedCopies.insert(item.get());
        if (item->isSuccess) {
            // What the destination was read back as, where the copy's check read it.
            m_session->applyCopied(item->row, item->operationType == FileOperationType::copyToRight,
                                   item->written.value_or(CompareActions::writtenEntry(*item)));
        } else if (!m_isCancelled && !info.isCancelled) {
            // A copy that ended because the user stopped the batch is not marked on its row as
            // failed.
            m_session->markFailed(item->row, item->error);
        }
        m_needsReload = true;
    }
    updateTopBar();
}

// Asks, deletes and tidies up in one coroutine, with two waits: the question and the deleting. The
// window can be closed during either, so self is tested after each before a member is used. The
// row list and the sides are locals and live on in the coroutine.
QCoro::Task<> CompareWindow::deleteSelected(bool leftSide) {
    if (m_selection.isEmpty() || copiesRunning() || m_session->isComparing())
        co_return;
    QPointer<CompareWindow> self(this);
    UsageDataCollector::instance()->logEvent(leftSide ? QStringLiteral("click_delete_left_side")
                                                      : QStringLiteral("click_delete_right_side"));
    const FileOperationType action =
        leftSide ? FileOperationType::deleteLeftSide : FileOperationType::deleteRightSide;
    QList<CompareItemPtr> rows;
    for (const CompareItemPtr &row : m_selection.selectedRows()) {
        if (!CompareActions::takesRow(action, *row))
            continue;
        // Refused before the question, which names only what would be deleted.
        if (const QString refusal = CompareActions::deleteRefusal(*row, leftSide);
            !refusal.isEmpty()) {
            m_session->markFailed(row, refusal);
            continue;
        }
        rows.append(row);
    }
    if (rows.isEmpty()) {
        updateStatusLine();
        co_return;
    }
    // A copy, where copySelected() keeps a reference: a new run could start while the question is
    // open and change the session's sides.
    const CompareSides sides = m_session->runSides();
    QStringList names;
    for (const CompareItemPtr &row : rows) {
        // The dereference relies on takesRow(), which has to let through only rows with an entry
        // on the side to be deleted.
        const CompactFileItem &entry = leftSide ? *row->leftItem : *row->rightItem;
        names.append((leftSide ? sides.leftRemote : sides.rightRemote) + QLatin1Char(':') +
                     entry.Path);
    }
    auto ask = CompareDialogs::confirmDelete(this, leftSide, names);
    const bool confirmed = co_await std::move(ask);
    if (!confirmed || !self)
        co_return;
    QList<CompareDeleteItemNotifier::PlannedDelete> deletes;
    // Built from the rows that were named in the question, not from the selection, which may have
    // changed while it was open.
    for (const CompareItemPtr &row : rows)
        if (const FileItemPtr file = CompareActions::deletedFileFor(*row, leftSide, sides))
            deletes.append({file, row});
    // Rows are not updated here: the notifier signals its changes, and applyFinishedDeletes()
    // carries the results to the session.
    auto deleting = CompareDeleteItemNotifier::instance()->deleteRows(deletes, leftSide);
    co_await std::move(deleting);
    if (!self)
        co_return;
    m_selection.clear();
    m_list->viewport()->update();
    updateStatusLine();
    updateToolbar();
}

// Brings rows, dialogs and status line into line with the delete notifier at each of its changes.
// Results are taken first, so the session has them before the progress dialog closes.
void CompareWindow::applyFinishedDeletes() {
    CompareDeleteItemNotifier *deleter = CompareDeleteItemNotifier::instance();
    for (const CompletedDelete &done : deleter->takeCompleted()) {
        if (done.success)
            m_session->applyDeleted(done.row, done.isLeftSide);
        else
            m_session->markFailed(done.row, done.error);
    }
    const bool loading = deleter->state().isLoading;
    // The pointer doubles as the mark that the dialog is open: it is opened at the first change
    // with loading on, left alone by the following ones and closed when loading ends.
    if (loading && !m_deleteProgress) {
        m_deleteProgress = CompareDialogs::openDeleteProgress(
            this, [] { CompareDeleteItemNotifier::instance()->stop(); });
    } else if (!loading && m_deleteProgress) {
        m_deleteProgress->close();
        m_deleteProgress.clear();
    }
    if (m_deleteProgress && deleter->state().isStopping)
        CompareDialogs::showDeleteStopping(m_deleteProgress);
    if (const std::optional<StoppedDeletes> stopped = deleter->takeStopped())
        CompareDialogs::showDeletesStopped(this, *stopped);
    m_list->viewport()->update();
    updateStatusLine();
}

// Drops what belongs to the last run before starting a new one: the queue, the applied copies, the
// texts, the selection and the slider's place. The selection goes because its rows are those of
// the old run.
void CompareWindow::reload() {
    if (copiesRunning())
        return;
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_start_comparison"));
    TransferItemsNotifier::instance()->clearTransferItems();
    m_appliedCopies.clear();
    resetTransferringData();
    m_selection.clear();
    // Set directly, not through setTransferState(): no copies run here, so the list already takes
    // clicks, and the toolbar and status line are updated below.
    m_transferState = TransferState::none;
    m_needsReload = false;
    // Without the block, setting the slider back to 0 would call navigateFolders(6) and jump to a
    // row of the old run.
    m_slider->blockSignals(true);
    m_slider->setValue(0);
    m_slider->blockSignals(false);
    auto run = m_session->startComparison();
    Q_UNUSED(run);
    updateToolbar();
    updateStatusLine();
}

// The number must be 0 to 4, as it indexes kToggleSpecs. The flag is flipped in a local copy of
// the switches, so it takes effect through setToggles(); the copy is then saved for later windows.
void CompareWindow::toggleDisplay(int which) {
    if (copiesRunning())
        return;
    UsageDataCollector::instance()->logEvent(QString::fromLatin1(kToggleSpecs[which].event));
    CompareDisplayToggles toggles = m_session->toggles();
    bool &flag = toggleFlag(toggles, which);
    flag = !flag;
    m_session->setToggles(toggles);
    toggles.save();
    m_list->viewport()->update();
    updateToolbar();
    updateStatusLine();
}

// Returns the session's own list, sorted by size or by count. The find buttons, the slider and its
// percent label go by it, so switching the mode changes what they step through.
const QList<FolderChange> &CompareWindow::currentFolderList() const {
    return m_findBySize ? m_session->sortedFolderSizes() : m_session->sortedFolderCounts();
}

// A negative position means that no row was found and leaves selection and scroll as they are.
// Selecting the row also makes it the anchor, so the next folder step starts from it.
void CompareWindow::jumpTo(int position) {
    if (position < 0)
        return;
    m_selection.selectOne(position);
    m_list->scrollToRowCentered(position);
    m_list->viewport()->update();
    updateStatusLine();
    updateToolbar();
}

// One entry for the folder buttons and the finder: kinds 0 and 1 go from the anchor, 2 and 5 to
// the ends of the shown folders, 3 and 4 one step from the selected row, and 6 follows the slider.
void CompareWindow::navigateFolders(int kind) {
    if (copiesRunning())
        return;
    const FolderNavigation navigation(*m_session);
    const QList<FolderChange> &list = currentFolderList();
    // Moves the slider without its signal, which would come back here as kind 6 and could jump to
    // another row. A value of 0.5 sets it to 500.
    const auto setSlider = [this](double value) {
        m_slider->blockSignals(true);
        m_slider->setValue(int(std::lround(value * kSliderSteps)));
        m_slider->blockSignals(false);
    };
    // A drag leaves the anchor where it was and rows can be hidden, so an anchor may exist with no
    // shown row selected; it is ignored then.
    const std::optional<int> anchor =
        m_selection.isEmpty() ? std::nullopt : m_selection.anchorPosition();
    switch (kind) {
    case 0: // lower folder
        jumpTo(navigation.lowerFolder(anchor));
        break;
    case 1: // upper folder
        jumpTo(navigation.upperFolder(anchor));
        break;
    case 2: { // smallest
        setSlider(0);
        const QList<int> shown = navigation.visibleEntries(list);
        if (!shown.isEmpty())
            jumpTo(shown.first());
        break;
    }
    case 5: { // largest
        setSlider(1);
        const QList<int> shown = navigation.visibleEntries(list);
        if (!shown.isEmpty())
            jumpTo(shown.last());
        break;
    }
    case 3:   // smaller
    case 4: { // larger
        // A step needs one clear starting point, so nothing happens with no row or several rows
        // selected.
        const QList<int> selected = m_selection.positions();
        if (selected.size() != 1)
            break;
        std::optional<int> sliderIndex;
        const int target = navigation.step(list, selected.first(), kind == 4, &sliderIndex);
        if (target < 0)
            break;
        jumpTo(target);
        // Entry 3 of 7, counted from 0, gives 3 / 6 = 0.5, the middle of the slider. A list of one
        // entry would divide by zero.
        if (sliderIndex && list.size() > 1)
            setSlider(double(*sliderIndex) / double(list.size() - 1));
        break;
    }
    case 6: // slider
        jumpTo(navigation.bySlider(list, double(m_slider->value()) / kSliderSteps));
        break;
    default:
        break;
    }
}

// Closes at once unless copies run; then the user has to agree first, and a refusal leaves both
// the window and the copies as they are.
void CompareWindow::requestClose() {
    auto task = [](QPointer<CompareWindow> self) -> QCoro::Task<> {
        if (self->copiesRunning()) {
            auto ask = askToStopJobs(self, AppLocalizations::of().compareCloseStopsCopies(),
                                     AppLocalizations::of().stopAndClose());
            const bool proceed = co_await std::move(ask);
            if (!proceed || !self)
                co_return;
            self->m_isCancelled = true;
            // Not waited for, unlike in the cancel button: the window can close while the copies
            // are still being stopped.
            auto cancel = TransferItemsNotifier::instance()->cancelTransferring();
            Q_UNUSED(cancel);
        }
        if (!self)
            co_return;
        if (auto *overlay = qobject_cast<DialogOverlay *>(self->parentWidget()))
            overlay->close();
        else
            self->close();
    }(this);
    Q_UNUSED(task);
}
