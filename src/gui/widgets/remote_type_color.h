#pragma once

#include <QColor>
#include <QString>

// A stable, pleasant hue per backend type, so different remotes read differently; the explorer
// and the folder picker paint the same remote in the same colour.
QColor remoteTypeColor(const QString &type);
