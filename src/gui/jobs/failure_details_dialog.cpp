/*
 * Shows why a run failed, in a layer with a single OK button. RunHistory splits the text into
 * pairs of name and message; the pairs fill a two-column table, and when there are none a plain
 * label takes its place. The layer opens over the host window of the given context and is returned
 * to the caller, or null is returned when there is no host.
 */
#include "gui/jobs/failure_details_dialog.h"

#include "core/jobs/run_history.h"
#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

DialogOverlay *showFailureDetailsDialog(QWidget *context, const QString &failureDetails) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    const AppLocalizations texts = AppLocalizations::of();
    const auto rows = RunHistory::failureDetailRows(failureDetails);
    QWidget *content = nullptr;
    if (rows.isEmpty()) {
        content = new QLabel(texts.noDetailsAvailable());
    } else {
        // A short fixed list: a plain table widget is enough here.
        auto *table = new QTableWidget(int(rows.size()), 2);
        table->setObjectName(QStringLiteral("failureDetailsTable"));
        table->setHorizontalHeaderLabels({texts.name(), texts.message()});
        QFont bold = table->horizontalHeader()->font();
        bold.setBold(true);
        table->horizontalHeader()->setFont(bold);
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        for (int i = 0; i < rows.size(); ++i) {
            auto *name = new QTableWidgetItem(rows.at(i).first);
            name->setToolTip(rows.at(i).first);
            table->setItem(i, 0, name);
            auto *message = new QTableWidgetItem(rows.at(i).second);
            message->setToolTip(rows.at(i).second);
            table->setItem(i, 1, message);
        }
        table->setFixedWidth(800);
        // The height asked for is 40 plus 32 per row, up to 400: 3 rows ask for 136 and 11 rows
        // for 392, and from 12 rows on it stays at 400 and the table scrolls.
        table->setMinimumHeight(qMin(400, 40 + 32 * int(rows.size())));
        // A long name (a deep path) takes at most a third: the message is what says why, and it
        // wraps onto as many lines as it needs.
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
        table->resizeColumnToContents(0);
        // The division is a whole-number one, so the name column stops at 266 and the stretched
        // last section takes the rest of the 800.
        table->setColumnWidth(0, qMin(table->columnWidth(0), 800 / 3));
        table->horizontalHeader()->setStretchLastSection(true);
        table->setWordWrap(true);
        table->setTextElideMode(Qt::ElideMiddle);
        // Rows grow with their contents; with the default fixed height the wrapped lines of a
        // message would be cut off.
        table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        content = table;
    }
    auto *ok = new QPushButton(texts.ok());
    ok->setObjectName(QStringLiteral("textButton"));
    ok->setCursor(Qt::PointingHandCursor);
    auto *frame = new CustomDialog(texts.error(), content, {ok});
    frame->setObjectName(QStringLiteral("failureDetailsDialog"));
    auto *overlay = new DialogOverlay(frame, true);
    // A guarded pointer, as the layer may already be on its way out when OK is clicked.
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(ok, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(host);
    return overlay;
}
