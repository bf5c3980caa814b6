/*
 * Paints one tab and turns left clicks on it into the tap or close callback. The tab does not look
 * at its neighbours: its own index and the selected index, passed in by the owner, decide
 * separator and corner curves, so both must be kept current on each tab when the row changes.
 * Painting, hover and clicks all take the cross's place from closeButtonRect, which keeps the
 * drawn cross and its hit area together. A press only records where it began; the release picks
 * the callback.
 */
#include "gui/widgets/custom_tab_item.h"

#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kTabPadX = 10;
constexpr int kImageSize = 16;
constexpr int kImageGap = 3;
constexpr int kCloseSize = 12;
constexpr qreal kTopRadius = 8;

// Traces the outline clockwise from the left edge. Qt counts arc angles counter-clockwise from
// three o'clock, so a sweep of -90 turns clockwise: the first arc runs from 180 (left) to 90
// (top). Each arc's box is two radii wide and tucked into its corner.
QPainterPath tabShape(const QRectF &r, qreal topRadius, qreal bottomLeft, qreal bottomRight) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + topRadius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * topRadius, 2 * topRadius), 180, -90);
    path.lineTo(r.right() - topRadius, r.top());
    path.arcTo(QRectF(r.right() - 2 * topRadius, r.top(), 2 * topRadius, 2 * topRadius), 90, -90);
    if (bottomRight > 0) {
        path.lineTo(r.right(), r.bottom() - bottomRight);
        path.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight,
                          2 * bottomRight, 2 * bottomRight),
                   0, -90);
    } else {
        path.lineTo(r.right(), r.bottom());
    }
    if (bottomLeft > 0) {
        path.lineTo(r.left() + bottomLeft, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft),
                   270, -90);
    } else {
        path.lineTo(r.left(), r.bottom());
    }
    path.closeSubpath();
    return path;
}
} // namespace

CustomTabItem::CustomTabItem(const QString &label, int index, int selectedIndex, bool isSelected,
                             bool closable, std::function<void()> onTap,
                             std::function<void()> onClose, int width, const QIcon &image,
                             QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_index(index)
    , m_selectedIndex(selectedIndex)
    , m_isSelected(isSelected)
    , m_closable(closable)
    , m_onTap(std::move(onTap))
    , m_onClose(std::move(onClose))
    , m_width(width)
    , m_image(image) {
    // Without tracking, move events arrive only while a button is held, and the cross would not
    // react to plain hovering.
    setMouseTracking(true);
    setToolTip(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTabWidth(width);
    // Colours are read from the theme on every paint, so a repaint is enough after a theme change.
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CustomTabItem::setSelection(int selectedIndex, bool isSelected) {
    m_selectedIndex = selectedIndex;
    m_isSelected = isSelected;
    update();
}

void CustomTabItem::setIndex(int index) {
    m_index = index;
    update();
}

void CustomTabItem::setLabel(const QString &label) {
    m_label = label;
    setToolTip(label);
    update();
}

void CustomTabItem::setTabWidth(int width) {
    m_width = width;
    if (width < 0)
        setFixedSize(0, 0);
    else
        setFixedSize(width, kHeight);
    updateGeometry();
}

QSize CustomTabItem::sizeHint() const {
    return m_width < 0 ? QSize(0, 0) : QSize(m_width, kHeight);
}

bool CustomTabItem::showsSeparator() const {
    // The line sits on the tab's left edge, so the first tab needs none, and the curve already
    // marks the selected tab's right side. With tab 2 of five selected, only tabs 1 and 4 show it.
    return m_index != 0 && !m_isSelected && m_index != m_selectedIndex + 1;
}

int CustomTabItem::bottomLeftRadius() const {
    // Only the corner touching the selected tab is curved: with tab 2 selected, tab 3 gets 11 here
    // and tab 1 gets 11 in bottomRightRadius.
    return m_index == m_selectedIndex + 1 ? 11 : 0;
}

int CustomTabItem::bottomRightRadius() const {
    return m_index + 1 == m_selectedIndex ? 11 : 0;
}

QRect CustomTabItem::closeButtonRect() const {
    // The empty rectangle contains no point, so the mouse handlers need no check of their own for
    // tabs that cannot be closed.
    if (!m_closable || m_width < 0)
        return {};
    // A tab 100 wide and 34 high puts the cross at x = 100 - 10 - 12 = 78 and y = (34 - 12) / 2 =
    // 11.
    return QRect(width() - kTabPadX - kCloseSize, (height() - kCloseSize) / 2, kCloseSize,
                 kCloseSize);
}

QColor CustomTabItem::tabColor(bool selected) const {
    const ColorScheme &c = Theme::instance()->colors();
    // The dark theme swaps the two roles; textColor swaps its preferred colours the same way, so
    // the two must change together.
    if (c.isDark())
        return selected ? c.secondary : c.primary;
    return selected ? c.primary : c.secondary;
}

QColor CustomTabItem::textColor(bool selected) const {
    const ColorScheme &c = Theme::instance()->colors();
    // The dark theme's selected tab is the light accent: white on it does not read.
    if (c.isDark())
        return ColorScheme::textOn(tabColor(selected), selected ? c.onSecondary : c.onPrimary);
    return ColorScheme::textOn(tabColor(selected), selected ? c.onPrimary : c.onSecondary);
}

void CustomTabItem::paintEvent(QPaintEvent *) {
    if (m_width < 0)
        return;
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();

    // The backing in the selected tab's colour shows through the curved bottom corners.
    painter.setPen(Qt::NoPen);
    painter.setBrush(tabColor(true));
    painter.drawPath(tabShape(r, kTopRadius, 0, 0));
    painter.setBrush(tabColor(m_isSelected));
    painter.drawPath(tabShape(r, kTopRadius, bottomLeftRadius(), bottomRightRadius()));

    if (showsSeparator())
        painter.fillRect(QRectF(0, 6, 1, r.height() - 12), c.surface);

    const QColor fg = textColor(m_isSelected);
    int x = kTabPadX;
    if (!m_image.isNull()) {
        const QPixmap pixmap =
            ThemedIcon::tinted(m_image, QColor(), kImageSize, devicePixelRatioF());
        painter.drawPixmap(QRect(x, (height() - kImageSize) / 2, kImageSize, kImageSize), pixmap);
        x += kImageSize + kImageGap;
    }
    const QRect close = closeButtonRect();
    // At width 100 the label of a closable tab ends at 78 - 6 = 72. With an image it starts at 10
    // + 16 + 3 = 29, leaving 43 pixels; on very narrow tabs the difference turns negative, hence
    // the qMax below.
    const int right = m_closable ? close.left() - 6 : width() - kTabPadX;
    QFont f = font();
    f.setPixelSize(12);
    if (m_isSelected)
        f.setWeight(QFont::Medium);
    painter.setFont(f);
    painter.setPen(fg);
    const QFontMetrics fm(f);
    painter.drawText(QRect(x, 0, qMax(0, right - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(m_label, Qt::ElideRight, qMax(0, right - x)));

    if (m_closable) {
        if (m_closeHovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ColorScheme::withAlpha(fg, 45));
            painter.drawEllipse(QRectF(close).adjusted(-3, -3, 3, 3));
        }
        // Drawn in the label's colour so it stays readable on every accent and in dark mode.
        painter.setPen(QPen(fg, 1.4, Qt::SolidLine, Qt::RoundCap));
        const QRectF x = QRectF(close).adjusted(2.5, 2.5, -2.5, -2.5);
        painter.drawLine(x.topLeft(), x.bottomRight());
        painter.drawLine(x.topRight(), x.bottomLeft());
    }
}

void CustomTabItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    // Kept until the release, because closing requires both ends of the click to be on the cross.
    m_pressOnClose = closeButtonRect().contains(event->position().toPoint());
    event->accept();
}

void CustomTabItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Both flags are cleared before a callback runs, so code it triggers finds no press pending.
    m_pressed = false;
    const QPoint pos = event->position().toPoint();
    const bool onClose = m_pressOnClose && closeButtonRect().contains(pos);
    m_pressOnClose = false;
    event->accept();
    // A release on the tab beside the cross counts as a tap wherever the press began. A press on
    // the label released on the cross does nothing.
    if (onClose) {
        if (m_onClose)
            m_onClose();
    } else if (rect().contains(pos) && !closeButtonRect().contains(pos)) {
        if (m_onTap)
            m_onTap();
    }
}

void CustomTabItem::mouseMoveEvent(QMouseEvent *event) {
    const bool over = closeButtonRect().contains(event->position().toPoint());
    // Repaints only when the pointer crosses the button's edge, not on every move.
    if (over != m_closeHovered) {
        m_closeHovered = over;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CustomTabItem::leaveEvent(QEvent *event) {
    // No further move event comes once the pointer is outside, so the highlight has to be dropped
    // here.
    if (m_closeHovered) {
        m_closeHovered = false;
        update();
    }
    QWidget::leaveEvent(event);
}
