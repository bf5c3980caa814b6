/*
 * Puts a spinner on an overlay, runs one mount through the runtime and takes the overlay away when
 * the outcome is there.
 */
#include "gui/mounts/mount_progress_dialog.h"

#include "core/mounts/mount_runtime.h"
#include "core/rc/app_context.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

MountProgressDialog::MountProgressDialog(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mountProgressDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addWidget(new CircularProgressIndicator(40), 0, Qt::AlignCenter);
    // 40 for the spinner and 28 of margin on either side make 96.
    setFixedSize(96, 96);
}

void MountProgressDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(box, Theme::instance()->data().dialogBackground);
}

QCoro::Task<MountOutcome> MountProgressDialog::mount(QWidget *context, Mount mount) {
    // The layer can be destroyed with its window during the wait; the QPointer is then null and
    // close() is skipped. It is also null when there was no host, and the mount runs all the same.
    QPointer<DialogOverlay> layer;
    if (QWidget *host = DialogHost::hostFor(context)) {
        layer = new DialogOverlay(new MountProgressDialog, false);
        layer->open(host);
    }
    auto task = MountRuntime::instance()->mountRemote(std::move(mount), AppContext::instance());
    const MountOutcome outcome = co_await std::move(task);
    if (layer)
        layer->close();
    co_return outcome;
}
