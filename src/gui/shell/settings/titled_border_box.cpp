/*
 * Frames one content widget and sets the title into a gap in the top border. The constructor sizes
 * the margin above the content from the bold theme font, and painting measures that font again to
 * place the line, the gap and the text. Theme changes, and font or style changes of the widget,
 * ask for a repaint.
 */
#include "gui/shell/settings/titled_border_box.h"

#include "gui/widgets/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kTitleInset = 14;
constexpr int kTitleGap = 6;
constexpr qreal kBoxRadius = 8.0;
} // namespace

TitledBorderBox::TitledBorderBox(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_title(title) {
    setObjectName(QStringLiteral("titledBorderBox"));
    auto *layout = new QVBoxLayout(this);
    const int top = QFontMetrics(titleFont()).height();
    layout->setContentsMargins(16, top + 6, 16, 12);
    layout->addWidget(content);
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QFont TitledBorderBox::titleFont() const {
    QFont font = Theme::instance()->data().text.titleMedium;
    font.setBold(true);
    return font;
}

void TitledBorderBox::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

void TitledBorderBox::paintEvent(QPaintEvent *) {
    const ColorScheme &colors = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const qreal lineY = metrics.height() / 2.0;
    // Half the text height puts the line through the middle of the title: a font 20 pixels high
    // gives y = 10 while the text spans 0 to 20. The 0.5 insets keep the one-pixel pen inside the
    // widget at the sides and bottom.
    const QRectF box = QRectF(rect()).adjusted(0.5, lineY, -0.5, -0.5);
    const int titleWidth = metrics.horizontalAdvance(m_title);

    // The outline, left open where the title sits.
    QPainterPath outline;
    // The path runs counterclockwise from the gap's left end to its right end. The start, 14 - 6 =
    // 8, is exactly where the corner of radius 8 begins; a larger radius would make the line
    // double back.
    outline.moveTo(box.left() + kTitleInset - kTitleGap, box.top());
    outline.lineTo(box.left() + kBoxRadius, box.top());
    outline.arcTo(QRectF(box.left(), box.top(), 2 * kBoxRadius, 2 * kBoxRadius), 90, 90);
    outline.lineTo(box.left(), box.bottom() - kBoxRadius);
    outline.arcTo(QRectF(box.left(), box.bottom() - 2 * kBoxRadius, 2 * kBoxRadius, 2 * kBoxRadius),
                  180, 90);
    outline.lineTo(box.right() - kBoxRadius, box.bottom());
    outline.arcTo(QRectF(box.right() - 2 * kBoxRadius, box.bottom() - 2 * kBoxRadius,
                         2 * kBoxRadius, 2 * kBoxRadius),
                  270, 90);
    outline.lineTo(box.right(), box.top() + kBoxRadius);
    outline.arcTo(QRectF(box.right() - 2 * kBoxRadius, box.top(), 2 * kBoxRadius, 2 * kBoxRadius),
                  0, 90);
    // A title 50 pixels wide ends the path at 14 + 50 + 6 = 70 from the left edge.
    outline.lineTo(box.left() + kTitleInset + titleWidth + kTitleGap, box.top());
    painter.setPen(QPen(ColorScheme::withAlpha(colors.onSurface, 90), 1));
    painter.drawPath(outline);

    painter.setFont(font);
    painter.setPen(colors.onSurface);
    painter.drawText(QPointF(box.left() + kTitleInset, metrics.ascent()), m_title);
}
