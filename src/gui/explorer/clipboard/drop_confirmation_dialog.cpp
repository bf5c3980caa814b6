/*
 * Builds and opens the question asked before entries are copied or moved. open() stacks the table
 * from entryTable() over a check box tied to the confirmation setting, adds the two buttons, and
 * returns the opened overlay without waiting. The answer travels as the overlay's close value,
 * true from OK and false from Cancel, so a caller has to attach to the returned overlay to learn
 * it.
 */
#include "gui/explorer/clipboard/drop_confirmation_dialog.h"

#include "core/base/file_size_formatter.h"
#include "core/l10n/app_localizations.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/button_labels.h"
#include "gui/explorer/file_list/entry_icon_painter.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

QWidget *DropConfirmationDialog::entryTable(const QList<FileItemPtr> &entries) {
    const AppLocalizations texts = AppLocalizations::of();
    auto *table = new QTreeWidget;
    table->setObjectName(QStringLiteral("dropEntryTable"));
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setColumnCount(4);
    table->setHeaderLabels({QString(), texts.name(), texts.dateModified(), texts.size()});
    table->setIconSize(QSize(24, 24));
    for (const FileItemPtr &entry : entries) {
        auto *row = new QTreeWidgetItem(table);
        row->setIcon(0, EntryIconPainter::icon(*entry, QColor(0x9E9E9E)));
        row->setText(1, entry->Name);
        // A missing time and one that does not parse both leave the cell blank. A valid one is
        // shown in the user's zone: 23:30 UTC reads 00:30 of the next day at UTC+1.
        if (!entry->ModTime.isEmpty()) {
            const QDateTime time = QDateTime::fromString(entry->ModTime, Qt::ISODateWithMs);
            row->setText(2, time.isValid()
                                ? time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"))
                                : QString());
        }
        // Folders and entries with a negative size show nothing here, while an empty file still
        // shows its size of 0.
        if (!entry->IsDir && entry->Size >= 0)
            row->setText(3, FileSizeFormatter::readableFileSize(entry->Size));
        row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    QHeaderView *header = table->header();
    // A tree view's header stretches its last section by default, which would override the fixed
    // width of the size column.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 40);
    // The name column takes what the fixed columns leave of the table's width: 600 - 40 - 150 -
    // 100 = 310, less a scroll bar when one shows.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, 150);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    header->resizeSection(3, 100);
    table->setFixedWidth(600);
    // Ten rows show; more scroll.
    const int rows = int(std::min<qsizetype>(10, std::max<qsizetype>(1, entries.size())));
    // Three entries give 3 * 32 + 4 = 100 below the header, twenty-five give 10 * 32 + 4 = 324,
    // and an empty list still gets one row's height. The 32 must match the item height in the
    // style sheet below, or rows would be cut off or leave a gap.
    table->setFixedHeight(header->sizeHint().height() + rows * 32 + 4);
    // The header reads like the file list's: plain captions on the surface over a thin rule.
    const ColorScheme &c = Theme::instance()->colors();
    header->setDefaultAlignment(Qt::AlignCenter);
    table->setStyleSheet(
        QStringLiteral("QTreeView { background: transparent; color: %1; border: none; }"
                       "QTreeView::item { height: 32px; }"
                       "QHeaderView { background: transparent; }"
                       "QHeaderView::section { background: transparent; color: %1;"
                       " border: none; border-bottom: 1px solid %2; padding: 4px; }")
            .arg(c.onSurface.name(QColor::HexArgb),
                 ColorScheme::withAlpha(c.onSurface, 40).name(QColor::HexArgb)));
    return table;
}

DialogOverlay *DropConfirmationDialog::open(QWidget *context, const QList<FileItemPtr> &entries,
                                            const QString &targetName, bool copy) {
    const AppLocalizations texts = AppLocalizations::of();
    const qint64 n = entries.size();
    const QString title = copy ? texts.confirmDragAndDropCopyText(n, targetName)
                               : texts.confirmDragAndDropMoveText(n, targetName);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addWidget(entryTable(entries));
    layout->addSpacing(10);
    auto *setting = new QCheckBox(literalLabel(texts.settingsConfirmDragAndDrop()));
    setting->setObjectName(QStringLiteral("confirmDragAndDropBox"));
    setting->setChecked(SettingsController::instance()->state().confirmDragAndDrop);
    // Connected after setChecked(), so showing the current value does not write it back. A toggle
    // by the user is stored at once and stays even when the dialog is then cancelled.
    QObject::connect(setting, &QCheckBox::toggled, setting,
                     [](bool on) { SettingsController::instance()->updateConfirmDragAndDrop(on); });
    layout->addWidget(setting);

    // Cancel is the secondary action: a text button as in the common dialogs. The property, not
    // the object name, carries the look, so the button keeps its own name.
    auto *cancel = new QPushButton(literalLabel(texts.cancel()));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("textButton", true);
    cancel->setCursor(Qt::PointingHandCursor);
    auto *ok = new CustomFilledButton(texts.ok());
    ok->setObjectName(QStringLiteral("okButton"));
    auto *dialog = new CustomDialog(title, body, {cancel, ok});
    dialog->setObjectName(QStringLiteral("dropConfirmationDialog"));
    auto *overlay = new DialogOverlay(dialog, true);
    // With the overlay as context object, Qt drops the connection when the overlay is destroyed,
    // so the captured pointer is not used after that.
    QObject::connect(ok, &QAbstractButton::clicked, overlay, [overlay] { overlay->close(true); });
    QObject::connect(cancel, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(false); });
    overlay->open(DialogHost::hostFor(context));
    return overlay;
}
