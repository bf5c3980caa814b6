/*
 * Draws the remote folder tree itself instead of leaving rows and branch buttons to the style. The
 * delegate paints each row's folder picture and name from the model's roles, while the view's
 * drawBranches() paints a spinner or a chevron in the indentation beside it. Model changes lead to
 * updateSpinner(), which runs or stops one shared animation; each tick stores an angle and
 * repaints the viewport, and drawBranches() reads that angle for every folder being listed.
 * Colours are read from the theme at paint time, so a theme change needs only a repaint.
 */
#include "gui/picker/remote_folder_tree_view.h"

#include "gui/picker/picker_icons.h"
#include "gui/picker/remote_folder_tree_model.h"
#include "gui/widgets/readable_icon.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

namespace {

constexpr int kNameBoxWidth = 300;
constexpr int kIconSize = 20;

// Keeps no state between rows: the chosen mark comes from the model's ChosenRole and the hover
// mark from the style option, so a change in either shows at the next paint.
class FolderRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        // The view uses uniform row heights, so this height must not depend on the index. The
        // width is constant too, 308 px, because paint() never lets a name pass kNameBoxWidth.
        return QSize(kNameBoxWidth + 8, RemoteFolderTreeView::kRowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const ColorScheme &c = Theme::instance()->colors();
        const bool chosen = index.data(RemoteFolderTreeModel::ChosenRole).toBool();
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QString name = index.data(Qt::DisplayRole).toString();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);

        QFont font = option.font;
        const QFontMetrics metrics(font);
        const int left = option.rect.left() + 2;
        const int textLeft = left + kIconSize + 6;
        // The name ends at the row's edge or 300 px after the icon's left side, whichever comes
        // first. With left at 102 the text starts at 128 and ends at 402 at the latest, so names
        // wider than 274 px are elided.
        const int textRight = qMin(option.rect.right(), left + kNameBoxWidth);
        const QString shown = metrics.elidedText(name, Qt::ElideRight, textRight - textLeft);
        const int textWidth = metrics.horizontalAdvance(shown);
        // Measured from the elided text, so the fill hugs the name with 5 px on either side. It
        // starts 1 px right of the icon's box.
        const QRectF fill(textLeft - 5, option.rect.top() + 2, textWidth + 10,
                          option.rect.height() - 4);
        if (chosen || hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(chosen ? c.secondary : ColorScheme::withAlpha(c.secondary, 60));
            painter->drawRoundedRect(fill, 5, 5);
        }
        const QRect iconRect(left, option.rect.top() + (option.rect.height() - kIconSize) / 2,
                             kIconSize, kIconSize);
        // The folder sits on the dialog beside the chosen row's fill, never under it.
        readable_icon::paint(painter, iconRect, picker_icons::folderIcon(),
                             {c.background, c.surface, option.palette.color(QPalette::Window)});
        painter->setFont(font);
        // The fill above may have left the painter without a pen, and text is not drawn without
        // one, so the pen has to be set here.
        painter->setPen(chosen ? c.onSecondary : c.onSurface);
        painter->drawText(
            QRect(textLeft, option.rect.top(), textRight - textLeft, option.rect.height()),
            Qt::AlignVCenter | Qt::AlignLeft, shown);
        painter->restore();
    }
};

} // namespace

RemoteFolderTreeView::RemoteFolderTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_spin(new QVariantAnimation(this)) {
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(kIndent);
    setRootIsDecorated(true);
    // The view's own selection is off; what counts as chosen is held by the model and read through
    // ChosenRole.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAnimated(false);
    setItemDelegate(new FolderRowDelegate(this));
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }"));
    header()->setStretchLastSection(false);
    // The column is as wide as its widest row, so deeply indented names scroll sideways instead of
    // being squeezed.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    // Repeats until stopped. 0 and 360 degrees look the same, so the jump back at the end of each
    // second is not visible.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        viewport()->update();
    });
    connect(Theme::instance(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
}

void RemoteFolderTreeView::setModel(QAbstractItemModel *model) {
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTreeView::setModel(model);
    if (!model)
        return;
    // Loading and chosen states reach the view as data changes, so this one connection both keeps
    // the spinner in step and refreshes the branch area.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        updateSpinner();
        // The branch button lies outside the rows' own area.
        viewport()->update();
    });
    connect(model, &QAbstractItemModel::modelReset, this, &RemoteFolderTreeView::updateSpinner);
}

void RemoteFolderTreeView::updateSpinner() {
    // Turns only while some folder is being listed.
    auto *tree = qobject_cast<RemoteFolderTreeModel *>(model());
    // With no model, or one of another type, the cast gives null; that counts as not loading and
    // stops a running animation.
    const bool loading = tree && tree->isAnyLoading();
    if (loading && m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
    else if (!loading && m_spin->state() == QAbstractAnimation::Running)
        m_spin->stop();
}

void RemoteFolderTreeView::drawBranches(QPainter *painter, const QRect &rect,
                                        const QModelIndex &index) const {
    const ColorScheme &c = Theme::instance()->colors();
    // A square of kIndent at the right end of the branch area, centred in height. QRect::right()
    // is left plus width minus 1, hence the + 1: an area from 0 to 39 gives a button from 20 to
    // 39.
    const QRect button(rect.right() - kIndent + 1, rect.top() + (rect.height() - kIndent) / 2,
                       kIndent, kIndent);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(RemoteFolderTreeModel::LoadingRole).toBool()) {
        painter->setPen(QPen(c.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The minus sign makes the arc turn clockwise: at 90 degrees it starts at six o'clock. Its
        // length is always three quarters of a circle.
        painter->drawArc(QRectF(button).adjusted(4, 4, -4, -4), int(-m_angle * 16), 270 * 16);
    } else if (model()->hasChildren(index)) {
        const qreal dpr = painter->device()->devicePixelRatioF();
        const QPixmap chevron =
            ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("chevron_right")),
                               ColorScheme::withAlpha(c.onSurface, 190), 16, dpr);
        // With the origin at the button's centre, the turn for an expanded folder pivots the 16 px
        // chevron in place, and drawing from -8, -8 centres it.
        painter->translate(QRectF(button).center());
        if (isExpanded(index))
            painter->rotate(90);
        painter->drawPixmap(QPointF(-8, -8), chevron);
    }
    painter->restore();
}
