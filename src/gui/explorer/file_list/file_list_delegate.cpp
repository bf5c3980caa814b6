/*
 * Draws the cells of the file list: a selection or hover tint, then either plain elided text or,
 * in the name column, a check box, an icon and the name. The static geometry and font helpers give
 * painting and tooltips the same measurements, so a name gets a tooltip when it is wider than the
 * space it is drawn in.
 */
#include "gui/explorer/file_list/file_list_delegate.h"

#include "gui/explorer/file_list/file_list_model.h"
#include "gui/explorer/file_list/file_list_table.h"
#include "gui/widgets/elided_text.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/readable_icon.h"
#include "gui/widgets/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

// Takes the full cell, not one with margins removed. For a cell at 0,0 that is 30 high,
// center().y() is 14, so the box covers 6 to 22 both ways.
QRect FileListDelegate::checkBoxRect(const QRect &cell) {
    return QRect(cell.left() + 6, cell.center().y() - 8, 17, 17);
}

void FileListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    const ColorScheme &c = Theme::instance()->colors();
    painter->save();
    // The row as painted: the view's own colour, and the selection or hover tint over it.
    const QColor plain = option.palette.color(QPalette::Base);
    QColor face = plain;
    // Selection wins over hover, so a selected row keeps its tint under the mouse. In a widget
    // other than FileListTable the cast gives null and no hover is drawn.
    if (index.data(FileListModel::SelectedRole).toBool()) {
        face = ColorScheme::withAlpha(c.primary, 100);
        painter->fillRect(option.rect, face);
    } else if (const auto *table = qobject_cast<const FileListTable *>(option.widget);
               table && table->hoveredRow() == index.row()) {
        face = ColorScheme::withAlpha(c.onSurface, 18);
        painter->fillRect(option.rect, face);
    }
    // Both tints are translucent, so the colour is worked out against the row's base; the icon
    // painter below needs it as the backdrop. An untinted row starts from the base colour itself.
    face = readable_color::over(face, plain);

    QFont font = option.font;
    font.setPixelSize(13);
    painter->setFont(font);
    painter->setPen(c.onSurface);
    const QRect cell = option.rect.adjusted(6, 0, -8, 0);
    if (index.column() != FileListModel::name) {
        const int align = index.data(Qt::TextAlignmentRole).toInt();
        // Measured in the font it is drawn in, or a text that fits gets cut.
        const QString text =
            QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, cell.width());
        painter->drawText(cell, align, text);
        painter->restore();
        return;
    }

    // Check box, drawn by the style so it follows the theme's palette.
    QStyleOptionButton box;
    box.rect = checkBoxRect(option.rect);
    box.state = QStyle::State_Enabled;
    switch (Qt::CheckState(index.data(Qt::CheckStateRole).toInt())) {
    case Qt::Checked:
        box.state |= QStyle::State_On;
        break;
    case Qt::PartiallyChecked:
        box.state |= QStyle::State_NoChange;
        break;
    default:
        box.state |= QStyle::State_Off;
        break;
    }
    box.palette = option.palette;
    const QWidget *widget = option.widget;
    // The option may carry no widget; the application style then draws the box.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    const int iconLeft = box.rect.right() + 10;
    const QRect iconRect(iconLeft, option.rect.center().y() - 10, 20, 20);
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    readable_icon::paint(painter, iconRect, icon, {face, c.background});
    const QRect textRect = nameTextRect(option.rect);
    const QString text =
        elideKeepingEnd(QFontMetrics(font), index.data().toString(), textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// Repeats the icon position used in paint(), so the two must change together. In a cell from x 0
// to 199 the box ends at 22 and the icon at 51; the text starts at 62 and is 132 wide, leaving 6
// pixels free on the right. In very narrow cells the width drops to zero or below.
QRect FileListDelegate::nameTextRect(const QRect &cell) {
    const QRect box = checkBoxRect(cell);
    const int iconRight = box.right() + 10 + 19;
    return QRect(iconRight + 11, cell.top(), cell.right() - iconRight - 16, cell.height());
}

// Must match the pixel size set in paint(), or the tooltip test would measure another text than
// the one drawn.
QFont FileListDelegate::nameFont(const QFont &font) {
    QFont f = font;
    f.setPixelSize(13);
    return f;
}

bool FileListDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index) {
    // A name cut short in its cell is shown whole in the tooltip.
    if (event->type() == QEvent::ToolTip) {
        const QString whole = toolTipFor(option, index);
        if (!whole.isEmpty()) {
            QToolTip::showText(event->globalPos(), whole, view, option.rect);
            return true;
        }
        // A name shown whole needs no tooltip repeating it.
        if (index.column() == FileListModel::name) {
            // Removes a tooltip still showing from another cell; returning true keeps the base
            // class from adding its own.
            QToolTip::hideText();
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// An empty result means no tooltip. The test is strict: with 132 pixels of room, a name 132 wide
// gets none and one of 133 does.
QString FileListDelegate::toolTipFor(const QStyleOptionViewItem &option, const QModelIndex &index) {
    const QString name = index.data().toString();
    if (index.column() != FileListModel::name)
        return QString();
    return QFontMetrics(nameFont(option.font)).horizontalAdvance(name) >
                   nameTextRect(option.rect).width()
               ? name
               : QString();
}

QSize FileListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
}
