/*
 * Edits the places, the type and the direction of a job, with the JobDraft as the one place where
 * the values live. Handlers write the draft, and those that change what is shown then call
 * refresh(), which fills the widgets from it and ends with rebuildExtraRows(). Folder choices run
 * as coroutines: pickFolder() and pickNewDestination() wait for the picker and pass its answer to
 * the apply and add methods. Type and direction choices also emit changed(). The draft is held by
 * plain pointer and has to outlive the step.
 */
#include "gui/jobs/storage_step.h"

#include "core/base/path_helpers.h"
#include "core/l10n/app_localizations.h"
#include "gui/jobs/job_remote_row.h"
#include "gui/picker/browse_remote_folder_dialog.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLabel *storageBoldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A place on a local root is addressed from "/".
QString storagePickedPath(const FileItemPtr &entry) {
    const QString remote = entry->Remote.value_or(QString());
    return isLocalFs(remote) ? addLeadingSlash(entry->Path) : entry->Path;
}

} // namespace

StorageStep::StorageStep(JobDraft *draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft) {
    const auto t = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);

    m_nameBlock = new QWidget(this);
    auto *nameLayout = new QVBoxLayout(m_nameBlock);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(4);
    auto *nameRow = new QHBoxLayout();
    nameRow->addWidget(
        storageBoldLabel(QStringLiteral("* ") + t.jobName() + QStringLiteral(" :"), m_nameBlock));
    m_name = new QLineEdit(m_nameBlock);
    m_name->setObjectName(QStringLiteral("jobNameField"));
    m_name->setPlaceholderText(t.allowedCharacters());
    m_name->setMaxLength(JobDraft::kMaxNameLength);
    nameRow->addWidget(m_name, 1);
    nameLayout->addLayout(nameRow);
    auto *allowed = new QLabel(t.allowedCharacters(), m_nameBlock);
    m_allowed = allowed;
    allowed->setAlignment(Qt::AlignRight);
    nameLayout->addWidget(allowed);
    layout->addWidget(m_nameBlock);
    // The filter, not the hint, decides: characters outside the set are dropped as typed or
    // pasted, the rest stays where it was.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        // setText() below does not emit textEdited, so the handler does not call itself.
        const QString kept = JobDraft::filterName(text);
        if (kept != text) {
            // Moves the cursor left by the number of dropped characters. Typing one dropped
            // character at position 2 of a five-letter name gives a text of 6 with the cursor at
            // 3, a kept text of 5, and the cursor at 3 - 1 = 2. The bounds keep it inside the text
            // when more was dropped than stood before the cursor.
            const int cursor = m_name->cursorPosition() - (text.size() - kept.size());
            m_name->setText(kept);
            m_name->setCursorPosition(qBound(0, cursor, int(kept.size())));
        }
        m_draft->name = kept;
    });

    layout->addWidget(storageBoldLabel(t.source() + QStringLiteral(":"), this));
    // -1 because only an extra destination has an index.
    m_source = new JobRemoteRow([this] { pickFolder(Place::source, -1); }, this);
    m_source->setObjectName(QStringLiteral("jobSourceRow"));
    layout->addWidget(m_source);

    m_swap = new QPushButton(ThemedIcon::icon(QStringLiteral("sync")), QString(), this);
    m_swap->setObjectName(QStringLiteral("jobSwapButton"));
    setLocalizedToolTip(m_swap, [] { return AppLocalizations::of().swapSourceAndDestination(); });
    ThemedIcon::follow(m_swap, QStringLiteral("sync"));
    m_swap->setCursor(Qt::PointingHandCursor);
    m_swap->setFlat(true);
    connect(m_swap, &QPushButton::clicked, this, &StorageStep::swapSourceAndDestination);
    layout->addWidget(m_swap, 0, Qt::AlignHCenter);

    layout->addWidget(storageBoldLabel(t.destination() + QStringLiteral(":"), this));
    m_destination = new JobRemoteRow([this] { pickFolder(Place::destination, -1); }, this);
    m_destination->setObjectName(QStringLiteral("jobDestinationRow"));
    layout->addWidget(m_destination);

    m_extraLayout = new QVBoxLayout();
    m_extraLayout->setSpacing(8);
    layout->addLayout(m_extraLayout);

    m_addDestination = new QPushButton(ThemedIcon::icon(QStringLiteral("add")),
                                       t.add() + QLatin1Char(' ') + t.destination(), this);
    m_addDestination->setObjectName(QStringLiteral("jobAddDestination"));
    // In the text's colour, so it reads on the button's hover face in either theme.
    ThemedIcon::follow(m_addDestination, QStringLiteral("add"));
    m_addDestination->setCursor(Qt::PointingHandCursor);
    connect(m_addDestination, &QPushButton::clicked, this, [this] { pickNewDestination(); });
    layout->addWidget(m_addDestination, 0, Qt::AlignRight);

    auto *typeRow = new QHBoxLayout();
    typeRow->addWidget(storageBoldLabel(t.jobType() + QStringLiteral(":"), this));
    m_type = new QButtonGroup(this);
    auto *sync = new QRadioButton(t.sync(), this);
    sync->setObjectName(QStringLiteral("jobTypeSync"));
    auto *copy = new QRadioButton(t.copy(), this);
    copy->setObjectName(QStringLiteral("jobTypeCopy"));
    // The ids are the enum's own values, so the handler can cast an id back and refresh() can find
    // the button by type.
    m_type->addButton(sync, int(JobDialogType::sync));
    m_type->addButton(copy, int(JobDialogType::copy));
    typeRow->addWidget(sync);
    typeRow->addWidget(copy);
    typeRow->addStretch();
    layout->addLayout(typeRow);
    // idClicked comes from clicks only; the setChecked() calls in refresh() do not lead back here.
    // changed() comes last, so its listeners find the draft and the widgets up to date.
    connect(m_type, &QButtonGroup::idClicked, this, [this](int id) {
        m_draft->type = JobDialogType(id);
        refresh();
        Q_EMIT changed();
    });

    // The title above its two choices: on one line, German and French ran past the page and
    // widened every row with it.
    m_directionBlock = new QWidget(this);
    auto *directionColumn = new QVBoxLayout(m_directionBlock);
    directionColumn->setContentsMargins(0, 0, 0, 0);
    directionColumn->setSpacing(4);
    directionColumn->addWidget(
        storageBoldLabel(t.syncDirection() + QStringLiteral(":"), m_directionBlock));
    auto *directionRow = new QHBoxLayout();
    directionColumn->addLayout(directionRow);
    m_direction = new QButtonGroup(this);
    auto *oneWay = new QRadioButton(t.modifyingDestinationOnly(), m_directionBlock);
    oneWay->setObjectName(QStringLiteral("jobDirectionOneWay"));
    auto *twoWay = new QRadioButton(t.bidirection(), m_directionBlock);
    twoWay->setObjectName(QStringLiteral("jobDirectionTwoWay"));
    // The ids are stored as syncDirection: 0 changes the destination only, 1 works both ways.
    // refresh() tests for the same numbers.
    m_direction->addButton(oneWay, 0);
    m_direction->addButton(twoWay, 1);
    directionRow->addWidget(oneWay);
    directionRow->addWidget(twoWay);
    directionRow->addStretch();
    layout->addWidget(m_directionBlock);
    connect(m_direction, &QButtonGroup::idClicked, this, [this](int id) {
        m_draft->options.syncDirection = id;
        refresh();
        Q_EMIT changed();
    });

    m_createEmptyDir = new QCheckBox(t.createEmptyDir(), this);
    m_createEmptyDir->setObjectName(QStringLiteral("jobCreateEmptyDir"));
    // toggled also fires when refresh() changes the box, and then writes back the value it was set
    // from.
    connect(m_createEmptyDir, &QCheckBox::toggled, this,
            [this](bool on) { m_draft->options.createEmptyDir = on; });
    layout->addWidget(m_createEmptyDir);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("jobNotice"));
    m_notice->setWordWrap(true);
    layout->addWidget(m_notice);
    layout->addStretch();

    // refresh() builds its style sheets from theme colours, so a theme change needs it again. The
    // direct call below has to stay last, as it uses the widgets made above.
    connect(Theme::instance(), &Theme::changed, this, &StorageStep::refresh);
    refresh();
}

void StorageStep::refresh() {
    const auto t = AppLocalizations::of();
    m_nameBlock->setVisible(m_draft->mode != JobDialogMode::oneTime);
    // Setting a text moves the cursor to its end, so an unchanged name is left alone.
    if (m_name->text() != m_draft->name)
        m_name->setText(m_draft->name);
    m_source->setPlace(m_draft->sourceRemote, m_draft->sourcePath);
    m_destination->setPlace(m_draft->destinationRemote, m_draft->destinationPath);
    // A swap exchanges the source with the main destination only, so it is offered just while
    // there are no extra ones.
    m_swap->setVisible(m_draft->extraDestinations.isEmpty());
    // The button works only in the one-way direction, 0; extra destinations already in the draft
    // stay listed.
    m_addDestination->setEnabled(m_draft->options.syncDirection == 0);
    // button() gives null for an id the group does not know; the checked button then stays as it
    // is.
    if (auto *button = m_type->button(int(m_draft->type)))
        button->setChecked(true);
    m_directionBlock->setVisible(m_draft->type == JobDialogType::sync);
    if (auto *button = m_direction->button(int(m_draft->options.syncDirection)))
        button->setChecked(true);
    m_createEmptyDir->setChecked(m_draft->options.createEmptyDir);

    const ThemeData &theme = Theme::instance()->data();
    QString notice;
    QColor color = theme.errorText;
    // Copy is explained in the accent colour, both sync directions in the error colour. The
    // direction counts only for sync: a copy draft with direction 1 still gets the copy notice.
    if (m_draft->type == JobDialogType::copy) {
        notice = t.noticeCopy();
        color = theme.accentText;
    } else {
        notice = m_draft->options.syncDirection == 1 ? t.noticeBisync() : t.noticeSync();
    }
    m_notice->setText(notice);
    m_notice->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    m_allowed->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(theme.hintText.name()));
    // The unchecked rings of the default style fade into the page; drawn in the text colour.
    setStyleSheet(QStringLiteral("QRadioButton::indicator { width: 12px; height: 12px; "
                                 "border-radius: 8px; border: 2px solid %1; }"
                                 "QRadioButton::indicator:checked { border: 5px solid %2; "
                                 "width: 6px; height: 6px; }")
                      .arg(theme.hintText.name(), theme.accentText.name()));
    rebuildExtraRows();
}

// Matches rows to extra destinations by position, not identity: surplus rows go from the end,
// missing ones are appended, and then all are refilled. With A, B, C and A removed, the third row
// goes and the first two now show B and C.
void StorageStep::rebuildExtraRows() {
    while (m_extraRows.size() > m_draft->extraDestinations.size())
        delete m_extraRows.takeLast()->parentWidget();
    while (m_extraRows.size() < m_draft->extraDestinations.size()) {
        const int index = int(m_extraRows.size());
        auto *line = new QWidget(this);
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        // The captured index stays true because rows come and go only at the end of the list; the
        // Remove button below relies on the same.
        auto *row = new JobRemoteRow([this, index] { pickFolder(Place::extra, index); }, line);
        row->setObjectName(QStringLiteral("jobExtraRow%1").arg(index));
        auto *remove = new QPushButton(ThemedIcon::icon(QStringLiteral("trash")),
                                       AppLocalizations::of().remove(), line);
        remove->setObjectName(QStringLiteral("jobExtraRemove%1").arg(index));
        ThemedIcon::follow(remove, QStringLiteral("trash"));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this,
                [this, index] { removeExtraDestination(index); });
        lineLayout->addWidget(row, 1);
        lineLayout->addWidget(remove);
        m_extraLayout->addWidget(line);
        m_extraRows.append(row);
    }
    // Both lists have the same length by now, so at(i) is in range.
    for (int i = 0; i < m_extraRows.size(); ++i) {
        const ExtraDestination &extra = m_draft->extraDestinations.at(i);
        m_extraRows.at(i)->setPlace(extra.remote, extra.path);
    }
}

void StorageStep::swapSourceAndDestination() {
    std::swap(m_draft->sourceRemote, m_draft->destinationRemote);
    std::swap(m_draft->sourcePath, m_draft->destinationPath);
    refresh();
}

// Keeps the optional as it comes: the source may have no remote, while an extra destination stores
// plain text.
void StorageStep::applyPickedSource(const std::optional<QString> &remote, const QString &path) {
    m_draft->sourceRemote = remote;
    m_draft->sourcePath = path;
    refresh();
}

void StorageStep::applyPickedDestination(const std::optional<QString> &remote,
                                         const QString &path) {
    m_draft->destinationRemote = remote;
    m_draft->destinationPath = path;
    refresh();
}

// Finds the entry by its old remote and path rather than by index, because the list may have
// changed while the picker was open. If entry 0 was removed meanwhile, the former entry 1 is still
// found, now at 0; if the entry itself is gone, nothing is replaced.
void StorageStep::applyPickedExtra(const QString &oldRemote, const QString &oldPath,
                                   const QString &remote, const QString &path) {
    for (ExtraDestination &extra : m_draft->extraDestinations) {
        if (extra.remote == oldRemote && extra.path == oldPath) {
            extra.remote = remote;
            extra.path = path;
            break;
        }
    }
    refresh();
}

// An empty remote is turned away, which is also how a picked entry without a remote ends.
void StorageStep::addExtraDestination(const QString &remote, const QString &path) {
    if (remote.isEmpty())
        return;
    m_draft->extraDestinations.append({remote, path, std::nullopt});
    refresh();
}

void StorageStep::removeExtraDestination(int index) {
    if (index < 0 || index >= m_draft->extraDestinations.size())
        return;
    m_draft->extraDestinations.removeAt(index);
    refresh();
}

// Runs up to co_await at once and goes on when the picker answers. The step may be destroyed in
// between, so self is tested before any member is touched.
QCoro::Task<> StorageStep::pickFolder(Place place, int extraIndex) {
    QPointer<StorageStep> self(this);
    // value() gives null for an extra index without a row, and the pick ends there.
    JobRemoteRow *row = place == Place::source        ? m_source
                        : place == Place::destination ? m_destination
                                                      : m_extraRows.value(extraIndex);
    if (!row)
        co_return;
    QString oldRemote;
    QString oldPath;
    QString rowPath;
    // Copied now, because applyPickedExtra() looks the entry up by these once the picker is done.
    if (place == Place::extra) {
        const ExtraDestination extra = m_draft->extraDestinations.value(extraIndex);
        oldRemote = extra.remote;
        oldPath = extra.path;
        rowPath = extra.path;
    } else {
        rowPath = place == Place::source ? m_draft->sourcePath : m_draft->destinationPath;
    }
    // Takes off the slash that storagePickedPath() puts before local paths: /home/a is handed to
    // the picker as home/a. Only one character is removed.
    if (rowPath.startsWith(QLatin1Char('/')))
        rowPath.remove(0, 1);
    BrowseRemoteFolderDialog::Arguments arguments;
    arguments.remoteItem = row->remoteItem();
    arguments.initPath = rowPath;
    auto picking = BrowseRemoteFolderDialog::pick(arguments, this);
    const FileItemPtr entry = co_await std::move(picking);
    // Without an entry, the draft and the rows stay as they were.
    if (!self || !entry)
        co_return;
    const std::optional<QString> remote = entry->Remote;
    const QString path = storagePickedPath(entry);
    if (place == Place::source)
        applyPickedSource(remote, path);
    else if (place == Place::destination)
        applyPickedDestination(remote, path);
    else
        applyPickedExtra(oldRemote, oldPath, remote.value_or(QString()), path);
}

// Waits and guards like pickFolder(), but the picker gets default arguments, as there is no
// earlier place to start from.
QCoro::Task<> StorageStep::pickNewDestination() {
    QPointer<StorageStep> self(this);
    BrowseRemoteFolderDialog::Arguments arguments;
    auto picking = BrowseRemoteFolderDialog::pick(arguments, this);
    const FileItemPtr entry = co_await std::move(picking);
    if (!self || !entry)
        co_return;
    addExtraDestination(entry->Remote.value_or(QString()), storagePickedPath(entry));
}
