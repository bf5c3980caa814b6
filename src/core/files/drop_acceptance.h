#pragma once

#include "core/model/file_item.h"

#include <QList>

// Whether dragged (or pasted) entries may land in `target`. Entries of one view share a remote,
// so only the first entry's remote is compared. On one remote an entry never goes into the
// folder that holds it, into itself, or deeper than one level below its own folder.
bool checkDropAcceptance(const QList<FileItemPtr> &items, const FileItemPtr &target);
