// Loaded into the real program with LD_PRELOAD by end-to-end tests. It answers where widgets and
// item rows are on the screen, so a test can move the real pointer there with xdotool, and reads
// what a screen shows (screen_audit.h). For walks through many screens it can also press a
// button or choose a list entry the way a click would, through the program's own handlers.
#include "screen_audit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

QString idOf(const QObject *object) {
    return QString::number(reinterpret_cast<quintptr>(object), 16);
}

QString textOf(const QWidget *widget) {
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->toPlainText();
    if (widget->isWindow())
        return widget->windowTitle();
    const QVariant text = widget->property("text");
    return text.canConvert<QString>() ? text.toString() : QString();
}

QJsonArray rectJson(const QRect &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QJsonObject widgetJson(const QWidget *widget) {
    QJsonArray classes;
    for (const QMetaObject *m = widget->metaObject(); m; m = m->superClass())
        classes.append(QString::fromLatin1(m->className()));
    const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    QJsonObject o{{"id", idOf(widget)},
                  {"classes", classes},
                  {"name", widget->objectName()},
                  {"text", textOf(widget)},
                  {"rect", rectJson(global)},
                  {"visible", widget->isVisible()},
                  {"enabled", widget->isEnabled()},
                  {"window", widget->isWindow()},
                  {"focus", widget->hasFocus()}};
    // A shown window's X id: the test compares it with the display's input focus.
    if (widget->isWindow() && widget->isVisible() && widget->windowHandle())
        o.insert("xid", QString::number(widget->windowHandle()->winId()));
    // What a window asks of the window manager: a frame of its own, shown as an icon.
    if (widget->isWindow()) {
        o.insert("frameless", bool(widget->windowFlags() & Qt::FramelessWindowHint));
        o.insert("minimized", widget->isMinimized());
    }
    if (auto *tabs = qobject_cast<const QTabBar *>(widget)) {
        QJsonArray list;
        for (int i = 0; i < tabs->count(); ++i)
            list.append(
                QJsonObject{{"text", tabs->tabText(i)},
                            {"rect", rectJson(QRect(tabs->mapToGlobal(tabs->tabRect(i).topLeft()),
                                                    tabs->tabRect(i).size()))}});
        o.insert("tabs", list);
    }
    return o;
}

QWidget *widgetById(const QString &id) {
    for (QWidget *w : QApplication::allWidgets())
        if (idOf(w) == id)
            return w;
    return nullptr;
}

// The program's main window: the root screen.
QWidget *mainWindow() {
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("RootScreen"))
            return top;
    return nullptr;
}

// The topmost dialog layer open over the main window.
QWidget *topDialog() {
    QWidget *window = mainWindow();
    QWidget *top = nullptr;
    for (QObject *child : window ? window->children() : QObjectList())
        if (auto *w = qobject_cast<QWidget *>(child);
            w && w->inherits("DialogOverlay") && w->isVisible())
            top = w;
    return top;
}

// The widget a request names: by id, else the index-th shown widget of that object name (in the
// order of the window's widget tree), inside the topmost dialog when "dialog" is set.
QWidget *requestedWidget(const QJsonObject &request) {
    if (request.contains("id"))
        return widgetById(request.value("id").toString());
    const QString name = request.value("name").toString();
    int index = request.value("index").toInt();
    QWidgetList tops = QApplication::topLevelWidgets();
    if (request.value("dialog").toBool()) {
        QWidget *dialog = topDialog();
        tops = dialog ? QWidgetList{dialog} : QWidgetList();
    }
    for (QWidget *top : std::as_const(tops)) {
        if (!top->isVisible())
            continue;
        QList<QWidget *> all = top->findChildren<QWidget *>();
        all.prepend(top);
        for (QWidget *w : all)
            if (w->objectName() == name && w->isVisible() && index-- == 0)
                return w;
    }
    return nullptr;
}

// A click (or a right click) on the widget's middle, delivered from the event loop after the
// answer: what it opens may run a loop of its own.
void press(QWidget *widget, bool right, const QPoint &at) {
    QPointer<QWidget> target(widget);
    QTimer::singleShot(0, widget, [target, right, at] {
        if (!target)
            return;
        const QPoint local = at.isNull() ? target->rect().center() : at;
        const QPoint global = target->mapToGlobal(local);
        if (auto *button = qobject_cast<QAbstractButton *>(target.data()); button && !right) {
            button->click();
            return;
        }
        const Qt::MouseButton which = right ? Qt::RightButton : Qt::LeftButton;
        QMouseEvent down(QEvent::MouseButtonPress, local, global, which, which, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        if (!target)
            return;
        QMouseEvent up(QEvent::MouseButtonRelease, local, global, which, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(target, &up);
        if (right && target) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, local, global);
            QApplication::sendEvent(target, &menu);
        }
    });
}

// Chooses an entry of a drop-down as a user's choice would: the entry becomes current and the
// drop-down says it was activated.
void choose(QComboBox *combo, int index) {
    QPointer<QComboBox> target(combo);
    QTimer::singleShot(0, combo, [target, index] {
        if (!target)
            return;
        target->setCurrentIndex(index);
        QMetaObject::invokeMethod(target, "activated", Q_ARG(int, index));
        QMetaObject::invokeMethod(target, "textActivated", Q_ARG(QString, target->itemText(index)));
    });
}

// Rows of an item view: the display text of each column and the row's rectangle on screen. With
// `match`, only the first row with a cell reading it, and only that row's place is worked out: the
// other rows cost their texts alone, so a view holding a large listing is not held long.
QJsonObject itemsJson(QAbstractItemView *view, const QString &match = {}) {
    QJsonArray rows;
    QAbstractItemModel *model = view->model();
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    std::function<bool(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        const int count = model->rowCount(parent);
        const int columns = model->columnCount(parent);
        for (int r = 0; r < count && rows.size() < 5000; ++r) {
            QJsonArray texts;
            bool matched = match.isEmpty();
            for (int c = 0; c < columns; ++c) {
                const QString text = model->index(r, c, parent).data(Qt::DisplayRole).toString();
                matched = matched || text == match;
                texts.append(text);
            }
            const QModelIndex first = model->index(r, 0, parent);
            if (matched) {
                QJsonArray cells;
                QRect rect;
                for (int c = 0; c < columns; ++c) {
                    const QRect cell = view->visualRect(model->index(r, c, parent));
                    cells.append(rectJson(cell.translated(origin)));
                    rect = rect.united(cell);
                }
                // A view's own selection, or a model that keeps it (a flag in the first user
                // role).
                const bool selected =
                    (view->selectionModel() && view->selectionModel()->isRowSelected(r, parent)) ||
                    first.data(Qt::UserRole + 1).toBool();
                rows.append(QJsonObject{{"texts", texts},
                                        {"depth", depth},
                                        {"rect", rectJson(rect.translated(origin))},
                                        {"cells", cells},
                                        {"selected", selected},
                                        {"toolTip", first.data(Qt::ToolTipRole).toString()}});
                if (!match.isEmpty())
                    return true;
            }
            if (model->hasChildren(first) && !model->canFetchMore(first) && walk(first, depth + 1))
                return true;
        }
        return false;
    };
    walk(QModelIndex(), 0);
    return QJsonObject{{"rows", rows},
                       {"viewport", rectJson(QRect(origin, view->viewport()->size()))}};
}

// The rows below a row of the view whose first column reads `text` (searched among the rows
// already listed); the top-level rows when `text` is empty.
QModelIndex rowByText(QAbstractItemModel *model, const QString &text,
                      const QModelIndex &parent = {}) {
    const int count = model->rowCount(parent);
    for (int r = 0; r < count; ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (index.data(Qt::DisplayRole).toString() == text)
            return index;
        if (model->hasChildren(index) && !model->canFetchMore(index) &&
            model->rowCount(index) < 5000)
            if (const QModelIndex found = rowByText(model, text, index); found.isValid())
                return found;
    }
    return {};
}

// A view's paint awaited by a benchmark: the first paint of the view's rows once the rows below
// `parent` number `count`, on the clock shared by every process (CLOCK_MONOTONIC).
struct PaintWatch {
    QPointer<QAbstractItemView> view;
    QString parent;
    int count = 0;
    qint64 paintedAt = -1;
};

PaintWatch &paintWatch() {
    static PaintWatch watch;
    return watch;
}

class PaintWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        PaintWatch &watch = paintWatch();
        if (event->type() == QEvent::Paint && watch.view && watch.paintedAt < 0 &&
            watched == watch.view->viewport() && watch.view->model()) {
            QAbstractItemModel *model = watch.view->model();
            const QModelIndex parent =
                watch.parent.isEmpty() ? QModelIndex() : rowByText(model, watch.parent);
            if ((watch.parent.isEmpty() || parent.isValid()) &&
                model->rowCount(parent) == watch.count) {
                QElapsedTimer now;
                now.start();
                watch.paintedAt = now.msecsSinceReference();
            }
        }
        return false;
    }
};

// How long the window's thread went without turning its event loop: a fine timer that notes the
// longest gap between its ticks. It starts with the first question about it, so other tests pay
// nothing.
class PauseWatch : public QObject {
public:
    static constexpr int kTickMs = 2;

    PauseWatch()
        : QObject(QCoreApplication::instance()) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { note(m_sinceTick.restart()); });
        m_sinceTick.start();
        m_sinceTake.start();
        m_timer.start();
    }
    // The longest pause since the previous call, and when it ended (milliseconds since that
    // call).
    std::pair<qint64, qint64> takeLongest() {
        note(m_sinceTick.elapsed());
        const std::pair<qint64, qint64> longest{m_longest, m_longestEndedAt};
        m_longest = 0;
        m_longestEndedAt = 0;
        m_sinceTake.restart();
        return longest;
    }

private:
    void note(qint64 sinceTick) {
        if (sinceTick - kTickMs <= m_longest)
            return;
        m_longest = sinceTick - kTickMs;
        m_longestEndedAt = m_sinceTake.elapsed();
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sinceTake;
    qint64 m_longest = 0;
    qint64 m_longestEndedAt = 0;
};

QJsonObject answer(const QJsonObject &request) {
    const QString op = request.value("op").toString();
    if (op == "pause") {
        static PauseWatch *watch = new PauseWatch;
        const auto [longest, endedAt] = watch->takeLongest();
        return QJsonObject{{"longest", double(longest)}, {"endedAt", double(endedAt)}};
    }
    if (op == "widgets") {
        // Asked with a name, only the widgets of that name: cheap enough to ask again and again
        // while the program works.
        const QString name = request.value("name").toString();
        QJsonArray list;
        for (QWidget *w : QApplication::allWidgets())
            if ((name.isEmpty() || w->objectName() == name) &&
                (w->isVisible() || request.value("hidden").toBool()))
                list.append(widgetJson(w));
        return QJsonObject{{"widgets", list}};
    }
    if (op == "items") {
        auto *view = qobject_cast<QAbstractItemView *>(widgetById(request.value("id").toString()));
        if (!view || !view->model())
            return QJsonObject{{"error", "no item view"}};
        return itemsJson(view, request.value("text").toString());
    }
    if (op == "watchPaint") {
        // Painted rows are awaited from now on; the answer to "painted" says when.
        auto *view = qobject_cast<QAbstractItemView *>(widgetById(request.value("id").toString()));
        if (!view)
            return QJsonObject{{"error", "no item view"}};
        static PaintWatcher *watcher = nullptr;
        if (!watcher) {
            watcher = new PaintWatcher(qApp);
            qApp->installEventFilter(watcher);
        }
        paintWatch() = PaintWatch{view, request.value("parent").toString(),
                                  request.value("count").toInt(), -1};
        return QJsonObject{{"ok", true}};
    }
    if (op == "painted")
        return QJsonObject{{"paintedAt", double(paintWatch().paintedAt)}};
    if (op == "count") {
        // Only the number of top-level rows: cheap enough to ask again and again while a large
        // listing fills its view.
        auto *view = qobject_cast<QAbstractItemView *>(widgetById(request.value("id").toString()));
        if (!view || !view->model())
            return QJsonObject{{"error", "no item view"}};
        return QJsonObject{{"count", view->model()->rowCount()}};
    }
    if (op == "menu") {
        // The entries of the open menus: a menu's actions are no widgets of their own. Each
        // menu also says whether keys would reach it: shown on the screen (its native window
        // exposed), the popup that keyboard input goes to, and the entry the keys have reached.
        QJsonArray list;
        QJsonArray menus;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(w);
            if (!menu || !menu->isVisible())
                continue;
            const QWindow *window = menu->windowHandle();
            menus.append(QJsonObject{
                {"name", menu->objectName()},
                {"rect", rectJson(QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()))},
                {"exposed", window && window->isExposed()},
                {"activePopup", QApplication::activePopupWidget() == menu},
                {"current", menu->activeAction() ? menu->activeAction()->text() : QString()}});
            for (QAction *action : menu->actions()) {
                if (action->isSeparator() || !action->isVisible())
                    continue;
                const QRect local = menu->actionGeometry(action);
                list.append(QJsonObject{
                    {"text", action->text()},
                    {"name", action->objectName()},
                    {"enabled", action->isEnabled()},
                    {"rect", rectJson(QRect(menu->mapToGlobal(local.topLeft()), local.size()))}});
            }
        }
        return QJsonObject{{"actions", list}, {"menus", menus}};
    }
    if (op == "press") {
        QWidget *widget = requestedWidget(request);
        if (!widget)
            return QJsonObject{{"error", "no such widget"}};
        QPoint at;
        if (const QJsonArray global = request.value("global").toArray(); global.size() == 2) {
            // A point of a list goes to the list's viewport, where its rows take clicks.
            if (auto *view = qobject_cast<QAbstractItemView *>(widget))
                widget = view->viewport();
            at = widget->mapFromGlobal(QPoint(global.at(0).toInt(), global.at(1).toInt()));
        }
        press(widget, request.value("button").toString() == QLatin1String("right"), at);
        return QJsonObject{{"ok", true}};
    }
    if (op == "trigger") {
        // An entry of an open menu, chosen as a user would: the menu closes and runs it.
        const QString name = request.value("name").toString();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(top);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction *action : menu->actions()) {
                if (action->objectName() != name || !action->isEnabled() || !action->isVisible())
                    continue;
                QPointer<QMenu> target(menu);
                QTimer::singleShot(0, menu, [target, action] {
                    if (!target)
                        return;
                    // A release counts only after a press on the menu: Return on the
                    // highlighted entry is the same choice.
                    target->setActiveAction(action);
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(target, &enter);
                });
                return QJsonObject{{"ok", true}};
            }
        }
        return QJsonObject{{"error", "no such menu entry"}};
    }
    if (op == "escape") {
        // Escape as the topmost dialog gets it: a dismissible dialog closes.
        QWidget *target = topDialog();
        if (QWidget *focus = QApplication::focusWidget();
            focus && target && target->isAncestorOf(focus))
            target = focus;
        if (!target)
            return QJsonObject{{"error", "no dialog is open"}};
        QPointer<QWidget> guard(target);
        QTimer::singleShot(0, target, [guard] {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            if (guard)
                QApplication::sendEvent(guard, &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            if (guard)
                QApplication::sendEvent(guard, &up);
        });
        return QJsonObject{{"ok", true}};
    }
    if (op == "choose") {
        QWidget *widget = requestedWidget(request);
        auto *combo = qobject_cast<QComboBox *>(widget);
        if (!combo && widget)
            combo = widget->findChild<QComboBox *>();
        const int index = request.value("entry").toInt();
        if (!combo || index < 0 || index >= combo->count())
            return QJsonObject{{"error", "no such drop-down entry"}};
        // Whether the choice is a new one: only then does what follows it (a new language) come.
        const bool changes = combo->currentIndex() != index;
        choose(combo, index);
        return QJsonObject{{"ok", true}, {"changes", changes}};
    }
    if (op == "audit") {
        nimbara::probe::AuditOptions options;
        options.shotPath = request.value("shot").toString();
        options.tooltips = request.value("tooltips").toInt(6);
        options.scroll = request.value("scroll").toBool(true);
        options.listTexts = request.value("listTexts").toBool();
        for (const QJsonValue &text : request.value("dismissive").toArray())
            options.dismissive.append(text.toString());
        if (request.value("popup").toBool()) {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (qobject_cast<QMenu *>(top) && top->isVisible())
                    return nimbara::probe::auditPopup(top, options);
            return QJsonObject{{"error", "no menu is open"}};
        }
        QWidget *window = mainWindow();
        if (!window)
            return QJsonObject{{"error", "no main window"}};
        if (request.value("notice").toBool())
            return nimbara::probe::auditNotice(window, options);
        return nimbara::probe::auditWindow(window, options);
    }
    if (op == "hoverTargets") {
        QWidget *window = mainWindow();
        return window ? QJsonObject{{"targets", nimbara::probe::hoverTargets(window)}}
                      : QJsonObject{{"error", "no main window"}};
    }
    if (op == "hoverRead") {
        QWidget *window = mainWindow();
        QWidget *button = widgetById(request.value("id").toString());
        if (!window || !button || !button->isVisible())
            return QJsonObject{{"error", "the button is not shown"}};
        return nimbara::probe::readHovered(window, button, request.value("shot").toString());
    }
    if (op == "focus") {
        QWidget *focus = QApplication::focusWidget();
        return focus ? widgetJson(focus) : QJsonObject{};
    }
    return QJsonObject{{"error", "unknown op"}};
}

void listen() {
    const QString path = qEnvironmentVariable("NIMBARA_E2E_PROBE");
    if (path.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *server = new QLocalServer(QCoreApplication::instance());
    QLocalServer::removeServer(path);
    if (!server->listen(path))
        return;
    // A window process the program starts inherits the preload: it answers on its own path
    // instead of taking this one over.
    qputenv("NIMBARA_E2E_PROBE", (path + QStringLiteral("-child")).toLocal8Bit());
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    const QJsonObject request =
                        QJsonDocument::fromJson(socket->readLine()).object();
                    socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact));
                    socket->write("\n");
                    socket->flush();
                }
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

// Runs inside the application's constructor, before it is a full QApplication: listen once the
// event loop runs.
void startProbe() {
    QTimer::singleShot(0, QCoreApplication::instance(), &listen);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
