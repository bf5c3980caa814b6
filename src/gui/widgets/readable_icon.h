#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>

class QPainter;

// Icons drawn in rows sit on the row's own colour (plain, hovered, selected in the accent). A
// tinted icon (an orange folder, a pale status colour, a remote's brand colour) may all but vanish
// on one of them; these move every colour of the picture that reads under 3:1 on the faces behind
// it until it does: darker on a light face, lighter on a dark one.
namespace readable_icon {

// The least contrast an icon keeps against each face; a little over 3:1 so that the anti-aliased
// edges of thin strokes still make it.
inline constexpr double kIconContrast = 3.4;

QPixmap on(const QPixmap &picture, const QList<QColor> &faces);

// The icon at the rect's size, drawn readable on the faces.
void paint(QPainter *painter, const QRect &rect, const QIcon &icon, const QList<QColor> &faces);

} // namespace readable_icon
