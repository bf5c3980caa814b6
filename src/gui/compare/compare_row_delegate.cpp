#include "gui/compare/compare_row_delegate.h"

#include "core/base/file_size_formatter.h"
#include "core/compare/compare_item.h"
#include "gui/compare/compare_icons.h"
#include "gui/compare/compare_list_model.h"
#include "gui/compare/compare_selection.h"
#include "gui/widgets/theme.h"

#include <QDateTime>
#include <QPainter>

CompareRowDelegate::CompareRowDelegate(const CompareSelection *selection, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_selection(selection) {}

QSize CompareRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return QSize(100, kPitch);
}

QString CompareRowDelegate::displayTime(const QString &modTime) {
    if (modTime.isEmpty())
        return QString();
    const QDateTime time = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!time.isValid())
        return QString();
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

namespace {

// One side's entry in its half of the row.
void paintCompareEntry(QPainter *painter, const QRect &half,
                       const std::optional<CompactFileItem> &entry, const ThemeData &theme) {
    if (!entry)
        return;
    const QColor text = theme.colors.onSurface;
    QRect rect = half.adjusted(8, 0, -8, 0);
    if (entry->IsDir) {
        const QPixmap folder = CompareIcons::pixmap(CompareIcons::Kind::folder, 18, false,
                                                    painter->device()->devicePixelRatioF());
        painter->drawPixmap(rect.left(), rect.center().y() - 8, folder);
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
    const QRect date(rect.right() - CompareRowDelegate::kDateWidth + 1, rect.top(),
                     CompareRowDelegate::kDateWidth, rect.height());
    const QRect size(date.left() - CompareRowDelegate::kSizeWidth, rect.top(),
                     CompareRowDelegate::kSizeWidth - 10, rect.height());
    const QRect name(rect.left(), rect.top(), size.left() - rect.left() - 8, rect.height());
    painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(entry->Name, Qt::ElideRight, name.width()));
    painter->drawText(size, Qt::AlignVCenter | Qt::AlignRight,
                      FileSizeFormatter::readableFileSize(qMax<qint64>(0, entry->Size)));
    painter->drawText(date, Qt::AlignVCenter | Qt::AlignRight,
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
    const QRect band(option.rect.left(), option.rect.top(), option.rect.width(), kPitch - 1);
    painter->fillRect(band, theme.colors.surface);
    // Folder rows stand apart by a faint shade of the text colour, readable in both themes.
    if (row->hasFolder())
        painter->fillRect(band, ColorScheme::withAlpha(theme.colors.onSurface, 20));
    if (m_selection && m_selection->contains(row))
        painter->fillRect(band, QColor(33, 150, 243, 51));
    painter->fillRect(QRect(band.left(), band.bottom() + 1, band.width(), 1), theme.dividerColor);

    const int half = (band.width() - kIconWidth) / 2;
    const QRect left(band.left(), band.top(), half, band.height());
    const QRect middle(left.right() + 1, band.top(), kIconWidth, band.height());
    const QRect right(middle.right() + 1, band.top(), band.right() - middle.right(), band.height());
    paintCompareEntry(painter, left, row->leftItem, theme);
    paintCompareEntry(painter, right, row->rightItem, theme);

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
            CompareIcons::pixmap(*icon, 20, false, painter->device()->devicePixelRatioF());
        painter->drawPixmap(middle.center().x() - 9, middle.center().y() - 9, pixmap);
    }
    painter->restore();
}
