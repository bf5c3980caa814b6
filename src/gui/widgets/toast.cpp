#include "gui/widgets/toast.h"

#include "gui/widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
constexpr int kBottomMargin = 24;
constexpr int kToastPadX = 18;
constexpr int kHeight = 40;
constexpr int kMaxWidth = 560;
const char *const kToastName = "nimbaraToast";
} // namespace

Toast *Toast::show(QWidget *host, const QString &text, int durationMs) {
    QWidget *window = host ? host->window() : QApplication::activeWindow();
    if (!window)
        return nullptr;
    if (Toast *old = current(window)) {
        old->m_closing = true;
        old->hide();
        old->deleteLater();
    }
    auto *toast = new Toast(window, text, durationMs);
    toast->reposition();
    toast->QWidget::show();
    toast->raise();
    // After any dialog layer that re-stacks itself on the new child.
    QTimer::singleShot(0, toast, [toast] { toast->raise(); });
    toast->m_fade->setStartValue(0.0);
    toast->m_fade->setEndValue(1.0);
    toast->m_fade->start();
    toast->m_timer->start();
    return toast;
}

Toast *Toast::current(QWidget *host) {
    QWidget *window = host ? host->window() : nullptr;
    if (!window)
        return nullptr;
    const auto toasts = window->findChildren<Toast *>(kToastName, Qt::FindDirectChildrenOnly);
    for (Toast *toast : toasts) {
        if (!toast->m_closing)
            return toast;
    }
    return nullptr;
}

Toast::Toast(QWidget *window, const QString &text, int durationMs)
    : QWidget(window)
    , m_text(text)
    , m_timer(new QTimer(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this)) {
    setObjectName(kToastName);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(180);
    m_timer->setSingleShot(true);
    m_timer->setInterval(durationMs);
    connect(m_timer, &QTimer::timeout, this, &Toast::dismiss);
    window->installEventFilter(this);
}

void Toast::dismiss() {
    if (m_closing)
        return;
    m_closing = true;
    m_fade->stop();
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    m_fade->start();
}

QSize Toast::sizeHint() const {
    QFont f = font();
    f.setPixelSize(14);
    const int textWidth = QFontMetrics(f).horizontalAdvance(m_text);
    return {qMin(kMaxWidth, textWidth + 2 * kToastPadX + 2), kHeight};
}

void Toast::reposition() {
    QWidget *window = parentWidget();
    if (!window)
        return;
    const QSize size = sizeHint().boundedTo(QSize(window->width() - 32, kHeight));
    setGeometry((window->width() - size.width()) / 2,
                window->height() - size.height() - kBottomMargin, size.width(), size.height());
}

bool Toast::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            reposition();
        else if (event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    const QColor background = m_background.isValid() ? m_background
                              : c.isDark()           ? QColor(0xE0, 0xE0, 0xE0)
                                                     : QColor(0x32, 0x32, 0x32);
    const QColor foreground = m_foreground.isValid() ? m_foreground
                              : c.isDark()           ? QColor(0x1E, 0x1E, 0x1E)
                                                     : QColor(0xF5, 0xF5, 0xF5);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QFont f = font();
    f.setPixelSize(14);
    painter.setFont(f);
    painter.setPen(foreground);
    const QRect textRect = rect().adjusted(kToastPadX, 0, -kToastPadX, 0);
    painter.drawText(textRect, Qt::AlignCenter,
                     QFontMetrics(f).elidedText(m_text, Qt::ElideRight, textRect.width()));
}

void Toast::setColors(const QColor &background, const QColor &foreground) {
    m_background = background;
    m_foreground = foreground;
    update();
}

void Toast::mousePressEvent(QMouseEvent *) {
    Q_EMIT clicked();
    dismiss();
}
