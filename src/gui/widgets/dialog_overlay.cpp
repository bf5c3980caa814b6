/*
 * Shows dialogs as child widgets covering their window and keeps the keyboard in the topmost one.
 * Opening puts a layer on a stack shared by all windows; closing records the result, takes the
 * layer off, hands focus back and schedules deletion. An application-wide event filter consults
 * the same stack to hold back keys and focus. Result and callbacks live in a shared outcome that
 * outlasts the widget, so waiters can still be answered from the event loop after it is gone.
 */
#include "gui/widgets/dialog_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace {

// Ordered oldest to newest. Entries turn null when their layer is destroyed, so readers test each
// one.
QList<QPointer<DialogOverlay>> &overlayStack() {
    static QList<QPointer<DialogOverlay>> stack;
    return stack;
}

DialogOverlay *topmostIn(const QWidget *window) {
    const auto &stack = overlayStack();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        if (*it && (*it)->parentWidget() == window)
            return *it;
    }
    return nullptr;
}

void raiseAllIn(const QWidget *window) {
    // Raising from oldest to newest leaves the newest on top.
    for (const auto &overlay : overlayStack()) {
        if (overlay && overlay->parentWidget() == window)
            overlay->raise();
    }
}

// Keeps keyboard input inside the topmost layer of a window: focus that wanders out is brought
// back, and the window's own shortcuts stay quiet while a dialog is up.
class OverlayInputGuard : public QObject {
public:
    static void ensureInstalled() {
        static OverlayInputGuard *guard = nullptr;
        if (!guard) {
            guard = new OverlayInputGuard(qApp);
            qApp->installEventFilter(guard);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::ShortcutOverride &&
            type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        // The type check makes the cast below valid; key events also pass through window objects
        // that are not widgets.
        if (overlayStack().isEmpty() || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Only layers in the same window count, so other windows keep their keyboard input.
        DialogOverlay *top = topmostIn(widget->window());
        if (!top || !top->isVisible())
            return false;
        const bool inside = top == widget || top->isAncestorOf(widget);
        switch (type) {
        case QEvent::FocusIn:
            if (!inside) {
                // Deferred until the current focus change is over. Using the layer as context
                // drops the call if it is destroyed first.
                QTimer::singleShot(0, top, [top] {
                    if (QWidget *w = top->content())
                        w->setFocus(Qt::OtherFocusReason);
                });
            }
            return false;
        case QEvent::ShortcutOverride:
            // Accepting the override hands the key to the dialog instead of a window shortcut.
            event->accept();
            // Inside the dialog the event still travels on to its widget; outside it stops here.
            return !inside;
        default:
            return !inside;
        }
    }

private:
    using QObject::QObject;
};

} // namespace

DialogOverlay::DialogOverlay(QWidget *content, bool dismissible, Placement placement)
    : QWidget(nullptr)
    , m_content(content)
    , m_dismissible(dismissible)
    , m_placement(placement) {
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::NoFocus);
    if (m_content)
        m_content->setParent(this);
    hide();
}

DialogOverlay::~DialogOverlay() {
    // A layer torn down with its window still answers whoever waits for it.
    if (!m_outcome->finished) {
        // Waiters on this path get an empty value, and closed is not emitted.
        m_outcome->finished = true;
        notify(m_outcome);
    }
    overlayStack().removeAll(this);
}

void DialogOverlay::open(QWidget *host) {
    QWidget *window = host ? host->window() : nullptr;
    if (!window) {
        // Nowhere to show it: it counts as closed without a value.
        finish(QVariant());
        deleteLater();
        return;
    }
    OverlayInputGuard::ensureInstalled();
    // Must be read before focusContent moves the focus.
    m_previousFocus = QApplication::focusWidget();
    setParent(window);
    window->installEventFilter(this);
    overlayStack().append(this);
    setGeometry(window->rect());
    layoutContent();
    show();
    raise();
    focusContent();
}

void DialogOverlay::close(const QVariant &result) {
    if (m_outcome->finished)
        return;
    // The finished flag is set before closed is emitted, so a slot that calls close again returns
    // at the check above.
    finish(result);
    hide();
    if (QWidget *window = parentWidget())
        window->removeEventFilter(this);
    // Has to precede the focus choice, or topmostIn would still find this layer.
    overlayStack().removeAll(this);
    // The old focus widget gets focus back only if no layer covers its window; otherwise the next
    // layer down takes it.
    if (m_previousFocus && !topmostIn(m_previousFocus->window()))
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    else if (DialogOverlay *below = topmostIn(parentWidget()))
        below->focusContent();
    // Deferred because close can run inside this widget's own mouse or key handler.
    deleteLater();
}

void DialogOverlay::dismiss() {
    if (m_dismissible)
        close();
}

void DialogOverlay::finish(const QVariant &result) {
    m_outcome->finished = true;
    m_outcome->result = result;
    Q_EMIT closed(result);
    notify(m_outcome);
}

void DialogOverlay::notify(const std::shared_ptr<Outcome> &outcome) {
    QMetaObject::invokeMethod(
        qApp,
        [outcome] {
            // Emptying the list first makes each callback run once: if two calls are queued, the
            // second finds only what was added since.
            auto callbacks = std::move(outcome->callbacks);
            outcome->callbacks.clear();
            for (auto &callback : callbacks)
                callback(outcome->result);
        },
        Qt::QueuedConnection);
}

void DialogOverlay::whenFinished(std::function<void(const QVariant &)> callback) {
    m_outcome->callbacks.push_back(std::move(callback));
    if (m_outcome->finished)
        notify(m_outcome);
}

QList<DialogOverlay *> DialogOverlay::openOverlays() {
    QList<DialogOverlay *> list;
    for (const auto &overlay : overlayStack()) {
        if (overlay)
            list.append(overlay);
    }
    return list;
}

DialogOverlay *DialogOverlay::topmost() {
    const auto list = openOverlays();
    return list.isEmpty() ? nullptr : list.last();
}

DialogOverlay::Awaiter DialogOverlay::finished() {
    return Awaiter{m_outcome};
}

void DialogOverlay::layoutContent() {
    if (!m_content)
        return;
    if (m_placement == Placement::fillLayer) {
        m_content->setGeometry(rect());
        return;
    }
    const QRect available = rect().adjusted(24, 24, -24, -24);
    const QSize hint = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
    // In a 400 by 300 layer the room is 352 by 252, so a 500 by 200 hint becomes 352 wide and is
    // measured again for that width, with height capped at 252. The qMax keeps the upper bound
    // from going negative in tiny windows.
    const int width = qBound(0, hint.width(), qMax(0, available.width()));
    int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : hint.height();
    height = qBound(0, qMax(height, hint.height()), qMax(0, available.height()));
    QRect box(0, 0, width, height);
    box.moveCenter(rect().center());
    m_content->setGeometry(box);
}

void DialogOverlay::focusContent() {
    if (!m_content)
        return;
    // Prefers the control that last had focus within the content, so returning to a lower layer
    // resumes where the user was.
    QWidget *target = m_content->focusWidget();
    if (!target || !m_content->isAncestorOf(target)) {
        target = nullptr;
        for (QWidget *child : m_content->findChildren<QWidget *>()) {
            if (child->isVisibleTo(m_content) && child->isEnabled() &&
                (child->focusPolicy() & Qt::TabFocus)) {
                target = child;
                break;
            }
        }
    }
    // With nothing to focus, the content itself takes it, so that Escape still reaches the layer.
    if (!target) {
        m_content->setFocusPolicy(Qt::StrongFocus);
        target = m_content;
    }
    target->setFocus(Qt::OtherFocusReason);
}

void DialogOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

void DialogOverlay::mousePressEvent(QMouseEvent *event) {
    // Presses the content ignores also arrive here, so the widget under the pointer decides
    // whether it was the barrier.
    QWidget *hit = childAt(event->position().toPoint());
    const bool onBarrier = !hit || hit->property(kBarrierProperty).toBool();
    if (onBarrier && event->button() == Qt::LeftButton)
        dismiss();
    event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        event->accept();
        return;
    }
    // Accepting every key keeps unhandled ones from travelling up to the window.
    event->accept();
}

bool DialogOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            layoutContent();
        } else if (event->type() == QEvent::ChildAdded) {
            // A new child is stacked above its siblings and would cover the layers; they are
            // raised a turn later, when the child has been constructed.
            QPointer<QWidget> window = parentWidget();
            QTimer::singleShot(0, this, [window] {
                if (window)
                    raiseAllIn(window);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DialogOverlay::focusNextPrevChild(bool next) {
    // Tab cycles through the dialog's own controls only.
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    // Returning true tells Qt the Tab key was handled, so focus stays put.
    if (chain.isEmpty())
        return true;
    // This is -1 when focus is elsewhere: forward then gives 0, and backward gives -2, which wraps
    // to the last control.
    const int current = chain.indexOf(QApplication::focusWidget());
    int target = next ? current + 1 : current - 1;
    if (target >= chain.size())
        target = 0;
    if (target < 0)
        target = chain.size() - 1;
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
