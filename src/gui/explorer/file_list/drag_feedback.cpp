/*
 * Draws the two pictures of a drag: a pixmap of the dragged entries and a floating hint that names
 * the action and the target folder. On each move followDrag takes the first entry, Ctrl and the
 * notifier's target, sizes the hint from them, places it near the pointer and shows it. The text,
 * the size and the painting all derive from those three values, so they must be set before the
 * size is asked for. One static pointer remembers the hint shown last, which keeps hints of
 * different views from standing side by side.
 */
#include "gui/explorer/file_list/drag_feedback.h"

#include "core/l10n/app_localizations.h"
#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QDragMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// Returned by reference so that followDrag can replace it; the pointer turns null by itself when
// the hint is destroyed.
QPointer<DragFeedback> &shownHint() {
    static QPointer<DragFeedback> hint;
    return hint;
}

// Measuring and painting both take their font from here; with different fonts the text would not
// fit the computed width.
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
    , m_ctrl(ctrlDown)
    , m_view(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("dragFeedback"));
    // Moved into the window while a drag shows it: it goes with its view all the same.
    if (parent)
        connect(parent, &QObject::destroyed, this, &QObject::deleteLater);
    // The target can change between two moves, so the hint also listens to the notifier and
    // repaints with the new one.
    connect(dragTargetProvider(), &DragTargetNotifier::changed, this,
            [this](const FileItemPtr &target) {
                m_target = target;
                updateGeometry();
                update();
            });
}

// Opaque, so that what lies under the hint never changes how its text reads.
QColor DragFeedback::backgroundColor() {
    return Theme::instance()->colors().isDark() ? QColor(66, 66, 66) : QColor(224, 224, 224);
}

QColor DragFeedback::textColor() {
    return readable_color::textOn(backgroundColor(), Theme::instance()->colors().isDark()
                                                         ? QColor(0xF5, 0xF5, 0xF5)
                                                         : QColor(0x1E, 0x1E, 0x1E));
}

QPixmap DragFeedback::draggedPicture(const QList<FileItemPtr> &items, const QFont &base,
                                     qreal devicePixelRatio) {
    if (items.isEmpty())
        return {};
    const QFont font = feedbackFont(base);
    const QFontMetrics metrics(font);
    const FileItemPtr &first = items.first();
    // Only the name is shortened, to 260 px. The count is added afterwards and so stays readable:
    // three entries give the first name and "+2".
    QString text = metrics.elidedText(first->Name, Qt::ElideMiddle, 260);
    if (items.size() > 1)
        text += QStringLiteral("  +") + QString::number(items.size() - 1);
    // Left edge 8, icon 20, gap 6, text, right edge 10: a text 100 px wide gives 144 px, and the
    // text starts at 8 + 20 + 6 = 34, the offset used when drawing it.
    const QSize size(8 + 20 + 6 + metrics.horizontalAdvance(text) + 10,
                     8 + std::max(20, metrics.height()) + 8);
    // The pixmap is made in device pixels and painted in logical ones: at a ratio of 2, a picture
    // of 144 x 36 holds 288 x 72 pixels and stays sharp.
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DragFeedback::backgroundColor());
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 10,
                            10);
    const QPixmap icon =
        first->IsDir
            ? ExplorerIcons::tinted(QStringLiteral("folder_filled"), ExplorerIcons::folderColor(),
                                    20, devicePixelRatio)
            : ExplorerIcons::tinted(QStringLiteral("file"), QColor(0x757575), 20, devicePixelRatio);
    painter.drawPixmap(8, (size.height() - 20) / 2, icon);
    painter.setFont(font);
    painter.setPen(DragFeedback::textColor());
    painter.drawText(QRect(34, 0, size.width() - 34, size.height()), Qt::AlignVCenter, text);
    return picture;
}

void DragFeedback::followDrag(QDragMoveEvent *event, const QList<FileItemPtr> &items,
                              const QPoint &pos) {
    if (items.isEmpty()) {
        endDrag();
        return;
    }
    m_dragged = items.first();
    m_ctrl = event->modifiers() & Qt::ControlModifier;
    m_target = dragTargetProvider()->target();
    // Follows the three assignments above, because the size hint measures the texts they produce.
    resize(sizeHint());
    // Shown in the view's window, not inside the view: a narrow pane (the folder tree) would cut
    // it. Below the picture of the dragged entries (which hangs 12 px right of and below the
    // pointer), never under the pointer (the view below takes the drag), inside the window.
    QWidget *view = m_view ? m_view.data() : parentWidget();
    QWidget *window = view ? view->window() : nullptr;
    // True at most until the first move has put the hint into the window. Changing the parent
    // hides a widget, which is one reason for the show() further down.
    if (window && parentWidget() != window) {
        setParent(window);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QPoint pointer = view && window ? view->mapTo(window, pos) : pos;
    // A picture 36 px tall that hangs 12 px below the pointer ends at 48, so 52 leaves a gap of 4
    // px.
    QPoint at = pointer + QPoint(12, 52);
    if (window) {
        // Without room on the right the hint goes to the left of the pointer: in a window 800 px
        // wide, with a hint of 200 and the pointer at 700, 712 + 200 is too far, so it lands at
        // 700 - 18 - 200 = 482. The height works alike, and neither coordinate goes below 0.
        if (at.x() + width() > window->width())
            at.setX(qMax(0, pointer.x() - 18 - width()));
        if (at.y() + height() > window->height())
            at.setY(qMax(0, pointer.y() - 14 - height()));
    }
    move(at);
    // The last hint may belong to another view, so it is hidden before this one takes its place.
    if (shownHint() && shownHint() != this)
        shownHint()->hide();
    shownHint() = this;
    show();
    raise();
    update();
}

void DragFeedback::endDrag() {
    // The hint is only hidden, so the next drag over this view can use it again.
    hide();
}

void DragFeedback::endAllDrags() {
    if (shownHint())
        shownHint()->hide();
}

QString DragFeedback::text() const {
    return m_target ? actionText() + QLatin1Char(' ') + targetText() : actionText();
}

bool DragFeedback::showsMove() const {
    const bool sameRemote = m_dragged && m_target && m_dragged->Remote == m_target->Remote;
    // Ctrl reverses the default. On the same remote the default is a move and Ctrl makes it a
    // copy; between two remotes the default is a copy and Ctrl makes it a move.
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
    // The display name comes first, then the plain name. If the result is empty, as with a root
    // that has neither, the remote's name stands in.
    QString name = m_target->DisplayName.value_or(m_target->Name);
    if (name.isEmpty())
        name = m_target->Remote.value_or(m_target->Name);
    return name;
}

QSize DragFeedback::sizeHint() const {
    const QFontMetrics metrics(feedbackFont(font()));
    // These sums must match the steps in paintEvent. With an action of 60 px and a target of 100
    // px the width is 102 + 130 = 232; painting puts the folder icon at 98 and the target's text
    // at 124, which leaves it 108 px.
    int width = 8 + 20 + 6 + metrics.horizontalAdvance(actionText()) + 8;
    if (m_target)
        width += 4 + 20 + 6 + metrics.horizontalAdvance(targetText());
    return QSize(width, 8 + std::max(20, metrics.height()) + 8);
}

void DragFeedback::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DragFeedback::backgroundColor());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QFont font = feedbackFont(this->font());
    painter.setFont(font);
    const QColor text = DragFeedback::textColor();
    painter.setPen(text);
    const QFontMetrics metrics(font);
    int x = 8;
    const int iconTop = (height() - 20) / 2;
    QPixmap actionIcon;
    // A red cross means no target; otherwise the icon follows the same test as the text, so the
    // two cannot disagree.
    if (!m_target)
        actionIcon = ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("cancel")), Qt::red, 20,
                                        devicePixelRatioF());
    else
        actionIcon = ThemedIcon::tinted(
            ThemedIcon::icon(showsMove() ? QStringLiteral("chevron_right") : QStringLiteral("add")),
            text, 20, devicePixelRatioF());
    painter.drawPixmap(x, iconTop, actionIcon);
    x += 26;
    const QString action = actionText();
    painter.drawText(QRect(x, 0, metrics.horizontalAdvance(action) + 2, height()), Qt::AlignVCenter,
                     action);
    x += metrics.horizontalAdvance(action) + 4;
    // Without a target the hint ends after the action, just as sizeHint leaves out the folder
    // part.
    if (!m_target)
        return;
    painter.drawPixmap(x, iconTop,
                       ExplorerIcons::tinted(QStringLiteral("folder_filled"),
                                             ExplorerIcons::folderColor(), 20,
                                             devicePixelRatioF()));
    x += 26;
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter, targetText());
}
