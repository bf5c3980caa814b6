/*
 * Lays out, paints and explains one row of the compare list. partsOf() is the one source of the
 * geometry: paint() draws into its rectangles and helpEvent() tests the pointer against the same
 * ones, so a tooltip belongs to what is seen there. The row record comes from the model as a bare
 * pointer under kRowRole and is read within the call. Painting mixes the row's background first,
 * from the folder shade and the selection tint, and hands that colour to the icons so they are
 * drawn against it.
 */
#include "gui/compare/compare_row_delegate.h"

#include "core/base/file_size_formatter.h"
#include "core/compare/compare_item.h"
#include "gui/compare/compare_icons.h"
#include "gui/compare/compare_list_model.h"
#include "gui/compare/compare_selection.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>

CompareRowDelegate::CompareRowDelegate(const CompareSelection *selection, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_selection(selection) {}

// The width is nominal, since paint() uses the rectangle the view hands it; the height must be the
// pitch that the selection and scrolling code multiply by.
QSize CompareRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return QSize(100, kPitch);
}

// Text that does not parse as an ISO date gives an empty string, like a missing time, so the
// column stays blank.
QString CompareRowDelegate::displayTime(const QString &modTime) {
    if (modTime.isEmpty())
        return QString();
    const QDateTime time = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!time.isValid())
        return QString();
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

// A row 1040 wide from x 0 gives halves at 0-499 and 540-1039 around the icon at 500-539. In the
// left half, 8 pixels in at each end, the date takes 362-491, the size 277-351 and the name 8-268.
// An odd pixel goes to the right half, as its width is what remains.
CompareRowDelegate::Parts CompareRowDelegate::partsOf(const QRect &rowRect) {
    Parts parts;
    // One pixel less than the pitch: paint() draws the divider on the line below the band.
    parts.band = QRect(rowRect.left(), rowRect.top(), rowRect.width(), kPitch - 1);
    const QRect &band = parts.band;
    const int half = (band.width() - kIconWidth) / 2;
    parts.half[0] = QRect(band.left(), band.top(), half, band.height());
    parts.middle = QRect(parts.half[0].right() + 1, band.top(), kIconWidth, band.height());
    parts.half[1] = QRect(parts.middle.right() + 1, band.top(), band.right() - parts.middle.right(),
                          band.height());
    for (int side = 0; side < 2; ++side) {
        const QRect rect = parts.half[side].adjusted(8, 0, -8, 0);
        parts.date[side] =
            QRect(rect.right() - kDateWidth + 1, rect.top(), kDateWidth, rect.height());
        parts.size[side] =
            QRect(parts.date[side].left() - kSizeWidth, rect.top(), kSizeWidth - 10, rect.height());
        parts.name[side] = QRect(rect.left(), rect.top(), parts.size[side].left() - rect.left() - 8,
                                 rect.height());
    }
    return parts;
}

QString CompareRowDelegate::fullTextAt(const CompareItem &row, const Parts &parts,
                                       const QPoint &at) {
    if (parts.middle.contains(at))
        return row.hasError ? row.errorText : QString();
    // Going by halves first means a folder answers with its name anywhere in its half, and a file
    // does so in the gaps between its columns too.
    for (int side = 0; side < 2; ++side) {
        const SideEntry &entry = side == 0 ? row.leftItem : row.rightItem;
        if (!entry || !parts.half[side].contains(at))
            continue;
        if (entry->IsDir)
            return entry->Name;
        if (parts.size[side].contains(at)) {
            // A negative size counts as 0, as it does in the painted column.
            const qint64 bytes = qMax<qint64>(0, entry->Size);
            return FileSizeFormatter::readableFileSize(bytes) +
                   QStringLiteral(" (%1 B)").arg(QLocale().toString(bytes));
        }
        if (parts.date[side].contains(at))
            return displayTime(entry->ModTime);
        return entry->Name;
    }
    return QString();
}

bool CompareRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto *row =
        static_cast<const CompareItem *>(index.data(CompareListModel::kRowRole).value<void *>());
    const QString text = row ? fullTextAt(*row, partsOf(option.rect), event->pos()) : QString();
    if (text.isEmpty()) {
        // Hiding the old tip matters when the pointer moves to a part with no text; returning true
        // still stops the default handling.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The row's rectangle bounds the tip: Qt hides it when the pointer leaves that area.
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
}

namespace {

// One side's entry in its half of the row.
void paintCompareEntry(QPainter *painter, const CompareRowDelegate::Parts &parts, int side,
                       const SideEntry &entry, const ThemeData &theme, const QColor &face) {
    if (!entry)
        return;
    const QColor text = theme.colors.onSurface;
    QRect rect = parts.half[side].adjusted(8, 0, -8, 0);
    if (entry->IsDir) {
        const QPixmap folder = CompareIcons::pixmap(CompareIcons::Kind::folder, 18, false,
                                                    painter->device()->devicePixelRatioF(), face);
        painter->drawPixmap(rect.left(), rect.center().y() - 8, folder);
        // The 18-pixel icon and a 6-pixel gap; the rectangle is narrowed before eliding, so the
        // name is cut to the width left.
        rect.setLeft(rect.left() + 24);
        QColor dim = text;
        dim.setAlpha(150);
        painter->setPen(dim);
        painter->drawText(
            rect, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(entry->Name, Qt::ElideMiddle, rect.width()));
        return;
    }
    painter->setPen(text);
    const QRect &name = parts.name[side];
    painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(entry->Name, Qt::ElideRight, name.width()));
    painter->drawText(parts.size[side], Qt::AlignVCenter | Qt::AlignRight,
                      FileSizeFormatter::readableFileSize(qMax<qint64>(0, entry->Size)));
    painter->drawText(parts.date[side], Qt::AlignVCenter | Qt::AlignRight,
                      CompareRowDelegate::displayTime(entry->ModTime));
}

} // namespace

void CompareRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    const auto *row =
        static_cast<const CompareItem *>(index.data(CompareListModel::kRowRole).value<void *>());
    if (!row)
        return;
    const ThemeData &theme = Theme::instance()->data();
    painter->save();
    const Parts parts = partsOf(option.rect);
    const QRect &band = parts.band;
    QColor face = theme.colors.surface;
    // Folder rows stand apart by a faint shade of the text colour, readable in both themes.
    if (row->hasFolder())
        face = readable_color::over(ColorScheme::withAlpha(theme.colors.onSurface, 20), face);
    // Laid over the folder shade, not in place of it, so a selected folder row shows both; alpha
    // 51 of 255 is a fifth.
    if (m_selection && m_selection->contains(row))
        face = readable_color::over(QColor(33, 150, 243, 51), face);
    // The icons are drawn to read on the row as painted, selected or not.
    painter->fillRect(band, face);
    painter->fillRect(QRect(band.left(), band.bottom() + 1, band.width(), 1), theme.dividerColor);

    const QRect &middle = parts.middle;
    paintCompareEntry(painter, parts, 0, row->leftItem, theme, face);
    paintCompareEntry(painter, parts, 1, row->rightItem, theme, face);

    // Stays empty for the type none, and then the middle is left without an icon.
    std::optional<CompareIcons::Kind> icon;
    switch (row->type) {
    case FileComparisonType::copyToRight:
        icon = row->hasError ? CompareIcons::Kind::error : CompareIcons::Kind::copyToRight;
        break;
    case FileComparisonType::copyToLeft:
        icon = row->hasError ? CompareIcons::Kind::error : CompareIcons::Kind::copyToLeft;
        break;
    case FileComparisonType::equal:
        icon = CompareIcons::Kind::equal;
        break;
    case FileComparisonType::notEqual:
        icon = row->hasError ? CompareIcons::Kind::error : CompareIcons::Kind::notEqual;
        break;
    case FileComparisonType::none:
        break;
    }
    if (icon) {
        const QPixmap pixmap =
            CompareIcons::pixmap(*icon, 20, false, painter->device()->devicePixelRatioF(), face);
        painter->drawPixmap(middle.center().x() - 9, middle.center().y() - 9, pixmap);
    }
    painter->restore();
}
