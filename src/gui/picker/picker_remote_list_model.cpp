/*
 * Keeps the picker's remotes as a flat list with at most one selected row, and paints each row
 * with a picture, a title and a selection or hover fill. The delegate takes the remote straight
 * from the model but reads the selection through SelectedRole, so a dataChanged signal is enough
 * to repaint a row. Setting a new list clears the selection, so a row has to be selected after the
 * list is set.
 */
#include "gui/picker/picker_remote_list_model.h"

#include "gui/picker/picker_icons.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/readable_icon.h"
#include "gui/widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

// An absent option or one that is not a boolean counts as false; the type test comes first because
// get<bool>() throws on another JSON type.
bool isCloudFolder(const RemoteItem &item) {
    const auto flag = item.getOption(QStringLiteral("_isLocalCloudFolder"));
    return flag && flag->is_boolean() && flag->get<bool>();
}

class RemoteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return QSize(option.rect.width(), PickerRemoteListModel::kRowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const ColorScheme &c = Theme::instance()->colors();
        // The cast is unchecked: the view must use PickerRemoteListModel directly, since a proxy
        // model in between would make index.model() a different type.
        const auto *model = static_cast<const PickerRemoteListModel *>(index.model());
        const RemoteItem &item = model->remotes().at(index.row());
        const bool selected = index.data(PickerRemoteListModel::SelectedRole).toBool();
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The inset of 2 leaves a fill 44 px high in a 48 px row, with 4 px between the fills of
        // neighbouring rows.
        const QRectF box = QRectF(option.rect).adjusted(2, 2, -2, -2);
        if (selected || hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(selected ? c.secondary : ColorScheme::withAlpha(c.secondary, 60));
            painter->drawRoundedRect(box, 8, 8);
        }
        const qreal dpr = painter->device()->devicePixelRatioF();
        const int pictureBox = 30;
        // A cloud folder's smaller picture sits in the same 30 px box, so all titles start at the
        // same x.
        const int size = isCloudFolder(item) ? 20 : 30;
        QPixmap picture = picker_icons::remotePixmap(item, size, pictureBox, dpr);
        if (picture.isNull())
            picture = picker_icons::unknownPixmap(pictureBox, dpr);
        const QRect pictureRect(option.rect.left() + 12,
                                option.rect.top() + (option.rect.height() - pictureBox) / 2,
                                pictureBox, pictureBox);
        // A brand's colour may match the selection's fill or the dialog: it is moved until it
        // reads on the row as painted.
        QColor face = option.palette.color(QPalette::Window);
        // The selection wins over hovering, as in the fill above. The hover fill is translucent,
        // so it is blended over the window colour to get the colour really seen behind the
        // picture.
        if (selected)
            face = c.secondary;
        else if (hovered)
            face = readable_color::over(ColorScheme::withAlpha(c.secondary, 60), face);
        painter->drawPixmap(pictureRect, readable_icon::on(picture, {face}));

        QFont font = option.font;
        font.setPixelSize(15);
        painter->setFont(font);
        painter->setPen(selected ? QColor(Qt::black) : c.onSurface); // on the light-blue fill
        // QRect::right() is left + width - 1, so the picture ends at offset 41 and the text starts
        // at 53 from the row's left edge; 10 px stay free on the right.
        const QRect textRect =
            option.rect.adjusted(pictureRect.right() + 12 - option.rect.left(), 0, -10, 0);
        // A missing display name and an empty one are treated alike, so the optional is
        // dereferenced only when it holds text.
        const QString title =
            item.displayName.value_or(QString()).isEmpty() ? item.remoteName : *item.displayName;
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(title, Qt::ElideRight, textRect.width()));
        painter->restore();
    }
};

} // namespace

PickerRemoteListModel::PickerRemoteListModel(QObject *parent)
    : QAbstractListModel(parent) {}

// The selection is dropped inside the reset, because the old row number could point at another
// remote in the new list.
void PickerRemoteListModel::setRemotes(const QList<RemoteItem> &remotes) {
    beginResetModel();
    m_remotes = remotes;
    m_selected = -1;
    endResetModel();
}

// Any row outside the list means no selection. The new value is stored before the signals, since
// views read SelectedRole again in response; going from row 2 to row 5 announces both, so the old
// highlight is cleared as well.
void PickerRemoteListModel::setSelectedRow(int row) {
    if (row < 0 || row >= m_remotes.size())
        row = -1;
    if (row == m_selected)
        return;
    const int old = m_selected;
    m_selected = row;
    if (old >= 0)
        Q_EMIT dataChanged(index(old), index(old), {SelectedRole});
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
}

int PickerRemoteListModel::rowOf(const RemoteItem &item) const {
    return int(m_remotes.indexOf(item));
}

QAbstractItemDelegate *PickerRemoteListModel::createDelegate(QObject *parent) {
    return new RemoteRowDelegate(parent);
}

int PickerRemoteListModel::rowCount(const QModelIndex &parent) const {
    // A flat list: only the invisible root has rows, so a valid parent must report none.
    return parent.isValid() ? 0 : int(m_remotes.size());
}

QVariant PickerRemoteListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_remotes.size())
        return {};
    const RemoteItem &item = m_remotes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return item.displayName.value_or(QString()).isEmpty() ? item.remoteName : *item.displayName;
    case SelectedRole:
        return index.row() == m_selected;
    case CloudFolderRole:
        return isCloudFolder(item);
    default:
        return {};
    }
}
