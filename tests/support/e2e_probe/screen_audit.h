#pragma once

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace nimbara::probe {

// The least contrast between a text and what is painted behind it.
inline constexpr double kTextContrast = 4.5;
// The least contrast of a control without text (an icon, a radio button's ring) against its
// background.
inline constexpr double kControlContrast = 3.0;

// WCAG's relative luminance and contrast ratio.
double luminance(QColor color);
double contrast(QColor a, QColor b);
// The colour most pixels of the area have (what is behind a text).
QColor dominantColor(const QImage &image, const QRect &area);
// The commonest colour in a narrow ring around the area, the area left out.
QColor dominantColorAround(const QImage &image, const QRect &area);
// The contrast that the most distinct pixels of the area (a text's strokes, an icon) reach
// against its dominant colour; 1 when nothing stands out.
double inkContrast(const QImage &image, const QRect &area);

// The same where icons are faint: pixels that differ at all count as ink; `inked` gets how many
// did.
double faintInkContrast(const QImage &image, const QRect &area, int *inked = nullptr);

struct AuditOptions {
    QString shotPath;       // where the grab is saved as PNG; nothing saved when empty
    int tooltips = 6;       // how many distinct tooltips are shown and read
    bool scroll = true;     // scroll areas are paged through so that all their content is read
    bool listTexts = false; // the answer lists every text painted, for a look at what was read
    QStringList dismissive; // texts of buttons that come first in their row ("Cancel")
};

// Reads what a user sees of a window: its topmost dialog layer when one is open, else the window
// itself. Each finding is {kind, where, text, rect, detail}; kinds: "cut" (a control or text
// cut off by its window or a parent with no way to scroll to it), "elided" (text cut short with
// an ellipsis where it has room, or a button or header cut short), "overlap" (controls of one
// layout over one another), "contrast", "control-contrast", "tooltip" (shows no readable text),
// "columns" (columns of a list out of reach), "order" (a dismissive button after the action),
// "icon-contrast" (an icon in a list's row or a drop-down's arrow under 3:1 against what is
// under it), "disabled" (a disabled control painted like its enabled self); an icon-only button
// without a tooltip is a "tooltip" finding. The answer's "tooltips" lists the shown controls'
// tooltips.
QJsonObject auditWindow(QWidget *window, const AuditOptions &options);
// The same for a pop-up menu (its own window).
QJsonObject auditPopup(QWidget *popup, const AuditOptions &options);
// The same for the passing notice over the window, once it has faded in.
QJsonObject auditNotice(QWidget *window, const AuditOptions &options);
// The buttons of the window's topmost layer a pointer can rest on, whole in view: [{id, where,
// text, rect}] (screen coordinates).
QJsonArray hoverTargets(QWidget *window);
// The button as it is painted with the pointer on it: {hovered, findings} ("hover": a text under
// 4.5:1 or an icon under 3:1); false and nothing read while it is not under the pointer. A crop
// of the window around it is saved at shotPath when something is found.
QJsonObject readHovered(QWidget *window, QWidget *button, const QString &shotPath);

} // namespace nimbara::probe
