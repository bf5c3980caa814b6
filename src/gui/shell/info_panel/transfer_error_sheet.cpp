/*
 * Builds the widgets of an error panel in code and shows them through a DialogOverlay over the
 * host that DialogHost finds for the context. The layer holds a stretching barrier above the
 * sheet, and the sheet holds a framed box with the heading, three text lines and two buttons. Both
 * buttons close the overlay; copying also fills the clipboard and shows a toast on the host. The
 * buttons are wired before open() is called.
 */
#include "gui/shell/info_panel/transfer_error_sheet.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/info_panel/info_view_jobs_tab_view.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps angle brackets in an error message or file name from being read as markup; the
// text can be selected with the mouse.
QLabel *sheetLine(const QString &name, const QString &value) {
    auto *label = new QLabel(name + value);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

void TransferErrorSheet::show(QWidget *context, const QString &details, const QString &file,
                              const QString &message) {
    const ColorScheme &c = Theme::instance()->colors();
    // The layer's content: free space (a click there closes the sheet) above the sheet.
    auto *layer = new QWidget();
    layer->setObjectName(QStringLiteral("transferErrorSheet"));
    auto *layerColumn = new QVBoxLayout(layer);
    layerColumn->setContentsMargins(0, 0, 0, 0);
    auto *barrier = new QWidget();
    barrier->setProperty(DialogOverlay::kBarrierProperty, true);
    // The stretch of 1 gives the barrier all spare height, which pushes the sheet to the bottom
    // edge.
    layerColumn->addWidget(barrier, 1);

    auto *sheet = new QFrame();
    sheet->setObjectName(QStringLiteral("errorSheet"));
    // The id selectors limit the background and the border to these two frames, so the object
    // names set on them must match.
    sheet->setStyleSheet(
        QStringLiteral("#errorSheet { background: %1; border-top-left-radius: 12px; "
                       "border-top-right-radius: 12px; }"
                       "#errorBox { border: 1.5px solid %2; border-radius: 8px; }")
            .arg(c.surface.name(QColor::HexArgb), c.error.name(QColor::HexArgb)));
    auto *sheetColumn = new QVBoxLayout(sheet);
    sheetColumn->setContentsMargins(24, 20, 24, 20);
    auto *box = new QFrame();
    box->setObjectName(QStringLiteral("errorBox"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);

    auto *heading = new QHBoxLayout();
    heading->setSpacing(8);
    auto *icon = new QLabel();
    icon->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("warning")), c.error, 18,
                                       icon->devicePixelRatioF()));
    heading->addWidget(icon);
    const auto texts = AppLocalizations::of();
    auto *title = new QLabel(texts.errorDetails());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QPalette errorPalette = title->palette();
    errorPalette.setColor(QPalette::WindowText, c.error);
    title->setPalette(errorPalette);
    heading->addWidget(title);
    heading->addStretch(1);
    column->addLayout(heading);
    const QString colon = QStringLiteral(": ");
    column->addWidget(sheetLine(texts.message() + colon, message));
    column->addWidget(sheetLine(texts.details() + colon, details));
    column->addWidget(sheetLine(texts.file() + colon, file));

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto *copy = new QPushButton(texts.copyError());
    copy->setObjectName(QStringLiteral("copyError"));
    auto *close = new QPushButton(texts.close());
    close->setObjectName(QStringLiteral("closeErrorSheet"));
    buttons->addWidget(copy);
    buttons->addWidget(close);
    buttons->addStretch(1);
    column->addSpacing(6);
    column->addLayout(buttons);
    sheetColumn->addWidget(box);
    layerColumn->addWidget(sheet);

    auto *overlay = new DialogOverlay(layer, true, DialogOverlay::Placement::fillLayer);
    // The guarded pointers turn null once their widget is destroyed, so the click handlers can
    // test them before use.
    QPointer<DialogOverlay> guard(overlay);
    QWidget *host = DialogHost::hostFor(context);
    QPointer<QWidget> toastHost(host);
    QObject::connect(close, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    // Built now and captured by value, since the references passed to show() may be gone by the
    // time a button is clicked.
    const QString text = InfoViewJobsTabView::errorText(details, file, message);
    const QString copied = texts.errorTextCopied();
    QObject::connect(copy, &QPushButton::clicked, overlay, [guard, toastHost, text, copied] {
        QApplication::clipboard()->setText(text);
        if (guard)
            guard->close();
        // The toast goes on the host rather than the sheet, as the sheet is being closed; it needs
        // a host that still exists.
        if (toastHost)
            Toast::show(toastHost, copied, 1000);
    });
    overlay->open(host);
}
