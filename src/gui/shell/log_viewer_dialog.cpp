/*
 * Puts a log viewer with a close button into a framed dialog and opens it on an overlay, without
 * waiting for it to be closed. The viewer's size is fixed once, from the host window's size at
 * that moment.
 */
#include "gui/shell/log_viewer_dialog.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/log_viewer.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"

#include <QPointer>
#include <QPushButton>

namespace {

constexpr int kViewerSize = 800;
// Room the frame needs around the viewer: margins, title and the button row.
constexpr int kFrameWidth = 2 * 28;
constexpr int kFrameHeight = 2 * 25 + 16 + 40 + 22 + 40;

} // namespace

DialogOverlay *openLogView(QWidget *context) {
    QWidget *host = DialogHost::hostFor(context);
    auto *viewer = new LogViewer();
    QSize size(kViewerSize, kViewerSize);
    // A window smaller than the viewer still shows the whole dialog.
    if (host) {
        // A 700 by 600 window leaves 700 - 96 = 604 by 600 - 208 = 392 for the viewer. The result
        // never exceeds 800 either way, nor falls under 360 by 240 in a tiny window.
        const QSize room = host->window()->size() - QSize(kFrameWidth + 40, kFrameHeight + 40);
        size = size.boundedTo(room.expandedTo(QSize(360, 240)));
    }
    viewer->setFixedSize(size);

    const auto texts = AppLocalizations::of();
    auto *close = new QPushButton(texts.close());
    close->setObjectName(QStringLiteral("textButton"));
    close->setCursor(Qt::PointingHandCursor);
    auto *frame = new CustomDialog(texts.applicationLog(), viewer, {close});
    frame->setObjectName(QStringLiteral("logViewerDialog"));
    auto *overlay = new DialogOverlay(frame, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(close, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(host);
    return overlay;
}
