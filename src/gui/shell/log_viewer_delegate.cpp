/*
 * Draws each row of a log list as a rounded card and tells the view how tall that card must be.
 * The view asks sizeHint() for the room and calls paint() separately, so the two agree only
 * because both take the font, text width and wrapping from the same helpers. A change made on one
 * side alone would cut the message off or leave blank space under it. Level, time, message and
 * expanded flag are read from the index on each call; nothing about a row is kept here.
 */
#include "gui/shell/log_viewer_delegate.h"

#include "gui/shell/log_viewer_model.h"
#include "gui/widgets/readable_color.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

const QColor kCardColor(0xFF313131);
const QColor kCardSelectedColor(0xFF3D3D3D);
const QColor kTextColor(0xFFFFFFFF);
const QColor kTimeColor(0xFFB0B0B0);

// The added mark shows that more lines follow: "a\nb" gives "a …", while a message without a line
// break comes back unchanged.
QString firstLine(const QString &text) {
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    return cut < 0 ? text : text.left(cut) + QStringLiteral(" …");
}

QTextOption wrapOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Paths and addresses have no spaces to break at.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// QTextLayout breaks lines only at line separators.
QString withLineSeparators(QString text) {
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Lays the text out without drawing it, with the separators and wrap option that paint() uses for
// an expanded message, so the height matches what is drawn later.
int wrappedHeight(const QString &text, const QFont &font, int width) {
    QTextLayout layout(withLineSeparators(text), font);
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the height is read, because this call is what fills the
        // line with text.
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    // Rounded up, since a fraction cut off here would clip the last line.
    return int(std::ceil(height));
}

} // namespace

LogViewerDelegate::LogViewerDelegate(QWidget *view)
    : QStyledItemDelegate(view)
    , m_view(view) {}

// Matches the lower-case names exactly; any other level gets the same grey as debug.
QColor LogViewerDelegate::levelColor(const QString &level) {
    if (level == QLatin1String("debug"))
        return QColor(0xFF9E9E9E);
    if (level == QLatin1String("info"))
        return QColor(0xFF64B5F6);
    if (level == QLatin1String("warning"))
        return QColor(0xFFFFB74D);
    if (level == QLatin1String("error"))
        return QColor(0xFFE57373);
    if (level == QLatin1String("verbose"))
        return QColor(0xFFBA68C8);
    if (level == QLatin1String("critical"))
        return QColor(0xFFFF5252);
    return QColor(0xFF9E9E9E);
}

QFont LogViewerDelegate::messageFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

int LogViewerDelegate::textWidth() const {
    // The width comes from the whole view, not from the row: a view 600 wide gives 600 - 24 - 20 -
    // 20 = 536. The lower bound of 80 keeps wrapping possible in a very narrow view.
    const int viewport = m_view ? m_view->width() - 24 : 600;
    return qMax(80, viewport - 2 * kOuterX - 2 * kPadding);
}

QSize LogViewerDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    const QFontMetrics metrics(messageFont());
    int textHeight = metrics.height();
    // A collapsed row needs one line of text, which makes 8 + 20 + 20 + 6 = 54 pixels plus the
    // font height. Only an expanded row pays for a layout of its whole message.
    if (index.data(LogViewerModel::ExpandedRole).toBool()) {
        textHeight = qMax(textHeight, wrappedHeight(index.data(Qt::DisplayRole).toString(),
                                                    messageFont(), textWidth()));
    }
    return QSize(textWidth() + 2 * kOuterX + 2 * kPadding,
                 2 * kOuterY + 2 * kPadding + kHeaderHeight + kGap + textHeight);
}

void LogViewerDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
    // The painter is shared with the view's other drawing, so the font, pen, brush and render hint
    // set below must not outlast this row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(kOuterX, kOuterY, -kOuterX, -kOuterY);
    const bool selected = option.state & QStyle::State_Selected;
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 8, 8);
    painter->fillPath(path, selected ? kCardSelectedColor : kCardColor);

    const QString level = index.data(LogViewerModel::LevelRole).toString();
    const QColor accent = levelColor(level);
    // A coloured bar on the left edge lets the eye run down the levels.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(card.left(), card.top(), 4, card.height()), 2, 2);
    painter->fillPath(bar, accent);

    // The 2 extra pixels on the left make up for the accent bar: the content starts 12 pixels in,
    // 8 past the bar's 4.
    const QRect inner = card.adjusted(kPadding + 2, kPadding, -kPadding, -kPadding);

    // Header: level badge, time, and the fold mark on the right.
    QFont badgeFont = option.font;
    badgeFont.setPixelSize(11);
    badgeFont.setBold(true);
    const QString badgeText = level.toUpper();
    const QFontMetrics badgeMetrics(badgeFont);
    // The 14 spare pixels become 7 on each side, as the text is centred.
    const QRect badge(inner.left(), inner.top(), badgeMetrics.horizontalAdvance(badgeText) + 14,
                      kHeaderHeight);
    QColor badgeFill = accent;
    badgeFill.setAlpha(48);
    QPainterPath badgePath;
    badgePath.addRoundedRect(QRectF(badge), kHeaderHeight / 2.0, kHeaderHeight / 2.0);
    painter->fillPath(badgePath, badgeFill);
    painter->setFont(badgeFont);
    // The level's colour, lightened where its tinted badge would swallow it (debug, info).
    painter->setPen(readable_color::on(
        readable_color::over(badgeFill, selected ? kCardSelectedColor : kCardColor), accent));
    painter->drawText(badge, Qt::AlignCenter, badgeText);

    QFont timeFont = option.font;
    timeFont.setPixelSize(12);
    painter->setFont(timeFont);
    painter->setPen(kTimeColor);
    // Ends about 30 pixels before the right edge of the inner area whatever the badge's width,
    // which leaves the fold mark clear.
    const QRect timeRect(badge.right() + 10, inner.top(), inner.width() - badge.width() - 40,
                         kHeaderHeight);
    painter->drawText(timeRect, Qt::AlignVCenter | Qt::AlignLeft,
                      LogViewerModel::timeText(index.data(LogViewerModel::TimeRole).toDateTime()));

    const bool expanded = index.data(LogViewerModel::ExpandedRole).toBool();
    // Centre of the fold mark. The mark points down when the row is expanded and right when it is
    // collapsed.
    const QPointF c(inner.right() - 6, inner.top() + kHeaderHeight / 2.0);
    QPainterPath chevron;
    if (expanded) {
        chevron.moveTo(c.x() - 4, c.y() - 2);
        chevron.lineTo(c.x(), c.y() + 2);
        chevron.lineTo(c.x() + 4, c.y() - 2);
    } else {
        chevron.moveTo(c.x() - 2, c.y() - 4);
        chevron.lineTo(c.x() + 2, c.y());
        chevron.lineTo(c.x() - 2, c.y() + 4);
    }
    painter->setPen(QPen(kTimeColor, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this a brush left on the painter would fill the open angle of the mark.
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(chevron);

    // Message.
    const QFont font = messageFont();
    painter->setFont(font);
    painter->setPen(kTextColor);
    // The + 1 is needed because QRect::bottom() is top + height - 1; with it the height equals the
    // text height that sizeHint() counted.
    const QRect textRect(inner.left(), inner.top() + kHeaderHeight + kGap, textWidth(),
                         inner.bottom() - (inner.top() + kHeaderHeight + kGap) + 1);
    const QString message = index.data(Qt::DisplayRole).toString();
    if (expanded) {
        painter->drawText(QRectF(textRect), withLineSeparators(message), wrapOption());
    } else {
        const QFontMetrics metrics(font);
        // Cut twice: first at the line break, then at the card's text width, so one long line also
        // stays on one line.
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
                          metrics.elidedText(firstLine(message), Qt::ElideRight, textWidth()));
    }
    painter->restore();
}
