#include "gui/explorer/file_list/drag_feedback.h"

#include "core/l10n/app_localizations.h"
#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QFont feedbackFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(16);
    return font;
}

} // namespace

DragFeedback::DragFeedback(FileItemPtr dragged, FileItemPtr target, bool ctrlDown, QWidget *parent)
    : QWidget(parent)
    , m_dragged(std::move(dragged))
    , m_target(std::move(target))
    , m_ctrl(ctrlDown) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(dragTargetProvider(), &DragTargetNotifier::changed, this,
            [this](const FileItemPtr &target) {
                m_target = target;
                updateGeometry();
                update();
            });
}

bool DragFeedback::showsMove() const {
    const bool sameRemote = m_dragged && m_target && m_dragged->Remote == m_target->Remote;
    return sameRemote != m_ctrl;
}

QString DragFeedback::actionText() const {
    const AppLocalizations texts = AppLocalizations::of();
    if (!m_target)
        return texts.cannotDropHere();
    return showsMove() ? texts.moveTo() : texts.copyTo();
}

QString DragFeedback::targetText() const {
    if (!m_target)
        return QString();
    QString name = m_target->DisplayName.value_or(m_target->Name);
    if (name.isEmpty())
        name = m_target->Remote.value_or(m_target->Name);
    return name;
}

QSize DragFeedback::sizeHint() const {
    const QFontMetrics metrics(feedbackFont(font()));
    int width = 8 + 20 + 6 + metrics.horizontalAdvance(actionText()) + 8;
    if (m_target)
        width += 4 + 20 + 6 + metrics.horizontalAdvance(targetText());
    return QSize(width, 8 + std::max(20, metrics.height()) + 8);
}

void DragFeedback::paintEvent(QPaintEvent *) {
    const bool dark = Theme::instance()->colors().isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(66, 66, 66, 200) : QColor(224, 224, 224, 200));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QFont font = feedbackFont(this->font());
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int x = 8;
    const int iconTop = (height() - 20) / 2;
    QPixmap actionIcon;
    if (!m_target)
        actionIcon = ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("cancel")), Qt::red, 20,
                                        devicePixelRatioF());
    else
        actionIcon = ThemedIcon::tinted(
            ThemedIcon::icon(showsMove() ? QStringLiteral("chevron_right") : QStringLiteral("add")),
            Qt::black, 20, devicePixelRatioF());
    painter.drawPixmap(x, iconTop, actionIcon);
    x += 26;
    const QString action = actionText();
    painter.drawText(QRect(x, 0, metrics.horizontalAdvance(action) + 2, height()), Qt::AlignVCenter,
                     action);
    x += metrics.horizontalAdvance(action) + 4;
    if (!m_target)
        return;
    painter.drawPixmap(x, iconTop,
                       ExplorerIcons::tinted(QStringLiteral("folder_filled"),
                                             ExplorerIcons::folderColor(), 20,
                                             devicePixelRatioF()));
    x += 26;
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter, targetText());
}
