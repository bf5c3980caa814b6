/*
 * Paints the name cell in two layers: the style draws the item with its text removed, then the
 * title and the row of remote icons go on top. What is drawn comes from the model's roles, so the
 * delegate keeps no state. The mark's place is worked out in one static function, so code that
 * tests a click against it gets the same rectangle that was painted.
 */
#include "gui/jobs/job_name_delegate.h"

#include "core/remotes/fetch_remote_list.h"
#include "gui/jobs/job_table_model.h"
#include "gui/picker/picker_icons.h"
#include "gui/widgets/themed_icon.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int kNameIconSize = 22;

// An empty or unknown remote gets the icon of a local item, so the icon row has no gap.
QPixmap nameRemotePixmap(const QString &remote, qreal dpr) {
    std::optional<RemoteItem> item;
    if (!remote.isEmpty())
        item = FetchRemoteList::instance()->getRemoteItem(remote);
    if (!item)
        item = RemoteItem(QStringLiteral("/"), QStringLiteral("local"), true);
    return picker_icons::remotePixmap(*item, kNameIconSize, kNameIconSize, dpr);
}

} // namespace

QRect JobNameDelegate::scheduleMarkRect(const QStyleOptionViewItem &option,
                                        const QModelIndex &index) {
    // A row with an empty title has no mark even when scheduled, matching paint(), which stops
    // before drawing one.
    if (!index.data(JobTableModel::isScheduledRole).toBool() ||
        index.data(Qt::DisplayRole).toString().isEmpty())
        return QRect();
    return QRect(option.rect.left() + 4, option.rect.center().y() - 10, 20, 20);
}

void JobNameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const QString title = base.text;
    // Without this the style would draw the title too, under the one painted below.
    base.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
    if (title.isEmpty())
        return;
    painter->save();
    int left = option.rect.left() + 4;
    const QRect mark = scheduleMarkRect(option, index);
    if (!mark.isNull()) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(
            mark, ThemedIcon::tinted(QIcon(QStringLiteral(":/nimbara/jobs/icons/event_repeat.svg")),
                                     option.palette.color(QPalette::Text), mark.width(), ratio));
        // QRect::right() is left + width - 1: in a cell starting at 0 the mark covers 4 to 23, so
        // title and icons start at 29.
        left = mark.right() + 6;
    }
    const QRect textRect(left, option.rect.top() + 6, option.rect.right() - left - 4, 22);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(title, Qt::ElideRight, textRect.width()));
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    int x = left;
    const int y = option.rect.top() + 34;
    auto drawRemote = [&](const QString &remote) {
        painter->drawPixmap(QRect(x, y, kNameIconSize, kNameIconSize),
                            nameRemotePixmap(remote, dpr));
        x += kNameIconSize + 4;
    };
    drawRemote(index.data(JobTableModel::sourceRemoteRole).toString());
    const QString arrow = index.data(JobTableModel::arrowRole).toString();
    if (!arrow.isEmpty()) {
        painter->drawText(QRect(x, y, 18, kNameIconSize), Qt::AlignCenter, arrow);
        // The arrow's 18 pixels plus a gap of 4.
        x += 22;
    }
    drawRemote(index.data(JobTableModel::destinationRemoteRole).toString());
    for (const QString &remote : index.data(JobTableModel::extraRemotesRole).toStringList()) {
        // Extras that no longer fit are dropped. In an unmarked cell 230 wide with an arrow they
        // start at x = 78 and step by 26, so five fit; a sixth would reach 230, past the right
        // edge 229.
        if (x + kNameIconSize > option.rect.right())
            break;
        drawRemote(remote);
    }
    painter->restore();
}
