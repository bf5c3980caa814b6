#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace nimbara::probe {

// One text as the program painted it: where it lands, what it would need, in which colour.
struct PaintedText {
    QPointer<QWidget> widget; // the widget whose paint drew it
    QString text;             // as drawn (an elided text ends in "…")
    QString fullText;         // the text before elision, when it was elided
    QRectF box;               // what the whole text covers, in the widget's coordinates
    QRectF clip;              // the painter's clip in the widget's coordinates; null when none
    QColor color;             // the pen, its alpha including the painter's opacity
    qreal lineHeight = 0;     // the font's line spacing
    qreal fullWidth = 0;      // the width the text before elision needs, when it was elided
    bool wraps = false;       // laid out over several lines
};

// Records the texts drawn through QPainter between start() and stop(). The preloaded library
// stands in for QPainter's text functions (and the font metrics' elision), hands every call on
// to Qt, and notes the call while recording.
class PaintedTextRecorder {
public:
    static void start();
    static QList<PaintedText> stop();
    static bool recording();
};

} // namespace nimbara::probe
