/*
 * Shows a passing message at the bottom centre of a window, as a child widget that fades in, waits
 * and fades out. show() retires the toast that current() finds before it places the new one, and
 * the timer or a click ends it through dismiss(). The m_closing flag marks a toast that still
 * exists but no longer counts as current. Sizing and painting share the same font, line conversion
 * and wrapping, so the measured height fits the drawn text.
 */
#include "gui/widgets/toast.h"

#include "gui/widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {
constexpr int kBottomMargin = 24;
constexpr int kToastPadX = 18;
constexpr int kToastPadY = 10;
constexpr int kHeight = 40;
constexpr int kMaxWidth = 560;
// Time to read: the caller's duration covers a short message; a longer one stays longer.
constexpr int kShortText = 40;
constexpr int kPerCharacterMs = 60;
constexpr int kLongestMs = 12000;
const char *const kToastName = "nimbaraToast";

QFont toastFont(const QFont &base) {
    QFont f = base;
    f.setPixelSize(14);
    return f;
}

// Lines break between words, and inside a word (a long file name) only where it must.
QTextOption wrapping() {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// QTextLayout does not break lines at '\n', but it does at the Unicode line separator.
QString laidOutText(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

// The height the whole text takes at this width.
int textHeight(const QString &text, const QFont &font, int width) {
    QTextLayout layout(laidOutText(text), font);
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

// Adds 60 ms for each character past 40, up to 12 seconds in total: 100 characters with a duration
// of 3000 give 3000 + 60 * 60 = 6600 ms.
int readingTime(const QString &text, int durationMs) {
    const qsizetype extra = std::max<qsizetype>(0, text.size() - kShortText);
    return int(std::min<qint64>(kLongestMs, durationMs + extra * kPerCharacterMs));
}
} // namespace

Toast *Toast::show(QWidget *host, const QString &text, int durationMs) {
    QWidget *window = host ? host->window() : QApplication::activeWindow();
    if (!window)
        return nullptr;
    if (Toast *old = current(window)) {
        // deleteLater() leaves the old toast among the window's children until the event loop
        // runs, so the flag is what makes current() pass over it.
        old->m_closing = true;
        old->hide();
        old->deleteLater();
    }
    auto *toast = new Toast(window, text, durationMs);
    toast->reposition();
    // Qualified because the show() of Toast hides the one of QWidget.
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
    // The cap in readingTime() limits only the added time: a caller's 15000 ms comes back from it
    // as 12000, and the maximum restores 15000.
    m_timer->setInterval(std::max(durationMs, readingTime(text, durationMs)));
    connect(m_timer, &QTimer::timeout, this, &Toast::dismiss);
    // The window's resizes and new children reach eventFilter() this way.
    window->installEventFilter(this);
}

void Toast::dismiss() {
    // The timer keeps running after a click, so a second call can arrive during the fade-out; it
    // must not restart the animation.
    if (m_closing)
        return;
    m_closing = true;
    m_fade->stop();
    // Starting from the present opacity avoids a jump when the toast is dismissed while still
    // fading in.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(0.0);
    // Connected only now, since the end of the fade-in emits finished as well and would delete the
    // toast.
    connect(m_fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    m_fade->start();
}

QSize Toast::sizeHint() const {
    const QFont f = toastFont(font());
    int widest = 0;
    for (const QString &line : m_text.split(QLatin1Char('\n')))
        widest = std::max(widest, QFontMetrics(f).horizontalAdvance(line));
    const int room = parentWidget() ? parentWidget()->width() - 32 : kMaxWidth;
    // Text 200 pixels wide gives 200 + 36 + 2 = 238, if the window leaves that room. The lower
    // bound of 76 is applied last, so it wins even over a narrower window.
    const int width =
        std::max(2 * kToastPadX + 40, std::min({kMaxWidth, room, widest + 2 * kToastPadX + 2}));
    const int height = textHeight(m_text, f, width - 2 * kToastPadX) + 2 * kToastPadY;
    return {width, std::max(kHeight, height)};
}

void Toast::reposition() {
    QWidget *window = parentWidget();
    if (!window)
        return;
    const QSize size =
        sizeHint().boundedTo(QSize(window->width() - 32, window->height() - 2 * kBottomMargin));
    // In a window of 800×600, a toast of 238×40 lands at x 281, y 536.
    setGeometry((window->width() - size.width()) / 2,
                window->height() - size.height() - kBottomMargin, size.width(), size.height());
}

bool Toast::eventFilter(QObject *watched, QEvent *event) {
    // A new child is stacked above its siblings, so the toast has to raise itself again. This
    // waits for the event loop because ChildAdded can arrive while the child is still being
    // constructed.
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
    // The defaults run against the theme, a light toast on a dark one and the reverse, and each
    // colour falls back on its own when it is not set.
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
    painter.setFont(toastFont(font()));
    painter.setPen(foreground);
    // The same padding as in sizeHint(), so the text wraps here at the width it was measured for.
    const QRect textRect = rect().adjusted(kToastPadX, kToastPadY, -kToastPadX, -kToastPadY);
    const QFont f = toastFont(font());
    const int height = textHeight(m_text, f, textRect.width());
    // Centred vertically when the toast is taller than its text (the shortest toast).
    const QRectF area(textRect.x(), textRect.y() + std::max(0, (textRect.height() - height) / 2),
                      textRect.width(), height);
    painter.drawText(area, laidOutText(m_text), wrapping());
}

// An invalid colour brings back the theme's default for that part.
void Toast::setColors(const QColor &background, const QColor &foreground) {
    m_background = background;
    m_foreground = foreground;
    update();
}

void Toast::mousePressEvent(QMouseEvent *) {
    // Emitted before dismiss(), so directly connected slots run before the fade-out begins.
    Q_EMIT clicked();
    dismiss();
}
