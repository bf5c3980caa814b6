/*
 * Draws a scrolling list of folders by hand and reports the row that is pressed. The owner fills
 * it with setFolders and drives the highlight from its own key handling, since the popup takes no
 * focus. Selection, hover and scroll offset are kept apart: keys move the selection and scroll it
 * into view, the mouse changes hover, and the wheel changes the offset. Painting and hit-testing
 * share one geometry of fixed-height rows below a 4-pixel margin, so the two must change together.
 */
#include "gui/explorer/path_bar_popup.h"

#include "gui/explorer/explorer_icons.h"
#include "gui/widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

PathBarPopup::PathBarPopup(std::function<void(FileItemPtr)> onChosen, QWidget *parent)
    : QWidget(parent)
    , m_onChosen(std::move(onChosen)) {
    setObjectName(QStringLiteral("pathBarPopup"));
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would come only while a button is held and the hover colour
    // would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(kWidth, kRowHeight);
}

int PathBarPopup::contentHeight() const {
    // The 8 is a margin of 4 above and below the rows: three rows need 3 * 32 + 8 = 104 pixels.
    return int(m_folders.size()) * kRowHeight + 8;
}

void PathBarPopup::setFolders(QList<FileItemPtr> folders) {
    m_folders = std::move(folders);
    // Old row numbers mean nothing in the new list and could lie past its end.
    m_selected = -1;
    m_hovered = -1;
    m_offset = 0;
    // No rows still leave a box 32 pixels high; ten rows would need 328 and are held to 300, the
    // rest being scrolled.
    resize(kWidth, qBound(kRowHeight, contentHeight(), kMaxHeight));
    update();
}

void PathBarPopup::moveDown() {
    if (m_folders.isEmpty())
        return;
    m_selected = m_selected < 0 ? 0 : (m_selected + 1) % int(m_folders.size());
    ensureVisible(m_selected);
    update();
}

void PathBarPopup::moveUp() {
    if (m_folders.isEmpty() || m_selected < 0)
        return;
    m_selected -= 1;
    ensureVisible(m_selected);
    update();
}

void PathBarPopup::ensureVisible(int row) {
    if (row < 0) {
        m_offset = 0;
        return;
    }
    // Scrolls just far enough. With ten rows in a height of 300, row 9 spans 292 to 324, so the
    // offset becomes 324 - 300 + 4 = 28, which is also the largest allowed.
    const int top = 4 + row * kRowHeight;
    if (top < m_offset)
        m_offset = top - 4;
    else if (top + kRowHeight > m_offset + height())
        m_offset = top + kRowHeight - height() + 4;
    m_offset = qBound(0, m_offset, qMax(0, contentHeight() - height()));
}

int PathBarPopup::rowAt(int y) const {
    const int row = (y + m_offset - 4) / kRowHeight;
    // Division rounds towards zero, so a point in the top margin would count as row 0 without the
    // first test: y = 2 gives -2 / 32 = 0.
    return y + m_offset >= 4 && row < m_folders.size() ? row : -1;
}

void PathBarPopup::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(frame,
                     ColorScheme::withAlpha(c.isDark() ? QColor(0x383838) : QColor(0xFFFFFF), 245));
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 40), 1));
    painter.drawPath(frame);
    painter.setClipPath(frame);
    QFont font = this->font();
    font.setPixelSize(14);
    const QPixmap icon = ExplorerIcons::tinted(
        QStringLiteral("folder_filled"), ExplorerIcons::folderColor(), 20, devicePixelRatioF());
    for (int row = 0; row < m_folders.size(); ++row) {
        const QRect line(4, 4 + row * kRowHeight - m_offset, width() - 8, kRowHeight);
        // Rows scrolled out of view are skipped, which spares the text measuring for them.
        if (line.bottom() < 0 || line.top() > height())
            continue;
        if (row == m_selected || row == m_hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(row == m_selected ? ColorScheme::withAlpha(c.secondary, 140)
                                               : ColorScheme::withAlpha(c.onSurface, 22));
            painter.drawRoundedRect(line, 4, 4);
        }
        painter.drawPixmap(line.left() + 8, line.top() + (kRowHeight - 20) / 2, icon);
        QFont rowFont = font;
        rowFont.setBold(row == m_selected);
        painter.setFont(rowFont);
        painter.setPen(c.onSurface);
        const QRect text = line.adjusted(36, 0, -8, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(rowFont).elidedText(m_folders.at(row)->Name, Qt::ElideRight,
                                                          text.width()));
    }
}

void PathBarPopup::mouseMoveEvent(QMouseEvent *event) {
    const int row = rowAt(event->position().toPoint().y());
    if (row != m_hovered) {
        m_hovered = row;
        update();
    }
}

void PathBarPopup::leaveEvent(QEvent *) {
    m_hovered = -1;
    update();
}

void PathBarPopup::mousePressEvent(QMouseEvent *event) {
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0 && m_onChosen)
        m_onChosen(m_folders.at(row));
}

void PathBarPopup::wheelEvent(QWheelEvent *event) {
    // A usual wheel notch reports 120, which moves the list by 30 pixels, just under one row.
    m_offset =
        qBound(0, m_offset - event->angleDelta().y() / 4, qMax(0, contentHeight() - height()));
    update();
}
