/*
 * Shows the stored jobs in a table and lets the user add, edit, duplicate, delete, run, export and
 * import them. Readings of the database go through readJobs, which fills the table model; notifier
 * signals, a changed connection and finished actions lead back to it. The selection is kept as a
 * job id and not as a row, so it outlasts sorting and reading again, and the actions on a job look
 * it up through selectedJob. The longer actions are coroutines that hold a QPointer to the dialog
 * and test it after a wait, because the user may close the dialog meanwhile. A run goes from run,
 * for a two-way job through runBisync, to startRun, which closes the dialog once the run has
 * started.
 */
#include "gui/jobs/job_manager_dialog.h"

#include "core/base/app_log.h"
#include "core/db/history.h"
#include "core/files/file_operations.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_store.h"
#include "core/jobs/job_transfer.h"
#include "core/jobs/task_scheduler.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "core/server/connection_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/choice_dialog_frame.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/jobs/job_editor_hooks.h"
#include "gui/jobs/job_entry_points.h"
#include "gui/jobs/job_icon_delegate.h"
#include "gui/jobs/job_name_delegate.h"
#include "gui/jobs/job_table_model.h"
#include "gui/jobs/scheduling_dialog.h"
#include "gui/jobs/user_job_run.h"
#include "gui/picker/browse_remote_folder_dialog.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/draggable_dialog.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The table's size without the frame: JobManagerDialog::show adds 60 to the width and 170 to the
// height, which gives 1200 by 570 where the window is wide enough.
constexpr int kManagerBodyWidth = 1140;
constexpr int kManagerBodyHeight = 400;
constexpr int kManagerRowHeight = 70;

const QString kManagerTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// rclone's own page on the option.
constexpr const char *kResyncHelpAddress = "https://rclone.org/bisync/#resync";

// Reads an option as text whether it was stored as text or as a number: "5" and 5 both give "5". A
// missing key and a JSON null both give a null string.
QString managerOptionText(const QJsonObject &options, const char *key) {
    const QJsonValue value = options.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return QString();
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// The export file is written and read here, so the server must see this computer's files.
bool serverSharesTheseFiles() {
    const QString host =
        QUrl(ConnectionController::instance()->currentConnection().remoteAddress).host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// The resync question of a two-way job, with the link to what --resync does: 0 cancelled, 1 run
// without it, 2 run with it.
QCoro::Task<int> askResync(QWidget *context, QString title, QString message) {
    const auto t = AppLocalizations::of();
    auto *cancel = new CustomFilledButton(t.cancel());
    cancel->setObjectName(QStringLiteral("resyncCancel"));
    auto *without = new CustomFilledButton(t.runWithoutResync());
    without->setObjectName(QStringLiteral("resyncRunWithout"));
    auto *with = new CustomFilledButton(t.runWithResync());
    with->setObjectName(QStringLiteral("resyncRunWith"));
    // The order of this list is the order of the buttons; the answers are tied to the button
    // pointers further down, not to positions.
    auto *frame = new ChoiceDialogFrame(title, message, {cancel, without, with});
    frame->setObjectName(QStringLiteral("resyncQuestion"));
    auto *link = new QPushButton(QStringLiteral("What is --resync option?"));
    link->setObjectName(QStringLiteral("resyncHelpLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; "
                                       "border: none; text-align: left; padding: 6px 0 0 0; }")
                            .arg(Theme::instance()->colors().primary.name()));
    // The link leaves the question open, so the user can read the page and then answer.
    QObject::connect(link, &QPushButton::clicked, link, [] {
        const QUrl address(QString::fromLatin1(kResyncHelpAddress));
        if (!launchUrl(address))
            appLogError(QStringLiteral("Could not launch ") + address.toString());
    });
    // Right under the question.
    for (int i = 0; i < frame->layout()->count(); ++i) {
        // An item that holds a widget or a spacer has no layout; the cast then gives null and the
        // item is passed over.
        auto *box = qobject_cast<QBoxLayout *>(frame->layout()->itemAt(i)->layout());
        if (box && box->indexOf(frame->messageLabel()) >= 0)
            box->addWidget(link, 0, Qt::AlignLeft);
    }
    auto *overlay = new DialogOverlay(frame, false);
    // The button handlers go through this guard, so a click that arrives when the overlay is
    // already gone does nothing.
    QPointer<DialogOverlay> guard(overlay);
    const QList<QPair<CustomFilledButton *, int>> answers{{cancel, 0}, {without, 1}, {with, 2}};
    for (const auto &[button, answer] : answers) {
        QObject::connect(button, &QAbstractButton::clicked, overlay, [guard, answer = answer] {
            if (guard)
                guard->close(answer);
        });
    }
    overlay->open(DialogHost::hostFor(context));
    // The coroutine rests here until the overlay closes; the buttons close it with 0, 1 or 2.
    const QVariant result = co_await overlay->finished();
    // Closing without an answer leaves an invalid variant, which counts as cancelled.
    co_return result.isValid() ? result.toInt() : 0;
}

// What an import has done so far, with Cancel; read from the import's counters ten times a
// second. It closes with the import.
DialogOverlay *showImportProgress(QWidget *context,
                                  std::shared_ptr<JobTransfer::ImportProgress> progress) {
    // The handlers below share ownership of the counters, so these stay valid for as long as the
    // overlay lives, even if the import has already returned.
    const auto t = AppLocalizations::of();
    auto *content = new QWidget();
    content->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *step = new QLabel(t.importReadingFile(), content);
    step->setObjectName(QStringLiteral("importProgressText"));
    layout->addWidget(step);
    auto *bar = new QProgressBar(content);
    bar->setObjectName(QStringLiteral("importProgressBar"));
    // Busy until the file's size is known.
    bar->setRange(0, 0);
    layout->addWidget(bar);
    auto *cancel = new QPushButton(t.cancel());
    cancel->setObjectName(QStringLiteral("importCancel"));
    auto *frame = new CustomDialog(t.importingJobs(), content, {cancel});
    frame->setObjectName(QStringLiteral("importProgressDialog"));
    auto *overlay = new DialogOverlay(frame, false);
    // Cancel only raises the flag, which the import has to notice; the dialog stays until the
    // caller closes it. The greyed button shows that the press was taken.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [progress, cancel] {
        progress->cancelled = true;
        cancel->setEnabled(false);
    });
    // As a child of the overlay the timer stops with it, so no tick can reach a label or bar that
    // has been deleted.
    auto *timer = new QTimer(overlay);
    QObject::connect(timer, &QTimer::timeout, overlay, [progress, step, bar] {
        // A known number of records means the file has been read and storing has begun, so this
        // phase is tested first and the byte figures no longer matter.
        const int total = progress->recordsTotal.load();
        if (total > 0) {
            const int stored = progress->recordsStored.load();
            step->setText(AppLocalizations::of().importStoringJobs(stored, total));
            bar->setRange(0, total);
            bar->setValue(stored);
            return;
        }
        const qint64 size = progress->bytesTotal.load();
        if (size > 0) {
            // The bar counts thousandths because it takes int values and a byte count may not fit:
            // 3,000,000,000 of 6,000,000,000 bytes gives 500. The minimum keeps the value in range
            // should more bytes be read than the size said.
            bar->setRange(0, 1000);
            bar->setValue(int(std::min<qint64>(1000, progress->bytesRead.load() * 1000 / size)));
        }
    });
    timer->start(100);
    overlay->open(DialogHost::hostFor(context));
    // The overlay is returned open and nobody waits on it here; the caller must close it on each
    // way out.
    return overlay;
}

// Asks for the export file's name; nullopt when the user cancels.
QCoro::Task<std::optional<QString>> askExportFileName(QWidget *context) {
    // The typed name comes back trimmed but otherwise unchecked; exportJobs has
    // JobTransfer::exportFileName judge it.
    const auto t = AppLocalizations::of();
    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(t.fileName(), content));
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("exportFileNameField"));
    field->setPlaceholderText(t.jsonAppendedAutomatically());
    field->setMinimumWidth(320);
    layout->addWidget(field);
    auto *cancel = new QPushButton(t.cancel());
    cancel->setObjectName(QStringLiteral("exportFileNameCancel"));
    auto *ok = new QPushButton(t.ok());
    ok->setObjectName(QStringLiteral("exportFileNameOk"));
    auto *frame = new CustomDialog(t.exportFileName(), content, {cancel, ok});
    frame->setObjectName(QStringLiteral("exportFileNameDialog"));
    auto *overlay = new DialogOverlay(frame, false);
    QPointer<DialogOverlay> guard(overlay);
    // Closing without a value is what tells Cancel from an empty name further down.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    // Shared by the OK button and the Enter key. An empty field still closes with a valid, empty
    // text, so it is not taken for a cancel.
    auto accept = [guard, field] {
        if (guard)
            guard->close(field->text().trimmed());
    };
    QObject::connect(ok, &QPushButton::clicked, overlay, accept);
    QObject::connect(field, &QLineEdit::returnPressed, overlay, accept);
    overlay->open(DialogHost::hostFor(context));
    // Focus is set after opening, when the field is on screen and can take it.
    field->setFocus();
    const QVariant answer = co_await overlay->finished();
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

} // namespace

// Returns null, with nothing logged or built, when there is no host to open over. The width
// follows the window between two limits: a window 1000 wide gives 980, one of 1920 gives 1200, and
// one of 500 still gives 640.
JobManagerDialog *JobManagerDialog::show(QWidget *context, std::optional<qint64> jobId) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    UsageDataCollector::instance()->logEvent(QStringLiteral("open_job_manager"));
    auto *manager = new JobManagerDialog(jobId);
    // The frame around the table; a narrow window still shows the whole dialog.
    const int width = qMin(kManagerBodyWidth + 60, qMax(640, host->window()->width() - 20));
    auto *overlay = new DialogOverlay(new DraggableDialog(manager, width, kManagerBodyHeight + 170),
                                      true, DialogOverlay::Placement::fillLayer);
    // Set before the overlay opens, because closeManager needs it to close anything; without it
    // the close button does nothing.
    manager->m_overlay = overlay;
    overlay->open(host);
    return manager;
}

// Builds the whole dialog, connects the notifiers and starts the first reading. The table stays
// behind the spinner until that reading ends.
JobManagerDialog::JobManagerDialog(std::optional<qint64> jobId, QWidget *parent)
    : QWidget(parent)
    , m_model(new JobTableModel(this))
    , m_rereadTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("jobManagerDialog"));
    const auto t = AppLocalizations::of();
    // Known before the first reading, since readJobs hands the name to the model. It stays empty
    // while no connection is selected.
    if (const auto &selected = ConnectionController::instance()->selectedConnection())
        m_connectionName = selected->displayName;
    // The row does not exist yet, so only the id and the wish to scroll are kept; readJobs carries
    // the scroll out when the job turns up.
    if (jobId) {
        m_selectedJobId = *jobId;
        m_scrollToSelection = true;
    }

    auto *titleRow = new QWidget();
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(CustomDialog::makeTitleLabel(t.jobs()), 1);
    auto *menuButton = new QToolButton(titleRow);
    menuButton->setObjectName(QStringLiteral("jobManagerMenu"));
    setLocalizedToolTip(menuButton, [] { return AppLocalizations::of().exportOrImportJobs(); });
    ThemedIcon::follow(menuButton, QStringLiteral("settings"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    auto *menu = new QMenu(menuButton);
    // With this dialog as the context, the action is cut off when the dialog goes.
    menu->addAction(ThemedIcon::icon(QStringLiteral("upload")), t.export_(), this, [this] {
        UsageDataCollector::instance()->logEvent(QStringLiteral("click_export_jobs"));
        exportJobs();
    });
    menu->addAction(ThemedIcon::icon(QStringLiteral("download")), t.import(), this, [this] {
        UsageDataCollector::instance()->logEvent(QStringLiteral("click_import_jobs"));
        importJobs();
    });
    // Setting the menu does not hand it over; the button owns it as its parent.
    menuButton->setMenu(menu);
    titleLayout->addWidget(menuButton);
    auto *closeButton = new QPushButton(ThemedIcon::icon(QStringLiteral("close")), QString());
    closeButton->setObjectName(QStringLiteral("jobManagerClose"));
    setLocalizedToolTip(closeButton, [] { return AppLocalizations::of().close(); });
    ThemedIcon::follow(closeButton, QStringLiteral("close"));
    closeButton->setFlat(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QPushButton::clicked, this, &JobManagerDialog::closeManager);
    titleLayout->addWidget(closeButton);

    auto *content = new QWidget();
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // The order of the pages matters: the spinner is page 0 and the table page 1, and refreshJobs
    // and readJobs switch between them by these numbers.
    m_body = new QStackedWidget(content);
    m_body->setMinimumHeight(kManagerBodyHeight - 40);
    auto *spinnerBox = new QWidget(m_body);
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new CircularProgressIndicator(36, spinnerBox), 0, Qt::AlignCenter);
    m_body->addWidget(spinnerBox);
    m_table = new QTableView(m_body);
    m_table->setObjectName(QStringLiteral("jobTable"));
    m_table->setModel(m_model);
    // A view does not take ownership of its delegates, so the table is made their parent.
    m_table->setItemDelegateForColumn(JobTableModel::name, new JobNameDelegate(m_table));
    m_table->setItemDelegateForColumn(JobTableModel::expander, new JobIconDelegate(m_table));
    m_table->setItemDelegateForColumn(JobTableModel::history, new JobIconDelegate(m_table));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kManagerRowHeight);
    // Fixed is the starting mode for each column; the calls below loosen it for those that follow
    // their contents or stretch.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < JobTableModel::columnTotal; ++c)
        m_table->setColumnWidth(c, JobTableModel::kColumnWidths[c]);
    // Short columns as wide as their title and texts (titles are longer in some languages);
    // the places share what is left: in a window of the default size the history column stays
    // in view instead of behind a horizontal scroll.
    for (const int c :
         {int(JobTableModel::type), int(JobTableModel::upcoming), int(JobTableModel::lastExecution),
          int(JobTableModel::created), int(JobTableModel::history)})
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(JobTableModel::destination,
                                                      QHeaderView::Stretch);
    // The name and the two places share what the short columns leave, by what their texts need
    // (the name no wider than its usual width): whichever needs least is shown whole first, and
    // each of the others gets an equal share of the rest, never less than its title. So no
    // column is cut while another is wider than its texts. The destination stretches.
    const auto fitName = [this] {
        // Put off to the next turn of the event loop, so that the view and its header have dealt
        // with the same model signal before their sizes are read. The table as context drops the
        // call if it is destroyed first.
        QTimer::singleShot(0, m_table, [this] {
            QHeaderView *header = m_table->horizontalHeader();
            // sizeHintForColumn is protected in QTableView but public in its base class, so it is
            // called through a base pointer.
            auto *view = static_cast<QAbstractItemView *>(m_table);
            const int name = JobTableModel::name;
            const int source = JobTableModel::source;
            const int destination = JobTableModel::destination;
            // Starts from the visible width and takes off each shown column that is not among the
            // three being shared out.
            int room = m_table->viewport()->width();
            for (int c = 0; c < JobTableModel::columnTotal; ++c)
                if (c != name && c != source && c != destination && !header->isSectionHidden(c))
                    room -= header->sectionSize(c);
            // floor is the width of the column's title, need the width its texts ask for, and
            // width the result.
            struct Share {
                int column;
                int floor;
                int need;
                int width = 0;
            };
            QList<Share> shares{
                {name, header->sectionSizeHint(name),
                 std::min(JobTableModel::kColumnWidths[name], view->sizeHintForColumn(name) + 36)},
                {source, header->sectionSizeHint(source), view->sizeHintForColumn(source) + 16},
                {destination, header->sectionSizeHint(destination),
                 view->sizeHintForColumn(destination) + 16}};
            // A need below the title's width is raised to it first, as the sort and the shares
            // below work from needs.
            for (Share &share : shares)
                share.need = std::max(share.need, share.floor);
            // The smallest need goes first, so what it leaves unused is passed on to the wider
            // columns.
            std::sort(shares.begin(), shares.end(),
                      [](const Share &a, const Share &b) { return a.need < b.need; });
            // With 600 to share and needs of 100, 300 and 400, the first has a fair part of 200
            // but takes 100; 500 is left for two, so both get 250. When there is too little room
            // the floors win, and the columns together become wider than the view.
            int left = room;
            for (qsizetype i = 0; i < shares.size(); ++i) {
                Share &share = shares[i];
                const int fair = left / int(shares.size() - i);
                share.width = std::max(share.floor, std::min(share.need, fair));
                left -= share.width;
            }
            // The destination is left out because its stretch mode sets its width; what the other
            // two leave falls to it.
            for (const Share &share : std::as_const(shares))
                if (share.column != destination)
                    m_table->setColumnWidth(share.column, share.width);
        });
    };
    // The needs depend on the texts, so the widths are worked out again when the rows are replaced
    // or when expanding a job adds some.
    connect(m_model, &QAbstractItemModel::modelReset, m_table, fitName);
    connect(m_model, &QAbstractItemModel::rowsInserted, m_table, fitName);
    // The expander holds one chevron: no wider than its own width.
    m_table->horizontalHeader()->setMinimumSectionSize(
        JobTableModel::kColumnWidths[JobTableModel::expander]);
    // The view's own selection is off because the chosen job is marked by the model, from the id
    // that selectRow hands it.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setMouseTracking(true);
    m_table->viewport()->setCursor(Qt::PointingHandCursor);
    m_body->addWidget(m_table);
    contentLayout->addWidget(m_body, 1);
    // Mouse presses go to the viewport and not to the table, so the filter has to sit there for
    // eventFilter to see them.
    m_table->viewport()->installEventFilter(this);
    connect(m_table, &QTableView::clicked, this, &JobManagerDialog::onCellClicked);
    QHeaderView *header = m_table->horizontalHeader();
    // The table's built-in sorting is not used; onHeaderClicked decides which columns sort, and no
    // arrow shows until one has been clicked.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &JobManagerDialog::onHeaderClicked);

    auto *buttons = new QHBoxLayout();
    // Makes one button of the row. Those that need a chosen job are also collected in
    // m_selectionButtons, which updateButtons greys together.
    auto addButton = [&](const QString &text, const QString &name, std::function<void()> action,
                         bool needsSelection) {
        auto *button = new CustomFilledButton(text, std::move(action));
        button->setObjectName(name);
        buttons->addWidget(button);
        if (needsSelection)
            m_selectionButtons.append(button);
        return button;
    };
    addButton(
        t.addJob(), QStringLiteral("jobManagerAdd"), [this] { addJob(); }, false);
    addButton(
        t.editJob(), QStringLiteral("jobManagerEdit"), [this] { editJob(); }, true);
    addButton(
        t.duplicate(), QStringLiteral("jobManagerDuplicate"), [this] { duplicateJob(); }, true);
    addButton(
        t.delete_(), QStringLiteral("jobManagerDelete"), [this] { deleteJob(); }, true);
    auto *divider = new QFrame(content);
    divider->setFixedSize(1, 20);
    divider->setStyleSheet(QStringLiteral("background: gray;"));
    buttons->addWidget(divider);
    addButton(
        t.dryRun(), QStringLiteral("jobManagerDryRun"), [this] { dryRun(); }, true);
    // Kept in a member because updateButtons changes its label while the chosen job is running.
    m_run = addButton(
        t.run(), QStringLiteral("jobManagerRun"), [this] { run(); }, true);
    contentLayout->addLayout(buttons);

    // The dialog frame gets no buttons of its own; the row built above belongs to the content.
    auto *frame = new CustomDialog(titleRow, content, {}, 15, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // Group changes come in bursts while jobs run: one reading of the jobs per half second.
    m_rereadTimer->setSingleShot(true);
    m_rereadTimer->setInterval(500);
    connect(m_rereadTimer, &QTimer::timeout, this, [this] { readJobs(); });
    connect(CoreTransferredNotifier::instance(), &CoreTransferredNotifier::changed, this,
            &JobManagerDialog::scheduleReread);
    // The Run label needs only the monitor's list, not the jobs read again.
    connect(CoreStatsNotifier::instance(), &CoreStatsNotifier::changed, this,
            &JobManagerDialog::updateButtons);
    connect(JobStatusNotifier::instance(), &JobStatusNotifier::changed, this,
            &JobManagerDialog::updateButtons);
    // Jobs belong to a connection: a manager opened before the program had one (or while the
    // user switches) shows the jobs of the connection selected now.
    connect(ConnectionController::instance(), &ConnectionController::selectedConnectionChanged,
            this, [this] {
                // The signal may come without a change of name. Only a different name, or going
                // from none to one or back, is worth a new reading.
                std::optional<QString> name;
                if (const auto &selected = ConnectionController::instance()->selectedConnection())
                    name = selected->displayName;
                if (name == m_connectionName)
                    return;
                m_connectionName = name;
                readJobs();
            });
    // Sets the buttons now, while no jobs are there; readJobs sets them again when it is done.
    updateButtons();
    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // being awaited.
    readJobs();
}

// Remembers where the mouse went down, because the table's clicked signal carries only the cell
// and onCellClicked has to tell the schedule mark from the rest of the name cell. The event is
// passed on, so the table still sees the press.
bool JobManagerDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_table->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pressPosition = static_cast<QMouseEvent *>(event)->position().toPoint();
    return QWidget::eventFilter(watched, event);
}

// Cells with an action of their own return from their case; a break falls through to selecting the
// row, which is also what a plain cell does.
void JobManagerDialog::onCellClicked(const QModelIndex &index) {
    const int row = index.row();
    switch (index.column()) {
    // The arrow works only on a job with extra destinations; elsewhere a click in this column
    // selects the row.
    case JobTableModel::expander:
        if (index.data(JobTableModel::hasChildrenRole).toBool()) {
            m_model->toggleExpanded(index.data(JobTableModel::jobIdRole).toLongLong());
            return;
        }
        break;
    case JobTableModel::name: {
        // Only the rectangle is filled in, which must be enough for scheduleMarkRect. It is in
        // viewport coordinates, as is the remembered press position.
        QStyleOptionViewItem option;
        option.rect = m_table->visualRect(index);
        if (JobNameDelegate::scheduleMarkRect(option, index).contains(m_pressPosition)) {
            showSchedule(row);
            return;
        }
        break;
    }
    // Opens the schedule only where the cell shows a time: on a scheduled job's own row with text
    // in it. Otherwise the click selects.
    case JobTableModel::upcoming:
        if (!index.data(JobTableModel::isChildRole).toBool() &&
            index.data(JobTableModel::isScheduledRole).toBool() &&
            !index.data().toString().isEmpty()) {
            showSchedule(row);
            return;
        }
        break;
    // History opens for the row pressed, whether or not it is the chosen one, and leaves the
    // selection as it was.
    case JobTableModel::history:
        showHistory(row);
        return;
    default:
        break;
    }
    selectRow(row);
}

// The first click on a column sorts it ascending, the second descending, the third ascending
// again; changing to another column starts with ascending.
void JobManagerDialog::onHeaderClicked(int column) {
    if (!JobTableModel::isSortable(column))
        return;
    // A second click on the same column turns its order round.
    const Qt::SortOrder order =
        m_model->sortColumn() == column && m_model->sortOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    // The indicator only draws the arrow; the rows are put in order by the call to the model, so
    // both must get the same column and order.
    QHeaderView *header = m_table->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, order);
    m_model->sort(column, order);
}

// Does nothing when the dialog was made without show, or when its overlay is already gone.
void JobManagerDialog::closeManager() {
    if (m_overlay)
        m_overlay->close();
}

// A running timer is left alone. Starting it afresh would push the reading back at each change,
// and a steady stream would put it off for good; as it is, changes at 0, 200 and 400 ms lead to
// one reading at 500.
void JobManagerDialog::scheduleReread() {
    if (!m_rereadTimer->isActive())
        m_rereadTimer->start();
}

// Reads the jobs anew and brings the table, selection, scroll position and buttons into line with
// them. It shows no spinner of its own, so the regular readings do not make the table flicker.
QCoro::Task<> JobManagerDialog::readJobs() {
    QPointer<JobManagerDialog> self(this);
    auto reading = Job::getAll();
    QList<Job> jobs;
    try {
        jobs = co_await std::move(reading);
    } catch (const std::exception &error) {
        // A failed reading is only logged; the list stays empty and the table is shown without
        // rows instead of a spinner that never ends.
        appLogDebug(QStringLiteral("Reading the jobs failed: ") + QString::fromUtf8(error.what()));
    }
    // No member may be touched between the wait and this check.
    if (!self)
        co_return;
    // The rows go in first and the selection after them, so that it is applied to the new rows.
    m_model->setJobs(jobs, m_connectionName, QDateTime::currentDateTime());
    m_model->setSelectedJobId(m_selectedJobId);
    m_loading = false;
    m_body->setCurrentIndex(1);
    // The scroll is done once. If the job is not listed yet, the wish stays for the next reading;
    // after that, later readings leave the user's scroll position alone.
    if (m_scrollToSelection) {
        const int row = m_model->rowOf(m_selectedJobId);
        if (row >= 0) {
            m_scrollToSelection = false;
            // The rows just set are laid out only later: until then the scroll range is that of
            // the rows before, and a scroll into it stops short of a row further down.
            m_table->doItemsLayout();
            m_table->scrollTo(m_model->index(row, JobTableModel::name),
                              QAbstractItemView::PositionAtCenter);
        }
    }
    // The chosen job may have gone with this reading, so the buttons are judged after the model
    // has the new rows.
    updateButtons();
    Q_EMIT jobsRead();
}

// The reading with a spinner, for changes the user made in the editor or by an import. readJobs
// brings the table back also when the reading fails, so the spinner cannot stay.
QCoro::Task<> JobManagerDialog::refreshJobs() {
    m_loading = true;
    m_body->setCurrentIndex(0);
    auto reading = readJobs();
    co_await std::move(reading);
}

// The job is looked up in the model at each call, so callers get it as last read, or nothing. -1
// is the mark for no choice.
std::optional<Job> JobManagerDialog::selectedJob() const {
    if (m_selectedJobId == -1)
        return std::nullopt;
    return m_model->jobById(m_selectedJobId);
}

void JobManagerDialog::selectRow(int row) {
    if (row < 0 || row >= m_model->rows().size())
        return;
    // The mark is stored as text, and only the exact word "false" lets a row be chosen; a job
    // without the mark is refused too.
    const Job &job = m_model->rows().at(row);
    // Extra destinations are shown under their parent but cannot be chosen on their own.
    if (job.isChildJob.valueOr(QString()) != QLatin1String("false"))
        return;
    // A job without an id falls back to -1, which is the same as choosing nothing.
    m_selectedJobId = job.id.valueOr(-1);
    m_model->setSelectedJobId(m_selectedJobId);
    updateButtons();
}

// Gives the server's numbers of the runs in progress for the chosen job and its extra
// destinations. These are not the ids of saved jobs: the group's savedJobId links the two.
QList<qint64> JobManagerDialog::runningJobIds() const {
    QList<qint64> running;
    const std::optional<Job> job = selectedJob();
    if (!job)
        return running;
    // Runs of an extra destination count as runs of the job, so their ids are looked for as well.
    QSet<qint64> candidates{job->id.valueOr(0)};
    for (qint64 id : m_model->listedIds(*job))
        candidates.insert(id);
    // A run is followed from the moment the server took it, before its first figures came: one
    // started a moment ago runs too.
    QList<qint64> followed = JobStatusNotifier::instance()->registeredJobs();
    // The monitor's list is added to the registered runs, so a run known to either one is found.
    for (const JobStatsItemJobId &entry : CoreStatsNotifier::instance()->state())
        followed.append(entry.jobId);
    // Run 12 is looked up under the group name "job/12".
    for (const qint64 jobId : std::as_const(followed)) {
        const JobGroupInfoPtr group = JobGroupManager::instance()->getJobGroupInfoNoWait(
            QStringLiteral("job/") + QString::number(jobId));
        // A run counts only if its group is known, unfinished and tied to one of the wanted saved
        // jobs. The same number can come from both lists, so one already taken is left out.
        if (group && !group->isFinished && group->savedJobId &&
            candidates.contains(*group->savedJobId) && !running.contains(jobId))
            running.append(jobId);
    }
    return running;
}

// Called after readings, on selection and at each change of the notifiers, so it works only from
// what is in memory. Muting does not block a button, which is why the actions themselves test for
// a chosen job.
void JobManagerDialog::updateButtons() {
    const bool selected = selectedJob().has_value();
    const auto t = AppLocalizations::of();
    // Always pressable; grey while there is nothing to act on, and the tooltip says why.
    for (CustomFilledButton *button : std::as_const(m_selectionButtons))
        button->setMuted(!selected, t.selectJobFirst());
    m_run->setText(runningJobIds().isEmpty() ? t.run() : t.running());
    m_run->update();
}

// The editor opens and this returns at once. The editor calls back when the list should be read
// again, and the guard covers a manager closed before that.
void JobManagerDialog::addJob() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_add_job"));
    QPointer<JobManagerDialog> self(this);
    openJobEditor(this, JobDialogMode::add, JobDialogType::sync, std::nullopt, 0, [self] {
        if (self)
            self->refreshJobs();
    });
}

void JobManagerDialog::editJob() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_edit_job"));
    const std::optional<Job> job = selectedJob();
    if (!job)
        return;
    QPointer<JobManagerDialog> self(this);
    // Type 9 opens as a copy job; any other type, also the two-way 8 or none at all, opens as a
    // sync job.
    openJobEditor(this, JobDialogMode::edit,
                  job->type.valueOr(0) == 9 ? JobDialogType::copy : JobDialogType::sync, *job, 0,
                  [self] {
                      if (self)
                          self->refreshJobs();
                  });
}

// Stores a copy of the chosen job and its extra destinations under a title of its own, then reads
// the list again.
QCoro::Task<> JobManagerDialog::duplicateJob() {
    const std::optional<Job> job = selectedJob();
    if (!job)
        co_return;
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_duplicate_job"));
    QPointer<JobManagerDialog> self(this);
    // The titles in the table's rows are passed along so that the copy's title can be kept apart
    // from them.
    QStringList taken;
    for (const Job &row : m_model->rows())
        taken.append(row.title.valueOr(QString()));
    const QString title = JobStore::duplicateTitle(job->title.valueOr(QString()), taken);
    QList<Job> children;
    // The result is used without a test, so listedIds must give only ids that jobById finds.
    for (qint64 id : m_model->listedIds(*job))
        children.append(*m_model->jobById(id));
    auto copying = JobStore::duplicateJob(*job, children, title,
                                          QDateTime::currentDateTime().toString(kManagerTimeFormat),
                                          m_connectionName);
    // The message is kept and shown after the check below, since in the catch block the dialog
    // might already be gone.
    QString failure;
    try {
        co_await std::move(copying);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        showAlertDialog(this, AppLocalizations::of().error(), failure, AppLocalizations::of().ok());
    // Read again after a failure too, so the table shows what is really stored.
    auto reading = readJobs();
    co_await std::move(reading);
}

// Asks first, then deletes the job as it was when the button was pressed; choosing another row
// while the question is open changes nothing.
QCoro::Task<> JobManagerDialog::deleteJob() {
    const std::optional<Job> job = selectedJob();
    if (!job)
        co_return;
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_delete_job"));
    QPointer<JobManagerDialog> self(this);
    const auto t = AppLocalizations::of();
    auto asking = showChoiceDialog(
        t.confirmDelete(), t.confirmDeleteThisJob(job->title.valueOr(QString())),
        {ButtonAction::closeWith(t.cancel(), false), ButtonAction::closeWith(t.delete_(), true)});
    const bool confirmed = co_await std::move(asking);
    // Both a refusal and a manager closed during the question end here, before anything is
    // deleted.
    if (!self || !confirmed)
        co_return;
    auto deleting = JobStore::deleteJob(*job);
    QString failure;
    try {
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        showAlertDialog(this, t.error(), failure, t.ok());
    // Runs after a failed deletion as well, so the table does not rest on a guess.
    auto reading = readJobs();
    co_await std::move(reading);
    // Comes after the deletion, so the schedule is worked out from the jobs that remain. It uses
    // no member of the dialog, so no further check is needed after the wait.
    TaskScheduler::instance()->rescheduleTasks();
}

// Passes the job and its extra destinations to the dry-run hook. A hook that was not filled in
// tests as false, and the user gets a notice instead.
void JobManagerDialog::dryRun() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_dry_run_job"));
    const std::optional<Job> job = selectedJob();
    if (!job)
        return;
    QList<Job> children;
    for (qint64 id : m_model->listedIds(*job))
        children.append(*m_model->jobById(id));
    if (jobEditorHooks().showDryRun)
        jobEditorHooks().showDryRun(this, *job, children);
    else
        showFeatureComingSoonDialog(this);
}

// Checks and questions come in a fixed order: destinations first, then runs in progress, then for
// a two-way job the resync question. Nothing is stopped or started until the ones before it are
// settled.
QCoro::Task<> JobManagerDialog::run() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_run_job"));
    const std::optional<Job> job = selectedJob();
    if (!job)
        co_return;
    QPointer<JobManagerDialog> self(this);
    // Taken before the first wait, while the selection is still the one the user pressed Run on;
    // afterwards it may be another.
    const QList<qint64> running = runningJobIds();
    // Each listed extra destination as stored now; a deleted one is left out.
    QList<Job> extras;
    for (qint64 id : JobStore::childIdsOf(*job).value_or(QList<qint64>())) {
        // A reading that throws drops just that destination, and the others still run.
        auto reading = Job::get(id);
        try {
            Job extra = co_await std::move(reading);
            if (extra.id.hasValue())
                extras.append(extra);
        } catch (const std::exception &) {
        }
    }
    // One check after the loop is enough, because the loop touches only local values and the
    // store.
    if (!self)
        co_return;
    const auto t = AppLocalizations::of();
    // A destination that would take the run into its own source stops the whole run, before
    // anything else is asked or stopped.
    QList<Job> places{*job};
    // The job itself stands first, then the extra destinations, and the first refusal found is the
    // one shown.
    places.append(extras);
    for (const Job &place : places) {
        if (const auto refusal = JobRunPlan::placesRefusal(place)) {
            showAlertDialog(this, t.error(), *refusal, t.ok());
            co_return;
        }
    }
    if (!running.isEmpty()) {
        auto asking = askToStopJobs(this, t.jobAlreadyProgress(), t.stopAndRunAgain(), running);
        const bool proceed = co_await std::move(asking);
        // Unless the user agrees, the old runs go on and no new one starts.
        if (!self || !proceed)
            co_return;
        // Sent at once, each; nothing here waits for the server's answers.
        for (qint64 id : running) {
            // The task runs on without being awaited, so the stops go out one after the other
            // without a pause between them.
            auto stop = JobStatusNotifier::instance()->stopByUser(id);
            Q_UNUSED(stop);
        }
    }
    // Type 8 is the two-way sync. It takes a path of its own and is started without the extra
    // destinations.
    if (job->type.valueOr(0) == 8) {
        auto bisync = runBisync(*job);
        co_await std::move(bisync);
        co_return;
    }
    auto starting = startRun(*job, extras, false);
    co_await std::move(starting);
}

// Decides from the job's latest run whether to ask about a resync. No run yet, a failed one or a
// stopped one leads to the question; after any other result the job starts straight away without
// it.
QCoro::Task<> JobManagerDialog::runBisync(Job job) {
    QPointer<JobManagerDialog> self(this);
    auto reading = History::getLatestHistoryOfJob(job.id.valueOr(0));
    std::optional<QString> status;
    // Stays false when the history cannot be read, so the user is then asked as for a first run
    // instead of the job starting unasked.
    bool hasRun = false;
    try {
        const History latest = co_await std::move(reading);
        hasRun = latest.id.hasValue();
        status = latest.status.value();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // A stopped two-way sync left its listings as unfinished as a failed one.
    const bool failedBefore =
        hasRun && (status == QStringLiteral("error") || status == QStringLiteral("stopped"));
    // A latest run with another status, or with none recorded, is reason enough to start without a
    // question.
    if (hasRun && !failedBefore) {
        auto starting = startRun(job, {}, false);
        co_await std::move(starting);
        co_return;
    }
    const bool stopped = status == QStringLiteral("stopped");
    const auto t = AppLocalizations::of();
    // Past the return above, a job that did not fail before can only be one that never ran, hence
    // the first-run text.
    const QString message = !failedBefore ? t.confirmRunBisyncJobWithResyncItIsFirstRun()
                            : stopped     ? t.confirmRunBisyncJobWasStoppedBefore()
                                          : t.confirmRunBisyncJobWasFailedBefore();
    auto asking = askResync(this, t.confirmRun(), message);
    const int choice = co_await std::move(asking);
    // 0 stands for cancel and also for a question closed without an answer.
    if (!self || choice == 0)
        co_return;
    // Answer 2 runs with the resync flag, answer 1 without it.
    auto starting = startRun(job, {}, choice == 2);
    co_await std::move(starting);
}

// Starts the job together with its extra destinations and closes the manager if that worked. If it
// did not, the dialog stays open with its selection.
QCoro::Task<> JobManagerDialog::startRun(Job job, QList<Job> extras, bool withResync) {
    JobRunFlags flags;
    flags.withResync = withResync;
    // The chosen job goes first, followed by the extra destinations in their stored order.
    QList<Job> jobs{job};
    jobs.append(extras);
    QPointer<JobManagerDialog> self(this);
    auto starting = startRunsAskedByUser(this, jobs, flags);
    const bool started = co_await std::move(starting);
    if (!started || !self)
        co_return;
    const QString title = job.title.valueOr(QString());
    // The note is shown on the main page because the manager is closed just before it and could
    // not carry it.
    QWidget *host = DialogHost::mainPage();
    closeManager();
    if (host)
        Toast::show(host, AppLocalizations::of().jobStartedMessage(title), 3000);
}

// Shows the times stored in the row's options. Text that is not valid JSON gives an empty object,
// and so five empty fields.
void JobManagerDialog::showSchedule(int row) {
    if (row < 0 || row >= m_model->rows().size())
        return;
    const QJsonObject options =
        QJsonDocument::fromJson(m_model->rows().at(row).configJson.valueOr(QString()).toUtf8())
            .object();
    // The values are filled in by position and must follow the member order of Texts: days of the
    // week come before days of the month here.
    const ScheduleFields::Texts texts{
        managerOptionText(options, "minutes"), managerOptionText(options, "hours"),
        managerOptionText(options, "daysOfWeek"), managerOptionText(options, "daysOfMonth"),
        managerOptionText(options, "months")};
    QPointer<JobManagerDialog> self(this);
    // The chosen month index is kept in the manager, so the next schedule opened from it starts
    // where the last one was left.
    SchedulingDialog::show(this, texts, m_selectedMonthIndex, [self](int index) {
        if (self)
            self->m_selectedMonthIndex = index;
    });
}

// Opens the history of a whole job. Pressed on an extra destination's row, it opens the parent's
// history on the tab of that destination.
void JobManagerDialog::showHistory(int row) {
    if (row < 0 || row >= m_model->rows().size())
        return;
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_job_history"));
    const Job pressed = m_model->rows().at(row);
    std::optional<Job> first;
    // Neither word means the row cannot be placed; first then stays empty and nothing opens.
    const QString child = pressed.isChildJob.valueOr(QString());
    if (child == QLatin1String("false")) {
        first = pressed;
    } else if (child == QLatin1String("true")) {
        // The parent's id is stored as text. If it is not a number, or the parent is not in the
        // model, no history is shown.
        bool ok = false;
        const qint64 parentId = pressed.parentId.valueOr(QString()).toLongLong(&ok);
        if (ok)
            first = m_model->jobById(parentId);
    }
    if (!first)
        return;
    QList<Job> jobs{*first};
    // Tab 0 is the job itself, and it remains the choice when no destination matches.
    int tab = 0;
    for (qint64 id : m_model->listedIds(*first)) {
        const Job extra = *m_model->jobById(id);
        jobs.append(extra);
        // The pressed destination is found by its remote and path. The tab is its place in the
        // list just added to: the second extra destination makes the list 3 long and gets tab 2.
        if (extra.dstRemote.value() == pressed.dstRemote.value() &&
            extra.dstPath.value() == pressed.dstPath.value() && child == QLatin1String("true"))
            tab = int(jobs.size()) - 1;
    }
    if (jobEditorHooks().showRunHistory)
        jobEditorHooks().showRunHistory(this, jobs, tab);
    else
        showFeatureComingSoonDialog(this);
}

// Asks for a folder and a name, writes the jobs to a temporary file on this computer and has the
// server copy it to the chosen place.
QCoro::Task<> JobManagerDialog::exportJobs() {
    QPointer<JobManagerDialog> self(this);
    const auto t = AppLocalizations::of();
    if (!serverSharesTheseFiles()) {
        showAlertDialog(this, t.error(), t.jobTransferNeedsThisComputer(), t.close());
        co_return;
    }
    BrowseRemoteFolderDialog::Arguments arguments;
    arguments.title = t.selectExportLocation();
    auto picking = BrowseRemoteFolderDialog::pick(arguments, this);
    const FileItemPtr folder = co_await std::move(picking);
    // Picking no folder ends the export without a message, as does cancelling the name below.
    if (!self || !folder)
        co_return;
    auto naming = askExportFileName(this);
    const std::optional<QString> typed = co_await std::move(naming);
    if (!self || !typed)
        co_return;
    // There are two kinds of refusal: no value means a name that cannot be used, which is
    // reported, and an empty one ends the export silently.
    const std::optional<QString> name = JobTransfer::exportFileName(*typed);
    if (!name) {
        showAlertDialog(this, t.error(), t.exportFileNameNotValid(), t.close());
        co_return;
    }
    if (name->isEmpty())
        co_return;
    // A folder of our own (0700), removed with the file once the copy is done.
    QTemporaryDir privateDir;
    // Without a temporary folder the path stays empty, which the write below treats as a failure
    // before it opens anything.
    const QString path = privateDir.isValid() ? privateDir.filePath(*name) : QString();
    QFile file(path);
    // Taken from the model after the questions, so the export holds the list as last read, which
    // may be newer than when the menu was opened.
    const QByteArray text = JobTransfer::exportText(m_model->allJobs());
    // The flush belongs to the test: write may only fill a buffer, and a full disk can show first
    // when it is emptied. The tests stop at the first that fails.
    const bool written = !path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(text) == text.size() && file.flush();
    // Closed before the copy starts, so the server reads a finished file that is no longer held
    // open here.
    file.close();
    if (!written) {
        appLogDebug(QStringLiteral("Error exporting jobs: ") + file.errorString());
        showAlertDialog(this, t.error(), QStringLiteral("Error exporting jobs"), t.close());
        co_return;
    }
    appLogDebug(QStringLiteral("Jobs exported to: ") + path);
    // The temporary folder lives in this coroutine until it ends, so the file is still there while
    // the copy is awaited.
    auto copying = FileOperation::copyLocalFileToRemote(AppContext::instance(), path, folder);
    const bool copied = co_await std::move(copying);
    // A copy that failed ends here without the success message.
    if (!self || !copied)
        co_return;
    showAlertDialog(this, t.success(),
                    t.jobExportSuccessMsg(*name, folder->Path, folder->Remote.value_or(QString())),
                    t.close());
}

// Has the server copy the chosen file into a temporary folder, stores the jobs from it and reads
// the list again. The progress dialog must be closed on each way out, also when the manager is
// gone.
QCoro::Task<> JobManagerDialog::importJobs() {
    QPointer<JobManagerDialog> self(this);
    const auto t = AppLocalizations::of();
    if (!serverSharesTheseFiles()) {
        showAlertDialog(this, t.error(), t.jobTransferNeedsThisComputer(), t.close());
        co_return;
    }
    BrowseRemoteFolderDialog::Arguments arguments;
    arguments.title = t.selectFileToImport();
    arguments.selectFile = true;
    arguments.fileExtension = QStringLiteral(".json");
    auto picking = BrowseRemoteFolderDialog::pick(arguments, this);
    const FileItemPtr picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    // A big file takes a while: what is happening shows from here on, with a way out.
    auto progress = std::make_shared<JobTransfer::ImportProgress>();
    QPointer<DialogOverlay> progressDialog = showImportProgress(this, progress);
    // Holds its own guard and no pointer to the manager, so it can still be called after the
    // manager was closed.
    const auto closeProgress = [progressDialog] {
        if (progressDialog)
            progressDialog->close();
    };
    QTemporaryDir privateDir;
    // The local copy gets a name made from the current time, whatever the chosen file is called.
    const QString path =
        privateDir.isValid()
            ? privateDir.filePath(JobTransfer::stampedFileName(QDateTime::currentDateTime()))
            : QString();
    // -1 stands for failure from the start, so a missing temporary folder and a failed copy end in
    // the same message.
    qint64 copied = -1;
    if (!path.isEmpty()) {
        // The copy does not get the progress object. A cancel pressed meanwhile is kept in its
        // flag, which is first handed on with importFile.
        auto copying = FileOperation::copyRemoteFileToLocal(AppContext::instance(), picked, path);
        copied = co_await std::move(copying);
    }
    // The progress dialog has an overlay of its own and does not go with the manager, so it is
    // closed before leaving.
    if (!self) {
        closeProgress();
        co_return;
    }
    // The file itself is looked for too, not just the copy's result, because the import reads it
    // from disk.
    if (copied == -1 || !QFileInfo(path).isFile()) {
        closeProgress();
        showAlertDialog(this, t.error(), t.jobImportErrorMsg(), t.close());
        co_return;
    }
    // Progress is shared with the open dialog: the import writes the counters that the dialog's
    // timer reads, and the dialog sets the cancel flag.
    auto importing = JobTransfer::importFile(path, QDateTime::currentDateTime(), progress);
    JobTransfer::ImportResult result;
    QString failure;
    try {
        result = co_await std::move(importing);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Closed before the check on the manager, so it goes in each case, and before the messages, so
    // it does not lie beside them.
    closeProgress();
    if (!self)
        co_return;
    using Kind = JobTransfer::ImportProblem::Kind;
    // Tested before the errors, since a cancel also arrives as a problem but is the user's own
    // wish and gets a plain message.
    if (result.problem && result.problem->kind == Kind::cancelled) {
        appLogDebug(QStringLiteral("Importing jobs was cancelled: ") + path);
        showAlertDialog(this, t.import(), t.jobImportCancelled(), t.close());
        co_return;
    }
    // An import can fail in two ways, by an exception or by a reported problem. The log takes the
    // exception's text if there is one, else the problem's detail.
    if (!failure.isEmpty() || result.problem) {
        appLogDebug(QStringLiteral("Error importing jobs: ") +
                    (failure.isEmpty() ? result.problem->detail : failure));
        // Only a bad record has a number to show, which lets the user find it in the file; other
        // failures get the general message.
        const QString message =
            result.problem && result.problem->kind == Kind::badRecord
                ? t.jobImportRecordNotValid(QString::number(result.problem->record))
                : t.jobImportErrorMsg();
        showAlertDialog(this, t.error(), message, t.close());
        co_return;
    }
    appLogDebug(QStringLiteral("Imported %1 jobs from: %2").arg(result.storedIds.size()).arg(path));
    // The message names the file the user picked and not the temporary copy it was read from.
    const QString remotePath = picked->Path;
    QString folderPath = QFileInfo(remotePath).path();
    showAlertDialog(this, t.success(),
                    t.jobImportSuccessMsg(QFileInfo(remotePath).fileName(), folderPath,
                                          picked->Remote.value_or(QString())),
                    t.close());
    // The spinner shows while the new jobs are read, and the chosen job is selected again by its
    // id.
    auto reading = refreshJobs();
    co_await std::move(reading);
}
