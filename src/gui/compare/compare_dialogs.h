#pragma once

#include "core/compare/compare_delete_item_state.h"
#include "core/compare/compare_session.h"

#include <QString>

#include <qcoro/qcorotask.h>

class DialogOverlay;
class QWidget;

// The small dialogs of the compare window. Each opens over the given host's window, above the
// compare window itself.
class CompareDialogs {
public:
    // The summary after a run, unless the user turned it off; its box turns it off.
    static void showComparisonCompleted(QWidget *host, const CompareSummary &summary);
    // Asks before deleting one side of the selected rows (unless turned off), naming the files
    // ("remote:path"); true means delete. Its box turns the question off at once, whichever
    // button then closes it.
    static QCoro::Task<bool> confirmDelete(QWidget *host, bool leftSide, const QStringList &files);
    // "Deleting item(s)..." while deletions run; its close button stops sending them.
    static DialogOverlay *openDeleteProgress(QWidget *host, std::function<void()> onClose);
    // The progress dialog says the deletes already sent are finishing, its button spent.
    static void showDeleteStopping(DialogOverlay *progress);
    // How many files a stopped delete action deleted and how many it left, with OK.
    static void showDeletesStopped(QWidget *host, const StoppedDeletes &stopped);
};
