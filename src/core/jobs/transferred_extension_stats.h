#pragma once

#include "core/model/transferred_item.h"

#include <QList>
#include <QMap>
#include <QString>

// Extension counts of a finished group's files for the usage events: the text after the last "."
// in lower case, "(no ext)" for a name without one or ending in it; unnamed files are skipped.
QMap<QString, int> countTransferredExtensions(const QList<TransferredItem> &files);
