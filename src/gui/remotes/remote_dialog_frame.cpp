/*
 * Draws the card behind the remote dialogs and builds their common column, header row and close
 * button. A subclass calls buildFrame first, since addCloseButton uses the header it makes, and
 * adds its own header parts before the close button, which goes to the end of the row.
 */
#include "gui/remotes/remote_dialog_frame.h"

#include "core/l10n/app_localizations.h"

#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

RemoteDialogFrame::RemoteDialogFrame(QWidget *parent)
    : QWidget(parent) {}

DialogOverlay *RemoteDialogFrame::overlay() const {
    // Null for a parent of another kind as well as for no parent, so callers check the result.
    return qobject_cast<DialogOverlay *>(parentWidget());
}

QVBoxLayout *RemoteDialogFrame::buildFrame(int spacing, int headerSpacing) {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(spacing);
    m_header = new QHBoxLayout;
    m_header->setSpacing(headerSpacing);
    root->addLayout(m_header);
    return root;
}

void RemoteDialogFrame::addCloseButton(std::function<void()> onClose, Qt::Alignment alignment) {
    if (!onClose)
        onClose = [this] {
            // The layer is looked up at the click, since the button is usually built before the
            // dialog has one.
            if (DialogOverlay *layer = overlay())
                layer->close();
        };
    auto *close =
        new CustomIconButton(false, std::move(onClose), ThemedIcon::icon(QStringLiteral("close")));
    close->setObjectName(QStringLiteral("closeButton"));
    setLocalizedToolTip(close, [] { return AppLocalizations::of().close(); });
    m_header->addWidget(close, 0, alignment);
}

void RemoteDialogFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::instance()->colors();
    painter.setPen(QPen(c.primary, 1));
    painter.setBrush(c.surface);
    // A pen 1 wide is centred on its path, so each side moves in by half a pixel: a card 100 wide
    // is outlined from 0.5 to 99.5, inside the widget instead of cut off at its edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
