/*
 * Paints the cells of a transfers table and fixes their geometry. paint() reads the row straight
 * from TransferTableModel, fills the alternating row shade, then draws by column: a ring button, a
 * two-line job text, a status chip, a progress bar, or one line of elided text taken from the
 * model's roles. The status colours and the chip and button rectangles come from static helpers,
 * so other code can find the same places on a cell. Row shades depend on the dark or light theme,
 * and the marks are adjusted against the shade they stand on.
 */
#include "gui/shell/info_panel/transfer_table_delegate.h"

#include "gui/shell/info_panel/transfer_table_model.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr int kButtonSize = 22;
constexpr int kChipHeight = 20;

// Sizes are set in pixels to go with the fixed pixel offsets used in the cells; the family and
// other traits come from the view's font.
QFont pixelFont(const QFont &base, int pixels, int weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// At most maxLines lines of wrapped text, the last one cut with an ellipsis.
void drawWrapped(QPainter *painter, const QRectF &box, const QString &text, int maxLines) {
    const QFontMetricsF metrics(painter->font());
    QTextLayout layout(text, painter->font());
    layout.beginLayout();
    qreal y = box.top();
    int lines = 0;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so textLength() may be read only after it is
        // set.
        line.setLineWidth(box.width());
        ++lines;
        const bool last = lines == maxLines;
        // The last permitted line takes all the remaining text, not just what was laid out on it,
        // so that elidedText() sees the overflow and adds the dots. With two lines and text that
        // wraps to three, the second shows lines two and three joined and cut.
        const QString part = text.mid(line.textStart(), last ? -1 : line.textLength()).trimmed();
        const QString shown = last ? metrics.elidedText(part, Qt::ElideRight, box.width()) : part;
        painter->drawText(QRectF(box.left(), y, box.width(), metrics.height()),
                          Qt::AlignHCenter | Qt::AlignTop, shown);
        y += metrics.height();
    }
    layout.endLayout();
}

} // namespace

QColor TransferTableDelegate::statusColor(TransferJobStatus status) {
    switch (status) {
    case TransferJobStatus::queued:
        return QColor(0x9CA3AF);
    case TransferJobStatus::running:
        return QColor(0x3B82F6);
    case TransferJobStatus::successOperated:
        return QColor(0x10B981);
    case TransferJobStatus::successNoOperation:
        return QColor(0x6EE7B7);
    case TransferJobStatus::failed:
        return QColor(0xEF4444);
    case TransferJobStatus::canceled:
        return QColor(0xF59E0B);
    }
    // Reached only by a value that no case names; it gets the same grey as queued.
    return QColor(0x9CA3AF);
}

QColor TransferTableDelegate::rowColor(int row, bool dark) {
    if (dark)
        return row % 2 == 0 ? QColor(0x212121) : QColor(0x424242);
    return row % 2 == 0 ? QColor(0xFAFAFA) : QColor(0xF5F5F5);
}

// The chip keeps 8 pixels free at each side and 5 above: a cell 120 wide gets a chip 104 wide.
QRect TransferTableDelegate::chipRect(const QRect &cell) {
    return QRect(cell.left() + 8, cell.top() + 5, cell.width() - 16, kChipHeight);
}

// QRect::center() rounds down for an even size, and the added 1 makes up for it. In a 40-pixel
// cell starting at 0 the centre is 19, so the button starts at 19 - 11 + 1 = 9 and leaves 9 pixels
// on both sides.
QRect TransferTableDelegate::buttonRect(const QRect &cell) {
    return QRect(cell.center().x() - kButtonSize / 2 + 1, cell.center().y() - kButtonSize / 2 + 1,
                 kButtonSize, kButtonSize);
}

QSize TransferTableDelegate::sizeHint(const QStyleOptionViewItem &,
                                      const QModelIndex &index) const {
    // The clamp keeps the column within 0 to 9, so an invalid index, whose column is -1, takes the
    // first width.
    return {TransferTableModel::kWidths[qBound(0, index.column(), 9)],
            TransferTableModel::kRowHeight};
}

void TransferTableDelegate::paintStatusIcon(QPainter *painter, const QRectF &rect,
                                            TransferJobStatus status, const QColor &row) const {
    // The status colours are pale (a soft green, a grey): on the row they are moved until the
    // dot is seen at 3:1 even at its anti-aliased edge.
    const QColor color = readable_color::on(row, statusColor(status), 3.6);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawEllipse(rect);
    QPen mark(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(mark);
    painter->setBrush(Qt::NoBrush);
    // The marks are given in fractions of the radius and so scale with the dot: in the 12-pixel
    // dot of the chip r is 6, and the two hands for queued are 3.3 and 2.7 pixels long.
    const QPointF c = rect.center();
    const qreal r = rect.width() / 2.0;
    switch (status) {
    case TransferJobStatus::queued:
        painter->drawLine(c, c + QPointF(0, -r * 0.55));
        painter->drawLine(c, c + QPointF(r * 0.45, 0));
        break;
    case TransferJobStatus::running: {
        QPainterPath play;
        play.moveTo(c + QPointF(-r * 0.3, -r * 0.45));
        play.lineTo(c + QPointF(r * 0.5, 0));
        play.lineTo(c + QPointF(-r * 0.3, r * 0.45));
        play.closeSubpath();
        painter->setBrush(Qt::white);
        painter->setPen(Qt::NoPen);
        painter->drawPath(play);
        break;
    }
    case TransferJobStatus::successOperated:
    case TransferJobStatus::successNoOperation:
        painter->drawPolyline(QPolygonF({c + QPointF(-r * 0.45, 0), c + QPointF(-r * 0.1, r * 0.35),
                                         c + QPointF(r * 0.5, -r * 0.35)}));
        break;
    case TransferJobStatus::failed:
        painter->drawLine(c + QPointF(-r * 0.35, -r * 0.35), c + QPointF(r * 0.35, r * 0.35));
        painter->drawLine(c + QPointF(-r * 0.35, r * 0.35), c + QPointF(r * 0.35, -r * 0.35));
        break;
    case TransferJobStatus::canceled:
        painter->setBrush(Qt::white);
        painter->setPen(Qt::NoPen);
        painter->drawRect(QRectF(c.x() - r * 0.35, c.y() - r * 0.35, r * 0.7, r * 0.7));
        break;
    }
    painter->restore();
}

void TransferTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    // The cast is null for any other model class, a proxy included, and then the cell is left
    // unpainted. The test comes before save(), so the early return leaves no painter state behind.
    const auto *model = qobject_cast<const TransferTableModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const TransferJob &row = model->rowAt(index.row());
    const ColorScheme &c = Theme::instance()->colors();
    const QRect cell = option.rect;
    painter->save();
    // Fills the whole cell first, since the base class is not called and draws no background.
    painter->fillRect(cell, rowColor(index.row(), c.isDark()));
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor text = c.isDark() ? QColor(0xEEEEEE) : QColor(0x212121);
    // Secondary lines: fainter than the text, still 4.5:1 on either row colour.
    const QColor muted = ColorScheme::withAlpha(text, 185);
    const QFont base = option.font;
    painter->setPen(text);

    switch (index.column()) {
    case TransferTableModel::ExpandColumn:
    case TransferTableModel::CancelColumn: {
        const bool expand = index.column() == TransferTableModel::ExpandColumn;
        // Leaving the switch here shows a bare cell but still reaches restore().
        if (expand ? !TransferTableModel::hasExpandButton(row)
                   : !TransferTableModel::hasCancelButton(row))
            break;
        // Three pixels off each side turn the 22-pixel button into a ring 16 pixels wide, while
        // buttonRect() keeps the larger area.
        const QRectF button = QRectF(buttonRect(cell)).adjusted(3, 3, -3, -3);
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        // A thin ring and its mark: drawn in colours that read as text on the row, so the
        // anti-aliased stroke still stands at 3:1.
        const QColor face = rowColor(index.row(), c.isDark());
        QPen pen(readable_color::on(face, expand ? Theme::instance()->data().accentText
                                                 : QColor(0xEF4444)),
                 1.6);
        pen.setCapStyle(Qt::RoundCap);
        if (hovered)
            painter->setBrush(ColorScheme::withAlpha(pen.color(), 40));
        painter->setPen(pen);
        painter->drawEllipse(button);
        const QPointF m = button.center();
        const qreal arm = button.width() * 0.28;
        if (expand) {
            painter->drawLine(m - QPointF(arm, 0), m + QPointF(arm, 0));
            // The second stroke makes a plus of the minus while the row is collapsed.
            if (!row.isExpanded)
                painter->drawLine(m - QPointF(0, arm), m + QPointF(0, arm));
        } else {
            painter->drawLine(m + QPointF(-arm, -arm), m + QPointF(arm, arm));
            painter->drawLine(m + QPointF(-arm, arm), m + QPointF(arm, -arm));
        }
        break;
    }
    case TransferTableModel::JobColumn: {
        // A file row under its group repeats neither the job type nor the number.
        if (row.isChild)
            break;
        painter->setFont(pixelFont(base, 13, QFont::DemiBold));
        painter->drawText(cell.adjusted(4, 6, -4, -cell.height() / 2), Qt::AlignCenter,
                          row.jobType);
        painter->setFont(pixelFont(base, 12));
        painter->setPen(muted);
        const QRect number = cell.adjusted(4, cell.height() / 2, -4, -6);
        painter->drawText(number, Qt::AlignCenter,
                          QFontMetrics(painter->font())
                              .elidedText(row.getJobNumber(QDate::currentDate()), Qt::ElideRight,
                                          number.width()));
        break;
    }
    case TransferTableModel::StatusColumn: {
        const TransferJobStatusInfo info = row.getStatusInfo();
        const QRect chip = chipRect(cell);
        // The chip's frame is all that marks it out from the row: seen at 3:1 even where its
        // rounded ends are anti-aliased.
        painter->setPen(QPen(
            readable_color::on(rowColor(index.row(), c.isDark()), QColor(0xBDBDBD), 4.5), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // The dot covers 7 to 19 pixels from the chip's left edge, and the label starts at 24,
        // which leaves a gap of 5.
        paintStatusIcon(painter, QRectF(chip.left() + 7, chip.center().y() - 5.5, 12, 12),
                        info.status, rowColor(index.row(), c.isDark()));
        painter->setFont(pixelFont(base, 12));
        const bool error =
            info.status == TransferJobStatus::failed || info.status == TransferJobStatus::canceled;
        painter->setPen(error ? c.error : text);
        const QRect label = chip.adjusted(24, 0, -8, 0);
        painter->drawText(
            label, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(painter->font()).elidedText(info.label, Qt::ElideRight, label.width()));
        painter->setFont(pixelFont(base, 10));
        painter->setPen(muted);
        // drawWrapped() uses only the left, top and width of this box; the limit of two lines sets
        // how far down the text goes.
        drawWrapped(painter, QRectF(cell.left() + 6, chip.bottom() + 3, cell.width() - 12, 24),
                    info.getStatusExplain(), 2);
        break;
    }
    case TransferTableModel::ProgressColumn: {
        const TransferJobStatus status = row.getStatusInfo().status;
        const QRectF track(cell.left() + 6, cell.top() + 8, cell.width() - 12, 7);
        // For successNoOperation the whole track takes the status colour, so the bar looks full
        // whatever the progress is.
        const QColor trackColor = status == TransferJobStatus::successNoOperation
                                      ? QColor(0x6EE7B7)
                                      : ColorScheme::withAlpha(c.onSurface, 30);
        painter->setPen(Qt::NoPen);
        painter->setBrush(trackColor);
        painter->drawRoundedRect(track, 3.5, 3.5);
        // Keeps a progress outside 0 to 1 from drawing past the track: 1.2 is drawn as full, and
        // 0.25 of a 108-pixel track is 27 pixels.
        const double fraction = qBound(0.0, row.getProgress(), 1.0);
        if (fraction > 0) {
            painter->setBrush(statusColor(status));
            painter->drawRoundedRect(
                QRectF(track.left(), track.top(), track.width() * fraction, track.height()), 3.5,
                3.5);
        }
        painter->setFont(pixelFont(base, 12));
        painter->setPen(text);
        // The top of the next text line. It moves down 15 pixels only when there is a size line;
        // otherwise the files line takes that place.
        qreal y = track.bottom() + 4;
        const QString size = TransferTableModel::sizeLine(row);
        const QRectF lineBox(cell.left() + 6, y, cell.width() - 12, 15);
        if (!size.isEmpty()) {
            painter->drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(painter->font())
                                  .elidedText(size, Qt::ElideRight, int(lineBox.width())));
            y += 15;
        }
        const QRectF filesBox(cell.left() + 6, y, cell.width() - 12, 15);
        painter->drawText(filesBox, Qt::AlignLeft | Qt::AlignVCenter,
                          TransferTableModel::fittedFilesLine(row, QFontMetrics(painter->font()),
                                                              int(filesBox.width())));
        break;
    }
    default: {
        // Source, destination, percentage, time left and speed end here. Cutting in the middle
        // keeps both the start and the end of a long path visible.
        const QString shown = index.data(Qt::DisplayRole).toString();
        const int alignment = index.data(Qt::TextAlignmentRole).toInt();
        painter->setFont(pixelFont(base, 13));
        const QRect box = cell.adjusted(8, 0, -8, 0);
        painter->drawText(
            box, alignment,
            QFontMetrics(painter->font()).elidedText(shown, Qt::ElideMiddle, box.width()));
        break;
    }
    }
    painter->restore();
}
