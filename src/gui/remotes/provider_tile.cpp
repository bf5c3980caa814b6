/*
 * Draws one clickable provider tile: a rounded box holding an icon above a name of at most two
 * lines. Hovering runs m_hover, whose value lands in m_hoverAmount and decides how strongly
 * paintEvent() lays the accent colour over the box. Each resize sends the name through
 * updateName(), because the cut depends on the label's width. A left click released inside the
 * tile emits chosen() with the stored item, and event() picks the tooltip by what lies under the
 * pointer.
 */
#include "gui/remotes/provider_tile.h"

#include "gui/widgets/provider_icon.h"
#include "gui/widgets/theme.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr int kTileIconSize = 40;
constexpr int kDescriptionWidth = 65;
} // namespace

ProviderTile::ProviderTile(const NewRemoteProviderItem &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_hover(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("providerTile_") + item.providerInfo.name);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 10, 6, 8);
    layout->setSpacing(8);
    // This stretch and its twin after the name share the spare height equally, so icon and name
    // stay centred as a pair.
    layout->addStretch(1);
    m_icon->setPixmap(ProviderIcon::pixmap(item.name, item.providerInfo.displayName, kTileIconSize,
                                           devicePixelRatioF()));
    m_icon->setFixedSize(kTileIconSize, kTileIconSize);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_name->setWordWrap(true);
    // Plain text keeps a name that contains markup characters from being read as HTML.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setObjectName(QStringLiteral("providerTileName"));
    layout->addWidget(m_name);
    layout->addStretch(1);

    m_hover->setDuration(200);
    connect(m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // m_hoverAmount is also where animateHover() starts from, so it has to follow the
        // animation at each step.
        m_hoverAmount = value.toReal();
        update();
    });
    updateName();
}

// The cut goes by character count and ignores word borders: 150 characters give lines of 65, 65
// and 20. Empty input gives an empty string.
QString ProviderTile::wrapDescription(const QString &description) {
    QString wrapped;
    for (int start = 0; start < description.size(); start += kDescriptionWidth)
        wrapped += description.mid(start, kDescriptionWidth) + QLatin1Char('\n');
    return wrapped;
}

// Rounded to whole pixels: the width of 112 used by sizeHint() gives a height of 140.
int ProviderTile::heightForWidth(int width) const {
    // Width to height is 0.8.
    return qRound(width / 0.8);
}

QSize ProviderTile::sizeHint() const {
    return QSize(112, heightForWidth(112));
}

void ProviderTile::updateName() {
    // At most two lines, cut with an ellipsis. Two lines are measured as the font draws them:
    // with a font whose leading is negative, two line spacings are less than two drawn lines,
    // which cut every name to one line.
    const QString full = m_item.providerInfo.displayName;
    const QFontMetrics metrics(m_name->font());
    // The floor of 20 pixels keeps the measuring meaningful while the label has next to no width.
    const int width = qMax(20, m_name->width());
    const int flags = Qt::TextWordWrap | Qt::AlignHCenter;
    const int twoLines =
        metrics.boundingRect(QRect(0, 0, width, 10000), flags, QStringLiteral("A\nA")).height();
    const auto fits = [&](const QString &text) {
        return metrics.boundingRect(QRect(0, 0, width, 10000), flags, text).height() <= twoLines;
    };
    QString shown = full;
    if (!fits(full)) {
        // Shortens by one character at a time and trims before adding the ellipsis, so no space
        // stands in front of it. If nothing fits, the loop ends with the first character and the
        // ellipsis.
        for (int length = full.size() - 1; length > 0; --length) {
            shown = full.left(length).trimmed() + QStringLiteral("…");
            if (fits(shown))
                break;
        }
    }
    m_name->setText(shown);
    // The height is that of two lines even for a short name, so the icon does not shift with the
    // length of the name.
    m_name->setFixedHeight(twoLines + 2);
}

void ProviderTile::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateName();
}

void ProviderTile::animateHover(qreal target) {
    m_hover->stop();
    // Starting from the current amount avoids a jump when the pointer turns back early: leaving at
    // 0.4 fades from 0.4 to 0.
    m_hover->setStartValue(m_hoverAmount);
    m_hover->setEndValue(target);
    m_hover->start();
}

void ProviderTile::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    animateHover(1);
}

void ProviderTile::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    animateHover(0);
}

void ProviderTile::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing outside the tile lets the user drag off it to take a press back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT chosen(m_item);
}

void ProviderTile::mouseDoubleClickEvent(QMouseEvent *event) {
    // The first click of the pair already chose the tile.
    event->accept();
}

bool ProviderTile::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The name's own tooltip is the whole name; the rest of the tile explains the backend.
        const bool overName = m_name->geometry().contains(help->pos());
        const QString text = overName ? m_item.providerInfo.displayName
                                      : wrapDescription(m_item.description).trimmed();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // Returning true marks the tooltip request as handled, also when there was no text to
        // show.
        return true;
    }
    return QWidget::event(event);
}

void ProviderTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::instance()->colors();
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 30), 1));
    painter.setBrush(c.isDark() ? QColor(0x2E2E2E) : QColor(0xFFFFFF));
    // Half a pixel inwards on each side, the one-pixel outline falls on whole pixels and is not
    // clipped at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, 10, 10);
    if (m_hoverAmount > 0) {
        painter.setPen(Qt::NoPen);
        // The tint's alpha grows with the animation: 0.5 gives 18, the full hover gives 35.
        painter.setBrush(ColorScheme::withAlpha(c.primary, qRound(35 * m_hoverAmount)));
        painter.drawRoundedRect(box, 10, 10);
    }
}
