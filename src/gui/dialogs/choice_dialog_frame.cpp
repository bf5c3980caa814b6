/*
 * Lays out and paints a dialog box from a title, a message and ready-made buttons. The child
 * widgets only hold the contents: the background, band, accent line and outline are painted by the
 * frame itself underneath them. Colors are read from the theme at each paint and again on a theme
 * change, while fonts are taken once, at construction.
 */
#include "gui/dialogs/choice_dialog_frame.h"

#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Used both for the band widget's fixed height and for the painted band, so the title stays
// centered on its background.
constexpr int kBandHeight = 52;
}

ChoiceDialogFrame::ChoiceDialogFrame(const QString &title, const QString &message,
                                     const QList<QWidget *> &buttons, QWidget *parent)
    : QWidget(parent)
    , m_band(new QWidget(this))
    , m_icon(new QLabel(m_band))
    , m_title(new QLabel(title, m_band))
    , m_message(new QLabel(message, this)) {
    setMinimumWidth(380);
    setMaximumWidth(600);

    auto *bandLayout = new QHBoxLayout(m_band);
    bandLayout->setContentsMargins(18, 0, 18, 0);
    bandLayout->setSpacing(12);
    m_icon->setFixedSize(30, 30);
    m_icon->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("app_icon")), QColor(), 30,
                                         devicePixelRatioF()));
    bandLayout->addWidget(m_icon);
    bandLayout->addWidget(m_title, 1);
    m_band->setFixedHeight(kBandHeight);
    m_title->setFont(Theme::instance()->data().text.titleMedium);
    m_title->setObjectName(QStringLiteral("choiceDialogTitle"));

    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setFont(Theme::instance()->data().text.bodyMedium);
    m_message->setObjectName(QStringLiteral("choiceDialogMessage"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 18);
    layout->setSpacing(0);
    layout->addWidget(m_band);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 20, 24, 0);
    body->addWidget(m_message);
    layout->addLayout(body, 1);
    layout->addSpacing(22);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(10);
    row->addStretch(1);
    // List order runs left to right behind the stretch, so the last button ends up rightmost.
    for (QWidget *button : buttons)
        row->addWidget(button);
    layout->addLayout(row);

    applyColors();
    connect(Theme::instance(), &Theme::changed, this, &ChoiceDialogFrame::applyColors);
}

void ChoiceDialogFrame::applyColors() {
    const ColorScheme &c = Theme::instance()->colors();
    QPalette p = palette();
    // The labels inherit this text color from the frame's palette.
    p.setColor(QPalette::WindowText, c.onSurface);
    setPalette(p);
    update();
}

void ChoiceDialogFrame::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.fillRect(rect(), c.surface);
    const QRect band(0, 0, width(), kBandHeight);
    painter.fillRect(band, c.isDark() ? QColor(0x4C, 0x4C, 0x4C) : QColor(0xF8, 0xF8, 0xF8));
    // Covers the last two pixel rows of the band, 50 and 51 of 52.
    painter.fillRect(QRect(0, kBandHeight - 2, width(), 2), c.primary);
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 40), 1));
    painter.setBrush(Qt::NoBrush);
    // Without the half-pixel inset, the right and bottom lines would fall just outside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
