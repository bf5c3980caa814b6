#include "screen_audit.h"

#include "painted_text.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace nimbara::probe {

namespace {

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor over(const QColor &top, const QColor &bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QString hex(const QColor &c) {
    return c.name(QColor::HexRgb);
}

QJsonArray rectJson(const QRect &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QString nameOf(const QWidget *w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// Where a widget is: the names (or classes) of it and its parents up to the audited layer.
QString whereOf(const QWidget *w, const QWidget *root) {
    QStringList parts;
    for (const QWidget *p = w; p && p != root; p = p->parentWidget()) {
        const QString name = nameOf(p);
        // Qt's nameless inner parts say nothing.
        if (name == QLatin1String("QWidget") || name.startsWith(QLatin1String("qt_")))
            continue;
        parts.prepend(name);
        if (parts.size() == 4)
            break;
    }
    if (parts.isEmpty())
        parts.append(nameOf(w));
    return parts.join(QLatin1Char('/'));
}

// What of a rectangle (in a widget's coordinates) the user sees, and how much of it no
// scrolling can bring into view (lost), in the window's coordinates.
struct Sight {
    QRect full;
    QRect visible;
    int lostX = 0;
    int lostY = 0;
    bool scrollsX = false; // a list or scroll area it is in scrolls along this axis
    bool scrollsY = false;
    // Part of it is scrolled out of view, and it ends its scroll area's content (nothing
    // follows it but a margin): the way actions put inside a scrolled form look.
    bool endsScrolledContent = false;
};

// Moves a span [start, start + length) into [areaStart, areaStart + areaLength) as scrolling
// would; a longer span is read by scrolling through it, so all of it counts as in view.
void scrollInto(int &start, int &length, int areaStart, int areaLength) {
    if (length >= areaLength) {
        start = areaStart;
        length = areaLength;
        return;
    }
    start = std::clamp(start, areaStart, areaStart + areaLength - length);
}

const QAbstractScrollArea *scrollAreaOfViewport(const QWidget *w) {
    auto *scroll = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
    return scroll && scroll->viewport() == w ? scroll : nullptr;
}

Sight sightOf(const QWidget *widget, const QRect &local, const QWidget *window) {
    Sight sight;
    sight.full = QRect(widget->mapTo(window, local.topLeft()), local.size());
    sight.visible = sight.full;
    // The part that stays out of reach: what is cut at a level that cannot scroll.
    QRect reach = sight.full;
    int spanX = sight.full.width();
    int spanY = sight.full.height();
    const QWidget *child = nullptr;
    for (const QWidget *level = widget; level && !reach.isEmpty();
         child = level, level = level->parentWidget()) {
        const QRect area(level->mapTo(window, QPoint()), level->size());
        sight.visible = sight.visible.intersected(area);
        if (const QAbstractScrollArea *scroll = scrollAreaOfViewport(level)) {
            int x = reach.x(), w = reach.width(), y = reach.y(), h = reach.height();
            const bool partly = !area.contains(reach) && area.intersects(reach);
            if (scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
                scrollInto(x, w, area.x(), area.width());
                sight.scrollsX = true;
            }
            if (scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
                scrollInto(y, h, area.y(), area.height());
                sight.scrollsY = true;
            }
            if (partly && child) {
                const QRect content(child->mapTo(window, QPoint()), child->size());
                sight.endsScrolledContent = content.bottom() - sight.full.bottom() < 40;
            }
            reach = QRect(x, y, w, h);
        }
        const QRect before = reach;
        reach = reach.intersected(area);
        spanX -= before.width() - reach.width();
        spanY -= before.height() - reach.height();
        if (level == window)
            break;
    }
    // A window larger than the screen hides what lies beyond the screen's edge.
    if (const QScreen *screen = window->screen()) {
        const QRect onScreen = screen->geometry().translated(-window->mapToGlobal(QPoint()));
        sight.visible = sight.visible.intersected(onScreen);
        const QRect before = reach;
        reach = reach.intersected(onScreen);
        spanX -= before.width() - reach.width();
        spanY -= before.height() - reach.height();
    }
    if (reach.isEmpty()) {
        spanX = 0;
        spanY = 0;
    }
    sight.lostX = sight.full.width() - std::max(0, spanX);
    sight.lostY = sight.full.height() - std::max(0, spanY);
    return sight;
}

bool isInside(const QWidget *w, const QWidget *root) {
    return w == root || root->isAncestorOf(w);
}

// Shown to the user: visible, of some size, not inside a scroll bar, and not fading in or out
// (a notice caught mid-fade is read once it settles).
bool isShown(const QWidget *w) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
        return false;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QScrollBar *>(p))
            return false;
        if (auto *fade = qobject_cast<const QGraphicsOpacityEffect *>(p->graphicsEffect());
            fade && fade->isEnabled() && fade->opacity() < 0.99)
            return false;
    }
    return true;
}

// A control the program shows as having nothing to act on, still pressable to say why.
bool isMuted(const QWidget *w) {
    for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget())
        if (p->property("muted").toBool())
            return true;
    return false;
}

bool isTextField(const QWidget *w) {
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(p) || qobject_cast<const QAbstractSpinBox *>(p) ||
            qobject_cast<const QTextEdit *>(p) || qobject_cast<const QPlainTextEdit *>(p))
            return true;
        if (p->isWindow())
            break;
    }
    return false;
}

// Controls and texts: what must not be cut off.
bool isControl(const QWidget *w) {
    if (auto *label = qobject_cast<const QLabel *>(w))
        return !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QSlider *>(w) || qobject_cast<const QTabBar *>(w) ||
           qobject_cast<const QProgressBar *>(w) || qobject_cast<const QAbstractItemView *>(w) ||
           qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

const QAbstractItemView *viewOfViewport(const QWidget *w) {
    auto *view = qobject_cast<const QAbstractItemView *>(w ? w->parentWidget() : nullptr);
    return view && view->viewport() == w ? view : nullptr;
}

const QHeaderView *headerOf(const QAbstractItemView *view) {
    if (auto *tree = qobject_cast<const QTreeView *>(view))
        return tree->isHeaderHidden() ? nullptr : tree->header();
    if (auto *table = qobject_cast<const QTableView *>(view))
        return table->horizontalHeader()->isVisible() ? table->horizontalHeader() : nullptr;
    return nullptr;
}

void collectLayoutWidgets(const QLayout *layout, QList<QWidget *> &out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget())
            out.append(w);
        else if (const QLayout *inner = item->layout())
            collectLayoutWidgets(inner, out);
    }
}

class Auditor {
public:
    Auditor(QWidget *window, QWidget *root, const AuditOptions &options)
        : m_window(window)
        , m_root(root)
        , m_options(options) {}

    QJsonObject run() {
        // Layouts that are still pending would move what is measured.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QList<PaintedText> texts = grab();
        if (!m_options.shotPath.isEmpty())
            m_image.save(m_options.shotPath, "PNG");
        checkWindow();
        QList<QWidget *> widgets = m_root->findChildren<QWidget *>();
        widgets.prepend(m_root);
        for (QWidget *w : widgets) {
            if (!isShown(w) || w->isWindow())
                continue;
            checkReach(w);
            checkOverlaps(w);
            checkControlContrast(w);
            checkRichLabel(w, texts);
            checkColumns(w, texts);
            checkOrder(w);
            checkIconTooltip(w);
            checkViewIcons(w, texts);
            checkRowTooltips(w, texts);
            checkComboArrow(w);
            checkGivenColor(w, texts);
        }
        // Enabling a control for a moment repaints it: read after everything else is measured
        // on the one grab.
        for (QWidget *w : widgets)
            if (isShown(w) && !w->isWindow())
                checkDisabledLook(w);
        checkTexts(texts, nullptr);
        checkTextOverlaps(texts);
        if (m_options.scroll)
            pageScrollAreas(widgets);
        if (m_options.tooltips > 0)
            checkTooltips(widgets);
        QJsonArray painted;
        if (m_options.listTexts)
            for (const PaintedText &t : texts)
                if (t.widget)
                    painted.append(
                        QJsonObject{{"where", whereOf(t.widget, m_root)},
                                    {"text", t.text},
                                    {"rect", rectJson(t.box.toAlignedRect().translated(
                                                 t.widget->mapTo(m_window, QPoint())))}});
        QJsonArray tooltips;
        for (QWidget *w : widgets)
            if (isShown(w) && !w->toolTip().trimmed().isEmpty())
                tooltips.append(QJsonObject{{"where", whereOf(w, m_root)}, {"text", w->toolTip()}});
        return QJsonObject{
            {"findings", m_findings}, {"painted", painted},
            {"tooltips", tooltips},   {"texts", int(texts.size())},
            {"root", nameOf(m_root)}, {"size", rectJson(QRect(QPoint(), m_window->size()))}};
    }

    // The button as painted now, with the pointer resting on it: its texts at 4.5:1 and its
    // icon at 3:1 against what the hover paints under them. A muted button stays faded, yet its
    // label under the pointer must still be read: 3:1.
    QJsonObject readHover(QWidget *button, const QString &shotPath) {
        if (!button->underMouse())
            return QJsonObject{{"hovered", false}};
        // A hover that fades or slides in is read once it has arrived.
        for (const QAbstractAnimation *animation : button->findChildren<QAbstractAnimation *>())
            if (animation->state() == QAbstractAnimation::Running)
                return QJsonObject{{"hovered", true}, {"settling", true}};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QList<PaintedText> texts = grab();
        const Sight sight = sightOf(button, button->rect(), m_window);
        qreal firstText = -1;
        bool anyText = false;
        for (const PaintedText &t : texts) {
            QWidget *w = t.widget;
            if (!w || (w != button && !button->isAncestorOf(w)))
                continue;
            const QRect box(w->mapTo(m_window, t.box.toAlignedRect().topLeft()),
                            t.box.toAlignedRect().size());
            const QRect area = box.intersected(sight.visible).adjusted(-1, -1, 1, 1);
            if (area.isEmpty())
                continue;
            anyText = true;
            firstText = firstText < 0 ? box.left() : std::min<qreal>(firstText, box.left());
            QColor behind = dominantColor(m_image, area);
            if (contrast(over(t.color, behind), behind) < 1.1)
                behind = dominantColorAround(m_image, area);
            const QColor ink = over(t.color, behind);
            const double ratio = contrast(ink, behind);
            if (ratio < (isMuted(button) ? kControlContrast : kTextContrast))
                add(QStringLiteral("hover"), button, t.text, area,
                    QStringLiteral("with the pointer on it the text reads %1:1, %2 on %3")
                        .arg(ratio, 0, 'f', 2)
                        .arg(hex(ink), hex(behind)));
        }
        auto *b = qobject_cast<QAbstractButton *>(button);
        const bool iconOnly = b && b->text().trimmed().isEmpty();
        if (b && (iconOnly || !b->icon().isNull())) {
            // Where the icon is: centred in an icon-only button, else just before the text.
            const QSize icon = b->iconSize().boundedTo(sight.visible.size());
            QRect area(QPoint(), icon + QSize(4, 4));
            area.moveCenter(sight.visible.center());
            if (anyText && !iconOnly)
                area.moveRight(int(firstText) - 2);
            area = area.intersected(sight.visible);
            if (area.width() >= 6 && area.height() >= 6) {
                const double ratio = faintInkContrast(m_image, area);
                if (ratio < kControlContrast)
                    add(QStringLiteral("hover"), button, b->text(), area,
                        QStringLiteral("with the pointer on it the icon reads %1:1 against %2")
                            .arg(ratio, 0, 'f', 2)
                            .arg(hex(dominantColor(m_image, area))));
            }
        }
        if (!shotPath.isEmpty() && !m_findings.isEmpty())
            m_image.copy(sight.visible.adjusted(-24, -24, 24, 24).intersected(m_image.rect()))
                .save(shotPath, "PNG");
        return QJsonObject{{"hovered", true}, {"findings", m_findings}};
    }

    // The buttons of the layer a pointer can rest on, whole in view.
    QJsonArray hoverTargets() {
        QJsonArray targets;
        QList<QWidget *> widgets = m_root->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            auto *b = qobject_cast<QAbstractButton *>(w);
            if (!b || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
                !isShown(w) || !w->isEnabled() || w->isWindow() || w->width() < 8 ||
                w->height() < 8 || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            bool inner = false;
            for (const QWidget *p = w->parentWidget(); p && p != m_root; p = p->parentWidget())
                inner = inner || qobject_cast<const QTabBar *>(p) ||
                        qobject_cast<const QAbstractSpinBox *>(p);
            const Sight sight = sightOf(w, w->rect(), m_window);
            if (inner || sight.visible != sight.full)
                continue;
            targets.append(
                QJsonObject{{"id", QString::number(reinterpret_cast<quintptr>(w), 16)},
                            {"where", whereOf(w, m_root)},
                            {"text", b->text()},
                            {"rect", rectJson(QRect(w->mapToGlobal(QPoint()), w->size()))}});
        }
        return targets;
    }

private:
    QList<PaintedText> grab() {
        PaintedTextRecorder::start();
        const QPixmap pixmap = m_window->grab();
        QList<PaintedText> texts = PaintedTextRecorder::stop();
        m_image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        return texts;
    }

    void add(const QString &kind, const QWidget *w, const QString &text, const QRect &rect,
             const QString &detail) {
        const QString where = whereOf(w, m_root);
        const QString key = kind + QLatin1Char('|') + where + QLatin1Char('|') + text;
        if (m_seen.contains(key))
            return;
        m_seen.insert(key);
        m_findings.append(QJsonObject{{"kind", kind},
                                      {"where", where},
                                      {"class", QString::fromLatin1(w->metaObject()->className())},
                                      {"text", text},
                                      {"rect", rectJson(rect)},
                                      {"detail", detail}});
    }

    void checkWindow() {
        const QScreen *screen = m_window->screen();
        if (!screen)
            return;
        const QRect frame(m_window->mapToGlobal(QPoint()), m_window->size());
        if (!screen->geometry().contains(frame))
            add(QStringLiteral("cut"), m_window, QString(), frame,
                QStringLiteral("the window runs past the screen (%1x%2)")
                    .arg(screen->geometry().width())
                    .arg(screen->geometry().height()));
    }

    // A button that shows no words needs a tooltip to say what it does.
    void checkIconTooltip(QWidget *w) {
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (!button || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
            !button->text().trimmed().isEmpty() || !w->toolTip().trimmed().isEmpty())
            return;
        // Qt's own inner buttons (a scroll bar's arrows, a tab bar's scrollers) are not the
        // program's; a button with an accessible name only still tells a pointer user nothing.
        if (w->objectName().startsWith(QLatin1String("qt_")) || w->width() < 8 || w->height() < 8)
            return;
        for (const QWidget *p = w->parentWidget(); p && p != m_root; p = p->parentWidget())
            if (qobject_cast<const QTabBar *>(p) || qobject_cast<const QAbstractSpinBox *>(p))
                return;
        const Sight sight = sightOf(w, w->rect(), m_window);
        if (sight.visible.isEmpty())
            return;
        add(QStringLiteral("tooltip"), w, w->accessibleName(), sight.visible,
            QStringLiteral("an icon-only control without a tooltip"));
    }

    // Icons a list paints in its rows (a delete column's bin, a status mark, a check box) read
    // against the row under them. A cell without text is read whole; a cell with text, in the
    // part before its first text.
    void checkViewIcons(QWidget *w, const QList<PaintedText> &texts) {
        auto *view = qobject_cast<QAbstractItemView *>(w);
        if (!view || !view->model() || !w->isEnabled())
            return;
        QAbstractItemModel *model = view->model();
        const QWidget *viewport = view->viewport();
        const QRect shownArea = viewport->rect();
        int rowsRead = 0;
        int rowsWithText = 0;
        QList<int> blankRows;
        QRect blankRect;
        for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 400) && rowsRead < 8;
             ++row) {
            bool rowShown = false;
            bool rowHasText = false;
            bool rowHasInk = false; // an icon that reads
            bool rowWhole = true; // every cell of it in view: a row half scrolled out is not blank
            QList<QJsonObject> faint;
            struct Untipped {
                QString key;
                QString column;
                QRect rect;
            };
            QList<Untipped> untipped;
            for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QRect cell = view->visualRect(index).intersected(shownArea);
                if (cell.width() < 10 || cell.height() < 10 ||
                    cell.height() * 2 < view->visualRect(index).height())
                    continue;
                rowShown = true;
                const Sight whole = sightOf(viewport, view->visualRect(index), m_window);
                rowWhole = rowWhole && whole.visible == whole.full;
                if (blankRect.isEmpty() && row == 0)
                    blankRect = QRect(viewport->mapTo(m_window, cell.topLeft()), cell.size());
                qreal firstText = -1;
                for (const PaintedText &t : texts)
                    if (t.widget == viewport && cell.contains(t.box.center().toPoint()))
                        firstText =
                            firstText < 0 ? t.box.left() : std::min(firstText, t.box.left());
                rowHasText = rowHasText || firstText >= 0;
                QRect area = cell.adjusted(2, 2, -2, -2);
                if (firstText >= 0)
                    area.setRight(int(firstText) - 2);
                // A scroll bar laid over the rows is no part of them.
                for (const QScrollBar *bar : view->findChildren<QScrollBar *>()) {
                    if (!bar->isVisible() || bar->orientation() != Qt::Vertical)
                        continue;
                    // The bars are the view's, not the viewport's, children.
                    const int barLeft = viewport->mapFromGlobal(bar->mapToGlobal(QPoint())).x();
                    if (barLeft <= area.right() && barLeft + bar->width() > area.left())
                        area.setRight(barLeft - 2);
                }
                if (area.width() < 8 || area.height() < 8)
                    continue;
                const QRect inWindow(viewport->mapTo(m_window, area.topLeft()), area.size());
                const Sight sight = sightOf(viewport, area, m_window);
                if (sight.visible != sight.full)
                    continue;
                int inked = 0;
                const double ratio = faintInkContrast(m_image, inWindow, &inked);
                rowHasInk = rowHasInk || (inked >= 6 && ratio >= kControlContrast);
                // An icon standing alone in its cell (an expander, a bin) is a control without
                // words: its tooltip says what it does. A check box says it by its row.
                const QString tipKey =
                    QStringLiteral("cell-tooltip|%1|%2").arg(whereOf(w, m_root)).arg(column);
                if (firstText < 0 && inked >= 6 && !m_seen.contains(tipKey) &&
                    !index.data(Qt::CheckStateRole).isValid() &&
                    index.data(Qt::ToolTipRole).toString().trimmed().isEmpty() &&
                    index.data(Qt::DisplayRole).toString().trimmed().isEmpty())
                    untipped.append(
                        {tipKey, model->headerData(column, Qt::Horizontal).toString(), inWindow});
                if (inked >= 6 && ratio < kControlContrast)
                    faint.append(QJsonObject{
                        {"column", model->headerData(column, Qt::Horizontal).toString()},
                        {"rect", rectJson(inWindow)},
                        {"detail", QStringLiteral("an icon painted in a row reads %1:1 against %2")
                                       .arg(ratio, 0, 'f', 2)
                                       .arg(hex(dominantColor(m_image, inWindow)))}});
            }
            if (!rowShown)
                continue;
            ++rowsRead;
            if (rowHasText) {
                ++rowsWithText;
                for (const Untipped &u : std::as_const(untipped)) {
                    if (m_seen.contains(u.key))
                        continue;
                    m_seen.insert(u.key);
                    add(QStringLiteral("tooltip"), w, u.column, u.rect,
                        QStringLiteral("an icon alone in a row's cell without a tooltip"));
                }
            } else if (!rowHasInk && rowWhole) {
                // Nothing readable in any cell: a blank row, not a faint icon.
                blankRows.append(row);
                continue;
            }
            for (const QJsonObject &f : std::as_const(faint)) {
                const QJsonArray r = f.value("rect").toArray();
                add(QStringLiteral("icon-contrast"), w, f.value("column").toString(),
                    QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt()),
                    f.value("detail").toString());
            }
        }
        // A row that shows nothing among rows that show their texts.
        if (!blankRows.isEmpty() && rowsWithText > 0)
            add(QStringLiteral("blank-row"), w, QString(), blankRect,
                QStringLiteral("row %1 shows nothing while %2 others show their texts")
                    .arg(blankRows.first() + 1)
                    .arg(rowsWithText));
    }

    // A row's text cut short must give the whole text in its tooltip.
    void checkRowTooltips(QWidget *w, const QList<PaintedText> &texts) {
        auto *view = qobject_cast<QAbstractItemView *>(w);
        if (!view || !view->model())
            return;
        for (const PaintedText &t : texts) {
            if (t.widget != view->viewport())
                continue;
            // A text wider than its cell shows only the part the cell keeps.
            const QModelIndex at = view->indexAt(t.box.center().toPoint());
            const QRect cell = at.isValid() ? view->visualRect(at) : QRect();
            const QString wideKey = QStringLiteral("row-wide|") + whereOf(w, m_root);
            if (!cell.isEmpty() && t.box.width() > cell.width() + 2 && !m_seen.contains(wideKey)) {
                m_seen.insert(wideKey);
                add(QStringLiteral("cut"), w, t.text,
                    QRect(view->viewport()->mapTo(m_window, cell.topLeft()), cell.size()),
                    QStringLiteral("a row's text needs %1 px in a %2 px column")
                        .arg(qRound(t.box.width()))
                        .arg(cell.width()));
            }
            if (t.fullText.isEmpty() && !t.text.contains(QChar(0x2026)))
                continue;
            const QModelIndex index = view->indexAt(t.box.center().toPoint());
            if (!index.isValid())
                continue;
            const QString tip = index.data(Qt::ToolTipRole).toString();
            const QString whole =
                t.fullText.isEmpty() ? index.data(Qt::DisplayRole).toString() : t.fullText;
            if (!tip.isEmpty() && (whole.isEmpty() || tip.contains(whole)))
                continue;
            const QString key = QStringLiteral("row-tooltip|") + whereOf(w, m_root);
            if (m_seen.contains(key))
                return; // one finding per list
            m_seen.insert(key);
            add(QStringLiteral("elided"), w, whole.isEmpty() ? t.text : whole,
                QRect(view->viewport()->mapTo(m_window, t.box.toAlignedRect().topLeft()),
                      t.box.toAlignedRect().size()),
                QStringLiteral("a row's text is cut short (\"%1\") and its tooltip does not give "
                               "the whole text")
                    .arg(t.text));
        }
    }

    // A button given a text colour of its own (grey while it has nothing to act on, red for a
    // destructive action) must paint its text in it.
    void checkGivenColor(QWidget *w, const QList<PaintedText> &texts) {
        static const QRegularExpression given(
            QStringLiteral("(?:^|[;{\\s])color\\s*:\\s*([^;}]+)"));
        if (!qobject_cast<QAbstractButton *>(w) || w->styleSheet().isEmpty())
            return;
        const QRegularExpressionMatch match = given.match(w->styleSheet());
        const QColor wanted(match.hasMatch() ? match.captured(1).trimmed() : QString());
        if (!wanted.isValid())
            return;
        for (const PaintedText &t : texts) {
            if (t.widget != w)
                continue;
            const QColor painted = t.color;
            if (contrast(painted, wanted) >= 1.5)
                add(QStringLiteral("color"), w, t.text,
                    QRect(w->mapTo(m_window, QPoint()), w->size()),
                    QStringLiteral("the button is given the text colour %1 and paints %2")
                        .arg(hex(wanted), hex(painted)));
            return;
        }
    }

    // A drop-down's arrow reads against the field it sits in.
    void checkComboArrow(QWidget *w) {
        auto *combo = qobject_cast<QComboBox *>(w);
        if (!combo || !combo->isEnabled())
            return;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxArrow, combo);
        if (arrow.width() < 6 || arrow.height() < 6) {
            const int side = std::min(combo->height(), 24);
            arrow = QRect(combo->width() - side, 0, side, combo->height());
        }
        // The field's frame is no part of the arrow.
        arrow = arrow.intersected(combo->rect()).adjusted(2, 3, -3, -3);
        const Sight sight = sightOf(combo, arrow, m_window);
        if (sight.visible != sight.full || sight.visible.isEmpty())
            return;
        int inked = 0;
        const double ratio = faintInkContrast(m_image, sight.visible, &inked);
        if (ratio < kControlContrast)
            add(QStringLiteral("icon-contrast"), w, combo->currentText(), sight.visible,
                QStringLiteral("the drop-down's arrow reads %1:1 against %2")
                    .arg(ratio, 0, 'f', 2)
                    .arg(hex(dominantColor(m_image, sight.visible))));
    }

    // A disabled control must not look like its enabled self: it is enabled for one render and
    // the two renders compared.
    void checkDisabledLook(QWidget *w) {
        const bool kind =
            (qobject_cast<QAbstractButton *>(w) && !qobject_cast<QRadioButton *>(w)) ||
            qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
            qobject_cast<QAbstractSpinBox *>(w);
        if (!kind || w->isEnabled() || !w->parentWidget() || !w->parentWidget()->isEnabled() ||
            w->width() < 8 || w->height() < 8 || m_disabledRead >= 40)
            return;
        if (qobject_cast<QLineEdit *>(w) && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            return; // a spin box's own field: judged with the spin box
        if (qobject_cast<QLineEdit *>(w) && qobject_cast<QComboBox *>(w->parentWidget()))
            return;
        const Sight sight = sightOf(w, w->rect(), m_window);
        if (sight.visible != sight.full)
            return;
        ++m_disabledRead;
        const QImage disabled = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        w->setEnabled(true);
        const QImage enabled = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        w->setEnabled(false);
        if (disabled.size() != enabled.size())
            return;
        // Pixels whose lightness differs enough for an eye to tell (a text turned grey, a frame
        // faded), counted against the control's size.
        int differing = 0;
        for (int y = 0; y < disabled.height(); ++y) {
            const QRgb *a = reinterpret_cast<const QRgb *>(disabled.constScanLine(y));
            const QRgb *b = reinterpret_cast<const QRgb *>(enabled.constScanLine(y));
            for (int x = 0; x < disabled.width(); ++x)
                if (a[x] != b[x] && contrast(QColor::fromRgb(a[x]), QColor::fromRgb(b[x])) >= 1.3)
                    ++differing;
        }
        const int area = disabled.width() * disabled.height();
        // A control that paints its faded look from a state of its own renders alike either way:
        // it is a fault only where what it shows still reads like an active control.
        const double ink = inkContrast(m_image, sight.visible);
        const bool readsActive =
            ink >= (qobject_cast<QAbstractButton *>(w) &&
                            qobject_cast<QAbstractButton *>(w)->text().isEmpty()
                        ? kControlContrast
                        : kTextContrast);
        if (differing < std::max(12, area / 200) && readsActive) {
            QString label;
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                label = button->text();
            else if (auto *edit = qobject_cast<QLineEdit *>(w))
                label = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            else if (auto *combo = qobject_cast<QComboBox *>(w))
                label = combo->currentText();
            add(QStringLiteral("disabled"), w, label.isEmpty() ? w->toolTip() : label,
                sight.visible,
                QStringLiteral("the disabled control looks like its enabled self (%1 of %2 "
                               "pixels differ, it reads %3:1)")
                    .arg(differing)
                    .arg(area)
                    .arg(ink, 0, 'f', 2));
        }
    }

    // A control cut off by its window or a parent, with no scrolling that brings it into view.
    void checkReach(QWidget *w) {
        if (!isControl(w))
            return;
        const Sight sight = sightOf(w, w->rect(), m_window);
        const bool action = qobject_cast<QAbstractButton *>(w) && !qobject_cast<QCheckBox *>(w) &&
                            !qobject_cast<QRadioButton *>(w);
        if (action && sight.endsScrolledContent && !sight.visible.isEmpty())
            add(QStringLiteral("cut"), w, textOf(w), sight.full,
                QStringLiteral("a button at the end of a form shows %1 of its %2 px: it is "
                               "scrolled with the form instead of staying in view")
                    .arg(sight.visible.height())
                    .arg(sight.full.height()));
        if (sight.lostX > 2 || sight.lostY > 2)
            add(QStringLiteral("cut"), w, textOf(w), sight.full,
                QStringLiteral("%1x%2 px of %3x%4 cannot be brought into view")
                    .arg(sight.lostX)
                    .arg(sight.lostY)
                    .arg(sight.full.width())
                    .arg(sight.full.height()));
    }

    static QString textOf(const QWidget *w) {
        if (auto *label = qobject_cast<const QLabel *>(w))
            return label->text();
        if (auto *button = qobject_cast<const QAbstractButton *>(w))
            return button->text();
        if (auto *combo = qobject_cast<const QComboBox *>(w))
            return combo->currentText();
        return QString();
    }

    // Parts of one layout drawn over one another, and cards of one kind placed over one another.
    void checkOverlaps(QWidget *parent) {
        if (qobject_cast<QAbstractScrollArea *>(parent))
            return;
        QList<QWidget *> laidOut;
        if (const QLayout *layout = parent->layout())
            collectLayoutWidgets(layout, laidOut);
        QHash<QByteArray, QList<QWidget *>> loose;
        for (QObject *child : parent->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w->isWindow() || !laidOut.isEmpty() && laidOut.contains(w))
                continue;
            const QByteArray cls = w->metaObject()->className();
            if (cls != "QWidget" && isShown(w))
                loose[cls].append(w);
        }
        QList<QList<QWidget *>> groups;
        groups.append(laidOut);
        for (const auto &group : std::as_const(loose))
            groups.append(group);
        for (const QList<QWidget *> &group : std::as_const(groups)) {
            for (int i = 0; i < group.size(); ++i) {
                if (!isShown(group[i]))
                    continue;
                for (int j = i + 1; j < group.size(); ++j) {
                    if (!isShown(group[j]))
                        continue;
                    const QRect common = group[i]->geometry().intersected(group[j]->geometry());
                    if (common.width() > 2 && common.height() > 2)
                        add(QStringLiteral("overlap"), group[i], nameOf(group[j]),
                            QRect(parent->mapTo(m_window, common.topLeft()), common.size()),
                            QStringLiteral("%1 lies over %2")
                                .arg(whereOf(group[j], m_root), whereOf(group[i], m_root)));
                }
            }
        }
    }

    // An icon-only button or a radio button's ring that does not stand out from its background.
    void checkControlContrast(QWidget *w) {
        if (!w->isEnabled())
            return;
        QRect local;
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (qobject_cast<QRadioButton *>(w) || qobject_cast<QCheckBox *>(w)) {
                QStyleOptionButton option;
                option.initFrom(w);
                option.text = button->text();
                local = w->style()->subElementRect(qobject_cast<QRadioButton *>(w)
                                                       ? QStyle::SE_RadioButtonIndicator
                                                       : QStyle::SE_CheckBoxIndicator,
                                                   &option, w);
            } else if (button->text().isEmpty() && w->width() >= 8 && w->height() >= 8) {
                local = w->rect();
            }
        }
        if (local.isEmpty())
            return;
        const Sight sight = sightOf(w, local, m_window);
        if (sight.visible.width() < 6 || sight.visible.height() < 6)
            return;
        const double ratio = inkContrast(m_image, sight.visible);
        if (ratio < kControlContrast)
            add(QStringLiteral("control-contrast"), w, w->toolTip(), sight.visible,
                QStringLiteral("%1:1 against %2")
                    .arg(ratio, 0, 'f', 2)
                    .arg(hex(dominantColor(m_image, sight.visible))));
    }

    // A rich-text label is laid out by a text document, which no text call reports: judged by
    // its size and by its pixels.
    void checkRichLabel(QWidget *w, const QList<PaintedText> &texts) {
        auto *label = qobject_cast<QLabel *>(w);
        if (!label || label->text().trimmed().isEmpty())
            return;
        for (const PaintedText &t : texts)
            if (t.widget == w)
                return;
        const QRect area = label->contentsRect();
        const bool cut = label->wordWrap()
                             ? label->heightForWidth(area.width()) > label->height() + 2
                             : label->minimumSizeHint().width() > label->width() + 2;
        const Sight sight = sightOf(label, area, m_window);
        if (cut)
            add(QStringLiteral("cut"), w, label->text(), sight.full,
                QStringLiteral("the label needs more room than it has"));
        if (!label->isEnabled() || sight.visible.isEmpty())
            return;
        const double ratio = inkContrast(m_image, sight.visible);
        if (ratio < kTextContrast)
            add(QStringLiteral("contrast"), w, label->text(), sight.visible,
                QStringLiteral("%1:1 against %2")
                    .arg(ratio, 0, 'f', 2)
                    .arg(hex(dominantColor(m_image, sight.visible))));
    }

    static QString columnWidths(const QAbstractItemView *view, const QHeaderView *header) {
        QStringList widths;
        for (int column = 0; column < header->count(); ++column)
            if (!header->isSectionHidden(column))
                widths.append(QStringLiteral("%1=%2")
                                  .arg(view->model()->headerData(column, Qt::Horizontal).toString())
                                  .arg(header->sectionSize(column)));
        return widths.join(QStringLiteral(" ")) + QStringLiteral(" (viewport %1, %2 rows)")
                                                      .arg(view->viewport()->width())
                                                      .arg(view->model()->rowCount());
    }

    // Columns of a list: none out of reach, and no column cut short with an ellipsis while
    // others have room to give.
    void checkColumns(QWidget *w, const QList<PaintedText> &texts) {
        auto *view = qobject_cast<QAbstractItemView *>(w);
        const QHeaderView *header = view ? headerOf(view) : nullptr;
        if (!header || header->orientation() != Qt::Horizontal)
            return;
        const int viewportWidth = view->viewport()->width();
        if (header->length() > viewportWidth + 2 &&
            view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            add(QStringLiteral("columns"), w, QString(),
                QRect(view->mapTo(m_window, QPoint()), view->size()),
                QStringLiteral("%1 px of columns in %2 px, with no horizontal scrolling")
                    .arg(header->length())
                    .arg(viewportWidth));
        // The widest text each column shows, and for each column that cuts a text short the
        // least it would need to show one of them whole.
        QHash<int, qreal> widest;
        QHash<int, qreal> deficit;
        // One text each cut column cuts, named in the finding so that a layout seen once can be
        // told from the report alone.
        QHash<int, QString> cutText;
        for (const PaintedText &t : texts) {
            if (t.widget != view->viewport())
                continue;
            const int column = header->logicalIndexAt(int(t.box.center().x()));
            if (column < 0)
                continue;
            const qreal start = header->sectionViewportPosition(column);
            widest[column] = std::max(widest.value(column), t.box.right() - start);
            if (!t.fullText.isEmpty() || t.text.contains(QChar(0x2026))) {
                const qreal need = t.fullWidth > 0 ? t.fullWidth - t.box.width() : 20;
                deficit[column] = deficit.contains(column) ? std::min(deficit[column], need) : need;
                if (!cutText.contains(column))
                    cutText.insert(column, t.fullText.isEmpty() ? t.text : t.fullText);
            }
        }
        if (deficit.isEmpty())
            return;
        // What the other columns could give: their width beyond their widest text (or their
        // title), and the width no column uses.
        int spare = std::max(0, viewportWidth - header->length());
        const QFontMetrics titles(header->font());
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column) || deficit.contains(column))
                continue;
            const QString titleText = view->model()->headerData(column, Qt::Horizontal).toString();
            // A column with neither a title nor a text holds only icons or marks (an expander,
            // a cancel button): its room is theirs, not room a text could take.
            if (titleText.isEmpty() && !widest.contains(column))
                continue;
            const int title = titles.horizontalAdvance(titleText);
            const int needed = std::max(int(widest.value(column)), title) + 16;
            spare += std::max(0, header->sectionSize(column) - needed);
        }
        // The widest column that shows all its texts whole.
        int widestWhole = 0;
        for (auto it = widest.cbegin(); it != widest.cend(); ++it)
            if (!deficit.contains(it.key()))
                widestWhole = std::max(widestWhole, header->sectionSize(it.key()));
        for (auto it = deficit.cbegin(); it != deficit.cend(); ++it)
            // Room others leave is worth taking only when it is a real share; a column
            // narrower than one that shows its texts whole is always a fault.
            if (spare >= 40 || header->sectionSize(it.key()) < widestWhole)
                add(QStringLiteral("elided"), w,
                    view->model()->headerData(it.key(), Qt::Horizontal).toString(),
                    QRect(view->mapTo(m_window, QPoint()), view->size()),
                    QStringLiteral("texts in this %1 px column are cut short while the other "
                                   "columns leave %2 px unused, the widest showing whole texts "
                                   "is %3 px; cut: \"%4\"; columns: %5")
                        .arg(header->sectionSize(it.key()))
                        .arg(spare)
                        .arg(widestWhole)
                        .arg(cutText.value(it.key()), columnWidths(view, header)));
    }

    // A row of buttons puts the dismissive one first (left), the action last.
    void checkOrder(QWidget *w) {
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (!button || !m_options.dismissive.contains(button->text()))
            return;
        const QRect mine(w->mapTo(m_window, QPoint()), w->size());
        for (QObject *sibling : w->parentWidget()->children()) {
            auto *other = qobject_cast<QAbstractButton *>(sibling);
            if (!other || other == w || !isShown(other) || other->text().isEmpty())
                continue;
            const QRect theirs(other->mapTo(m_window, QPoint()), other->size());
            if (qAbs(theirs.center().y() - mine.center().y()) < 8 &&
                theirs.center().x() < mine.center().x())
                add(QStringLiteral("order"), w,
                    other->text() + QStringLiteral(" | ") + button->text(), mine,
                    QStringLiteral("\"%1\" stands right of \"%2\": the dismissive button comes "
                                   "first")
                        .arg(button->text(), other->text()));
        }
    }

    static qreal lineHeight(const PaintedText &t) { return std::max<qreal>(8, t.lineHeight); }

    // Each text: cut off, cut short, or hard to read. `within` limits it to one scroll area.
    void checkTexts(const QList<PaintedText> &texts, const QWidget *within) {
        for (const PaintedText &t : texts) {
            QWidget *w = t.widget;
            if (!w || !isInside(w, m_root) || !isShown(w))
                continue;
            if (within && !within->isAncestorOf(w))
                continue;
            QRect local = t.box.toAlignedRect();
            Sight sight = sightOf(w, local, m_window);
            if (!t.clip.isNull()) {
                // What the painter's clip hides no scrolling shows.
                const QRect clip(w->mapTo(m_window, t.clip.toAlignedRect().topLeft()),
                                 t.clip.toAlignedRect().size());
                const QRect kept = sight.full.intersected(clip);
                sight.visible = sight.visible.intersected(clip);
                if (!sight.scrollsX)
                    sight.lostX = std::max(sight.lostX, sight.full.width() - kept.width());
                if (!sight.scrollsY)
                    sight.lostY = std::max(sight.lostY, sight.full.height() - kept.height());
            }
            if (sight.visible.isEmpty())
                continue;
            const QString shown = t.fullText.isEmpty() ? t.text : t.fullText;
            if (!isTextField(w) && !within) {
                if (sight.lostX > 2 || sight.lostY > std::max<qreal>(3, 0.3 * lineHeight(t)))
                    add(QStringLiteral("cut"), w, t.text, sight.full,
                        QStringLiteral("%1x%2 px of the text's %3x%4 cannot be brought into view")
                            .arg(sight.lostX)
                            .arg(sight.lostY)
                            .arg(sight.full.width())
                            .arg(sight.full.height()));
                checkElided(t, w, sight);
            }
            // A text scrolled half out of view is read once it is in view; a control the program
            // marks as having nothing to act on ("muted") is faded on purpose, as a disabled one.
            if (!w->isEnabled() || isMuted(w) || sight.visible.height() * 2 < sight.full.height())
                continue;
            const QRect area = sight.visible.adjusted(-1, -1, 1, 1).intersected(m_image.rect());
            QColor behind = dominantColor(m_image, area);
            // A box the glyphs nearly fill (bold titles, Japanese and Chinese text) can have the
            // text's own colour as its commonest: the background is read just around it.
            if (contrast(over(t.color, behind), behind) < 1.1)
                behind = dominantColorAround(m_image, area);
            const QColor text = over(t.color, behind);
            const double ratio = contrast(text, behind);
            if (ratio < kTextContrast)
                add(QStringLiteral("contrast"), w, shown, sight.visible,
                    QStringLiteral("%1:1, %2 on %3")
                        .arg(ratio, 0, 'f', 2)
                        .arg(hex(text), hex(behind)));
            else if (inkContrast(m_image, area) < 1.25)
                add(QStringLiteral("contrast"), w, shown, sight.visible,
                    QStringLiteral("the text is not seen: nothing differs from %1 where it "
                                   "is drawn")
                        .arg(hex(behind)));
        }
    }

    void checkElided(const PaintedText &t, QWidget *w, const Sight &sight) {
        if (t.fullText.isEmpty() && !t.text.contains(QChar(0x2026)))
            return;
        if (viewOfViewport(w))
            return; // a list's cells: judged by their column
        const QString full = t.fullText.isEmpty() ? t.text : t.fullText;
        QString tip = w->toolTip();
        if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            const int index = tabs->tabAt(t.box.center().toPoint());
            tip = index >= 0 ? tabs->tabToolTip(index) : QString();
        }
        const bool fits = t.fullWidth > 0 && t.box.left() + t.fullWidth <= w->width() - 2;
        QString why;
        if (qobject_cast<QHeaderView *>(w))
            why = QStringLiteral("a column header cut short");
        else if (fits)
            why = QStringLiteral("cut short though the whole text fits (%1 px in %2 px)")
                      .arg(qRound(t.fullWidth))
                      .arg(w->width());
        else if (qobject_cast<QAbstractButton *>(w))
            why = QStringLiteral("a button's text cut short");
        else if (t.fullText.isEmpty() ? tip.isEmpty() : !tip.contains(t.fullText))
            why = QStringLiteral("cut short, and no tooltip gives the whole text");
        if (!why.isEmpty())
            add(QStringLiteral("elided"), w, full, sight.full, why);
    }

    // Two texts drawn over one another.
    void checkTextOverlaps(const QList<PaintedText> &texts) {
        struct Placed {
            const PaintedText *text;
            QRect box;
        };
        QList<Placed> placed;
        for (const PaintedText &t : texts) {
            QWidget *w = t.widget;
            if (!w || !isInside(w, m_root) || !isShown(w))
                continue;
            Sight sight = sightOf(w, t.box.toAlignedRect(), m_window);
            if (!t.clip.isNull())
                sight.visible = sight.visible.intersected(
                    QRect(w->mapTo(m_window, t.clip.toAlignedRect().topLeft()),
                          t.clip.toAlignedRect().size()));
            if (!sight.visible.isEmpty())
                placed.append({&t, sight.visible});
        }
        for (int i = 0; i < placed.size(); ++i) {
            for (int j = i + 1; j < placed.size(); ++j) {
                const QRect a = placed[i].box;
                const QRect b = placed[j].box;
                const QRect common = a.intersected(b);
                if (common.isEmpty())
                    continue;
                // The same text drawn twice in one place is one text.
                if (placed[i].text->text == placed[j].text->text &&
                    (a.center() - b.center()).manhattanLength() < 4)
                    continue;
                const int smaller = std::min(a.width() * a.height(), b.width() * b.height());
                if (common.width() * common.height() * 4 > smaller &&
                    common.height() * 5 > 2 * std::min(a.height(), b.height()))
                    add(QStringLiteral("overlap"), placed[i].text->widget,
                        placed[i].text->text + QStringLiteral(" / ") + placed[j].text->text, common,
                        QStringLiteral("two texts drawn over one another"));
            }
        }
    }

    // A scroll area's content below (or right of) what is shown is read page by page.
    void pageScrollAreas(const QList<QWidget *> &widgets) {
        for (QWidget *w : widgets) {
            auto *area = qobject_cast<QScrollArea *>(w);
            if (!area || !isShown(area) || !area->widget())
                continue;
            QScrollBar *bar = area->verticalScrollBar();
            if (bar->maximum() <= 0)
                continue;
            const int start = bar->value();
            const int step = std::max(20, bar->pageStep() - 20);
            for (int value = bar->minimum(); value <= bar->maximum() + step - 1; value += step) {
                bar->setValue(std::min(value, bar->maximum()));
                if (bar->value() == start && value != bar->minimum())
                    continue;
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                checkTexts(grab(), area->widget());
            }
            bar->setValue(start);
        }
    }

    // Tooltips of the shown controls (and of a list's first rows), one of each text: each must
    // show its text readably.
    void checkTooltips(const QList<QWidget *> &widgets) {
        struct Tip {
            QWidget *owner;
            QPoint at;
            QString text;
        };
        QList<Tip> tips;
        QSet<QString> seen;
        for (QWidget *w : widgets) {
            if (!isShown(w))
                continue;
            const QString tip = w->toolTip();
            if (!tip.trimmed().isEmpty() && !seen.contains(tip)) {
                seen.insert(tip);
                tips.append({w, w->mapToGlobal(w->rect().center()), tip});
            }
            auto *view = qobject_cast<QAbstractItemView *>(w);
            if (!view || !view->model())
                continue;
            for (int row = 0; row < std::min(3, view->model()->rowCount()); ++row) {
                for (int column = 0; column < view->model()->columnCount(); ++column) {
                    const QModelIndex index = view->model()->index(row, column);
                    const QString text = index.data(Qt::ToolTipRole).toString();
                    const QRect cell = view->visualRect(index);
                    if (text.trimmed().isEmpty() || seen.contains(text) || cell.isEmpty() ||
                        !view->viewport()->rect().contains(cell.center()))
                        continue;
                    seen.insert(text);
                    tips.append(
                        {view->viewport(), view->viewport()->mapToGlobal(cell.center()), text});
                    break;
                }
            }
        }
        if (tips.size() > m_options.tooltips)
            tips.resize(m_options.tooltips);
        for (const Tip &tip : std::as_const(tips)) {
            QToolTip::showText(tip.at, tip.text, tip.owner, QRect(), 60000);
            QWidget *label = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible())
                    label = top;
            const QRect ownerRect(tip.owner->mapTo(m_window, QPoint()), tip.owner->size());
            if (!label) {
                add(QStringLiteral("tooltip"), tip.owner, tip.text, ownerRect,
                    QStringLiteral("the tooltip was not shown"));
                continue;
            }
            PaintedTextRecorder::start();
            const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QList<PaintedText> texts = PaintedTextRecorder::stop();
            double worst = 0;
            QString colors;
            bool painted = false;
            for (const PaintedText &t : texts) {
                if (t.widget != label)
                    continue;
                painted = true;
                const QRect area = t.box.toAlignedRect().intersected(image.rect());
                const QColor behind = dominantColor(image, area);
                const QColor text = over(t.color, behind);
                const double ratio = contrast(text, behind);
                if (worst == 0 || ratio < worst) {
                    worst = ratio;
                    colors = hex(text) + QStringLiteral(" on ") + hex(behind);
                }
            }
            if (!painted) {
                // Rich text: read from the pixels.
                worst = inkContrast(image, image.rect().adjusted(2, 2, -2, -2));
                colors = QStringLiteral("against ") + hex(dominantColor(image, image.rect()));
            }
            if (worst < kTextContrast)
                add(QStringLiteral("tooltip"), tip.owner, tip.text, ownerRect,
                    QStringLiteral("the tooltip's text is not readable: %1:1, %2")
                        .arg(worst, 0, 'f', 2)
                        .arg(colors));
            const QScreen *screen = label->screen();
            if (screen && !screen->geometry().contains(label->frameGeometry()))
                add(QStringLiteral("tooltip"), tip.owner, tip.text, ownerRect,
                    QStringLiteral("the tooltip runs past the screen"));
        }
        QToolTip::hideText();
    }

    QWidget *m_window;
    QWidget *m_root;
    AuditOptions m_options;
    QImage m_image;
    int m_disabledRead = 0;
    QJsonArray m_findings;
    QSet<QString> m_seen;
};

// The topmost dialog layer open over the window, if any.
QWidget *topLayer(QWidget *window) {
    QWidget *top = nullptr;
    for (QObject *child : window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w->inherits("DialogOverlay") && w->isVisible())
            top = w; // raise() moves a layer to the end of its parent's children
    }
    return top ? top : window;
}

} // namespace

double luminance(QColor color) {
    color = color.toRgb();
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) +
           0.0722 * channel(color.blue());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor dominantColorAround(const QImage &image, const QRect &area) {
    const QRect ring = area.adjusted(-4, -4, 4, 4).intersected(image.rect());
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = ring.left(); x <= ring.right(); ++x) {
            if (area.contains(x, y))
                continue;
            const QRgb pixel = line[x] | 0xFF000000u;
            const int count = ++counts[pixel];
            if (count > bestCount) {
                bestCount = count;
                best = pixel;
            }
        }
    }
    return bestCount > 0 ? QColor::fromRgb(best) : dominantColor(image, area);
}

QColor dominantColor(const QImage &image, const QRect &area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    QRgb best = 0;
    int bestCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb pixel = line[x] | 0xFF000000u;
            const int count = ++counts[pixel];
            if (count > bestCount) {
                bestCount = count;
                best = pixel;
            }
        }
    }
    return QColor::fromRgb(best);
}

double inkContrast(const QImage &image, const QRect &area) {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return 1;
    const QColor behind = dominantColor(image, r);
    const double lb = luminance(behind);
    QList<double> ink;
    QHash<QRgb, double> known;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb pixel = line[x] | 0xFF000000u;
            auto it = known.constFind(pixel);
            if (it == known.constEnd()) {
                const double l = luminance(QColor::fromRgb(pixel));
                it = known.insert(pixel, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
            }
            if (*it > 1.1)
                ink.append(*it);
        }
    }
    // A few stray pixels are no text; the strokes' cores are the most distinct tenth.
    if (ink.size() < 4)
        return 1;
    std::sort(ink.begin(), ink.end(), std::greater<double>());
    return ink.at(std::min<qsizetype>(ink.size() - 1, std::max<qsizetype>(3, ink.size() / 10)));
}

double faintInkContrast(const QImage &image, const QRect &area, int *inked) {
    if (inked)
        *inked = 0;
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return 1;
    const QColor behind = dominantColor(image, r);
    const double lb = luminance(behind);
    QList<double> ink;
    QHash<QRgb, double> known;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb pixel = line[x] | 0xFF000000u;
            auto it = known.constFind(pixel);
            if (it == known.constEnd()) {
                const double l = luminance(QColor::fromRgb(pixel));
                it = known.insert(pixel, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
            }
            if (*it > 1.03)
                ink.append(*it);
        }
    }
    if (inked)
        *inked = int(ink.size());
    if (ink.size() < 4)
        return 1;
    // An icon's strokes are a small share of what differs from the row (a chip's faint frame, a
    // check box's ring beside it): its most distinct pixels are what a reader makes it out by.
    std::sort(ink.begin(), ink.end(), std::greater<double>());
    return ink.at(std::min<qsizetype>(ink.size() - 1, std::max<qsizetype>(3, ink.size() / 50)));
}

QJsonArray hoverTargets(QWidget *window) {
    return Auditor(window, topLayer(window), AuditOptions()).hoverTargets();
}

QJsonObject readHovered(QWidget *window, QWidget *button, const QString &shotPath) {
    return Auditor(window, topLayer(window), AuditOptions()).readHover(button, shotPath);
}

QJsonObject auditWindow(QWidget *window, const AuditOptions &options) {
    return Auditor(window, topLayer(window), options).run();
}

QJsonObject auditNotice(QWidget *window, const AuditOptions &options) {
    QWidget *notice = nullptr;
    for (QObject *child : window->children())
        if (auto *w = qobject_cast<QWidget *>(child);
            w && w->isVisible() && w->objectName() == QLatin1String("nimbaraToast"))
            notice = w;
    if (!notice)
        return QJsonObject{{"error", "no notice is shown"}};
    if (!isShown(notice))
        return QJsonObject{{"error", "the notice is fading"}};
    // Through its fade effect the notice paints into a pixmap of Qt's, where its texts cannot be
    // told apart: it is read with the effect off for the one grab.
    QGraphicsEffect *effect = notice->graphicsEffect();
    const bool faded = effect && effect->isEnabled();
    if (faded)
        effect->setEnabled(false);
    QJsonObject answer = Auditor(window, notice, options).run();
    if (faded)
        effect->setEnabled(true);
    return answer;
}

QJsonObject auditPopup(QWidget *popup, const AuditOptions &options) {
    return Auditor(popup, popup, options).run();
}

} // namespace nimbara::probe
