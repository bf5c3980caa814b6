#pragma once

#include "core/model/file_item.h"

#include <QString>

class DialogOverlay;
class QWidget;

// "Create as Alias": an alias remote for the folder the view shows, under a name the user may
// change (only a-z A-Z 0-9 - _ . and at most 80 characters typed). A name in use or a failed
// creation keeps the dialog open with a message; a created alias opens as a tab of the panel.
class CreateAliasDialog {
public:
    static constexpr int kMaxTypedLength = 80;

    static DialogOverlay *open(QWidget *context, const QString &proposedName, FileItemPtr folder,
                               int panelIndex);
    // Whether a typed name may stand in the field: allowed characters only, and no longer than
    // the limit unless the proposal already was.
    static bool acceptsName(const QString &name, int proposedLength);
};
