#include "painted_text.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <dlfcn.h>

namespace nimbara::probe {

namespace {

bool g_recording = false;
// Qt's own text functions call one another: only the outermost call is the program's text.
thread_local int g_depth = 0;
QList<PaintedText> g_texts;
// An elided text as drawn -> the text it was made from.
QHash<QString, QString> g_elided;

struct CallDepth {
    CallDepth() { ++g_depth; }
    ~CallDepth() { --g_depth; }
};

template <typename Function> Function nextDefinition(const char *symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// Expects the caller to hold a CallDepth already, and to call this before Qt draws, while the pen,
// font, clip and transform are those the program set.
void note(QPainter *painter, const QString &text, const QRectF &logicalBox, bool wraps) {
    if (!g_recording || g_depth != 1 || !painter || text.trimmed().isEmpty())
        return;
    QPaintDevice *device = painter->device();
    // This check is what makes the cast to QWidget below valid; text painted into an image or
    // pixmap is dropped here.
    if (!device || device->devType() != QInternal::Widget)
        return;
    PaintedText painted;
    painted.widget = static_cast<QWidget *>(device);
    painted.text = text;
    // The lookup goes by the drawn text alone and gives a null string if no elision produced it.
    painted.fullText = g_elided.value(text);
    const QTransform &transform = painter->worldTransform();
    painted.box = transform.mapRect(logicalBox);
    // clipBoundingRect() is in logical coordinates like the box, so it takes the same transform.
    // Without clipping the field stays null.
    if (painter->hasClipping())
        painted.clip = transform.mapRect(painter->clipBoundingRect());
    QColor color = painter->pen().color();
    // A pen alpha of 0.5 under an opacity of 0.5 is recorded as 0.25.
    color.setAlphaF(color.alphaF() * painter->opacity());
    painted.color = color;
    painted.wraps = wraps;
    // Measured for the widget's own resolution. The line height and full width stay in logical
    // units, untouched by the transform that maps the box.
    const QFontMetricsF metrics(painter->font(), device);
    painted.lineHeight = metrics.lineSpacing();
    if (!painted.fullText.isEmpty())
        painted.fullWidth = metrics.horizontalAdvance(painted.fullText);
    g_texts.append(painted);
}

void noteElided(const QString &text, const QString &elided) {
    // An unchanged result means the text fitted, so there is nothing to remember.
    if (g_recording && elided != text)
        g_elided.insert(elided, text);
}

// The result can be larger than rect: an unwrapped text 120 wide in a rect 100 wide gives a box
// 120 wide, which shows the overflow.
QRectF boxIn(QPainter *painter, const QRectF &rect, int flags, const QString &text) {
    const QFontMetricsF metrics(painter->font(), painter->device());
    return metrics.boundingRect(rect, flags, text);
}

} // namespace

void PaintedTextRecorder::start() {
    g_texts.clear();
    g_elided.clear();
    g_recording = true;
}

QList<PaintedText> PaintedTextRecorder::stop() {
    g_recording = false;
    QList<PaintedText> texts;
    // The swap hands the records over and leaves the shared list empty.
    texts.swap(g_texts);
    g_elided.clear();
    return texts;
}

bool PaintedTextRecorder::recording() {
    return g_recording;
}

} // namespace nimbara::probe

using nimbara::probe::boxIn;
using nimbara::probe::CallDepth;
using nimbara::probe::nextDefinition;
using nimbara::probe::note;
using nimbara::probe::noteElided;

// The stand-ins below carry the exported names of Qt's functions, so the program's calls (and
// those of Qt's widget library) reach them first; each hands the call on to Qt's own.

QString
probeElidedText(const QFontMetrics *self, const QString &text, Qt::TextElideMode mode, int width,
                int flags) asm("_ZNK12QFontMetrics10elidedTextERK7QStringN2Qt13TextElideModeEii");
// A free function taking the object as its first parameter receives the arguments where the member
// function would. The asm label needs the separate declaration above, since a definition can't
// carry one.
QString probeElidedText(const QFontMetrics *self, const QString &text, Qt::TextElideMode mode,
                        int width, int flags) {
    using Function =
        QString (*)(const QFontMetrics *, const QString &, Qt::TextElideMode, int, int);
    // Looked up on the first call only, then kept.
    static const Function qt =
        nextDefinition<Function>("_ZNK12QFontMetrics10elidedTextERK7QStringN2Qt13TextElideModeEii");
    QString result = qt(self, text, mode, width, flags);
    noteElided(text, result);
    return result;
}

QString
probeElidedTextF(const QFontMetricsF *self, const QString &text, Qt::TextElideMode mode,
                 qreal width,
                 int flags) asm("_ZNK13QFontMetricsF10elidedTextERK7QStringN2Qt13TextElideModeEdi");
QString probeElidedTextF(const QFontMetricsF *self, const QString &text, Qt::TextElideMode mode,
                         qreal width, int flags) {
    using Function =
        QString (*)(const QFontMetricsF *, const QString &, Qt::TextElideMode, qreal, int);
    static const Function qt = nextDefinition<Function>(
        "_ZNK13QFontMetricsF10elidedTextERK7QStringN2Qt13TextElideModeEdi");
    QString result = qt(self, text, mode, width, flags);
    noteElided(text, result);
    return result;
}

void probeDrawTextRectF(QPainter *painter, const QRectF &rect, int flags, const QString &text,
                        QRectF *br) asm("_ZN8QPainter8drawTextERK6QRectFiRK7QStringPS0_");
void probeDrawTextRectF(QPainter *painter, const QRectF &rect, int flags, const QString &text,
                        QRectF *br) {
    using Function = void (*)(QPainter *, const QRectF &, int, const QString &, QRectF *);
    static const Function qt =
        nextDefinition<Function>("_ZN8QPainter8drawTextERK6QRectFiRK7QStringPS0_");
    CallDepth depth;
    note(painter, text, boxIn(painter, rect, flags, text), flags & Qt::TextWordWrap);
    qt(painter, rect, flags, text, br);
}

void probeDrawTextRect(QPainter *painter, const QRect &rect, int flags, const QString &text,
                       QRect *br) asm("_ZN8QPainter8drawTextERK5QRectiRK7QStringPS0_");
void probeDrawTextRect(QPainter *painter, const QRect &rect, int flags, const QString &text,
                       QRect *br) {
    using Function = void (*)(QPainter *, const QRect &, int, const QString &, QRect *);
    static const Function qt =
        nextDefinition<Function>("_ZN8QPainter8drawTextERK5QRectiRK7QStringPS0_");
    CallDepth depth;
    note(painter, text, boxIn(painter, QRectF(rect), flags, text), flags & Qt::TextWordWrap);
    qt(painter, rect, flags, text, br);
}

void probeDrawTextPoint(QPainter *painter, const QPointF &point,
                        const QString &text) asm("_ZN8QPainter8drawTextERK7QPointFRK7QString");
// The point is the left end of the baseline, so the box starts one ascent higher: with y 20,
// ascent 12 and height 16 it spans 8 to 24.
void probeDrawTextPoint(QPainter *painter, const QPointF &point, const QString &text) {
    using Function = void (*)(QPainter *, const QPointF &, const QString &);
    static const Function qt =
        nextDefinition<Function>("_ZN8QPainter8drawTextERK7QPointFRK7QString");
    CallDepth depth;
    const QFontMetricsF metrics(painter->font(), painter->device());
    note(painter, text,
         QRectF(point.x(), point.y() - metrics.ascent(), metrics.horizontalAdvance(text),
                metrics.height()),
         false);
    qt(painter, point, text);
}

void probeDrawTextOption(
    QPainter *painter, const QRectF &rect, const QString &text,
    const QTextOption &option) asm("_ZN8QPainter8drawTextERK6QRectFRK7QStringRK11QTextOption");
void probeDrawTextOption(QPainter *painter, const QRectF &rect, const QString &text,
                         const QTextOption &option) {
    using Function = void (*)(QPainter *, const QRectF &, const QString &, const QTextOption &);
    static const Function qt =
        nextDefinition<Function>("_ZN8QPainter8drawTextERK6QRectFRK7QStringRK11QTextOption");
    CallDepth depth;
    const bool wraps = option.wrapMode() != QTextOption::NoWrap;
    // Rebuilds the option as the int flags boxIn() takes. Every wrap mode but NoWrap is measured
    // as word wrap.
    const int flags = int(option.alignment()) | (wraps ? int(Qt::TextWordWrap) : 0);
    note(painter, text, boxIn(painter, rect, flags, text), wraps);
    qt(painter, rect, text, option);
}

void probeLayoutDraw(const QTextLayout *layout, QPainter *painter, const QPointF &position,
                     const QList<QTextLayout::FormatRange> &selections,
                     const QRectF &clip) asm("_ZNK11QTextLayout4drawEP8QPainterRK7QPointFRK5QListIN"
                                             "S_11FormatRangeEERK6QRectF");
void probeLayoutDraw(const QTextLayout *layout, QPainter *painter, const QPointF &position,
                     const QList<QTextLayout::FormatRange> &selections, const QRectF &clip) {
    using Function = void (*)(const QTextLayout *, QPainter *, const QPointF &,
                              const QList<QTextLayout::FormatRange> &, const QRectF &);
    static const Function qt = nextDefinition<Function>(
        "_ZNK11QTextLayout4drawEP8QPainterRK7QPointFRK5QListINS_11FormatRangeEERK6QRectF");
    CallDepth depth;
    // The layout's bounding rectangle is relative to the layout's own origin, hence the shift by
    // position. Its lines are already broken, so their number tells whether it wraps.
    note(painter, layout->text(), layout->boundingRect().translated(position),
         layout->lineCount() > 1);
    qt(layout, painter, position, selections, clip);
}
