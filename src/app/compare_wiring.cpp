/*
 * Ties the compare window to the explorer panels and to the shared reporting of failed file
 * operations. Installation links two notifiers of followed jobs to FileOperationFailures, once per
 * process. Opening takes the sides from its arguments or, when the left remote is empty, from the
 * folders the panels show, then hands them to CompareWindow.
 */
#include "app/compare_wiring.h"

#include "core/base/path_helpers.h"
#include "core/compare/compare_delete_item_notifier.h"
#include "core/compare/transfer_items_notifier.h"
#include "core/files/file_operation_failures.h"
#include "gui/compare/compare_window.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/path_bar.h"
#include "gui/shell/main_page.h"

#include <QPointer>

namespace {

// The folder each explorer panel shows now, by panel; a panel without a tab gives nothing.
QList<std::pair<QString, QString>> panelFolders(QWidget *page) {
    // Both entries exist from the start, so openCompare can read at(0) and at(1) even without a
    // page; an unfilled entry holds empty strings.
    QList<std::pair<QString, QString>> folders(2);
    if (!page)
        return folders;
    for (PathBar *bar : page->findChildren<PathBar *>()) {
        if (!bar->isVisible() || !bar->currentFolder())
            continue;
        const int panel = bar->panelIndex();
        // Only 0 and 1 have an entry; another index would write outside the list.
        if (panel < 0 || panel > 1)
            continue;
        folders[panel] = {bar->currentFolder()->Remote.value_or(QString()),
                          bar->currentFolder()->Path};
    }
    return folders;
}

} // namespace

void installCompareWiring() {
    // A second call would connect the same signals again and run the slot twice for each job.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Direct connections: the mark is set before the job can end and be reported.
    FileOperationFailures *failures = FileOperationFailures::instance();
    QObject::connect(TransferItemsNotifier::instance(), &TransferItemsNotifier::jobFollowed,
                     failures, &FileOperationFailures::leaveToStarter, Qt::DirectConnection);
    QObject::connect(CompareDeleteItemNotifier::instance(), &CompareDeleteItemNotifier::jobFollowed,
                     failures, &FileOperationFailures::leaveToStarter, Qt::DirectConnection);
}

void openCompare(QWidget *host, QString leftRemote, QString leftPath, QString rightRemote,
                 QString rightPath) {
    QWidget *target = DialogHost::hostFor(host);
    // The left remote alone decides: when it is empty, all four values are replaced, including a
    // right side the caller gave.
    if (leftRemote.isEmpty()) {
        auto *page = qobject_cast<MainPage *>(DialogHost::mainPage());
        const QList<std::pair<QString, QString>> folders = panelFolders(page);
        const int panels = page ? page->viewCount() : 1;
        leftRemote = folders.at(0).first;
        leftPath = folders.at(0).second;
        // With panels on remotes a and b the sides become a and b; with one panel, or no remote in
        // the second, both become a.
        const auto &right =
            panels > 1 && !folders.at(1).first.isEmpty() ? folders.at(1) : folders.at(0);
        rightRemote = right.first;
        rightPath = right.second;
    }
    CompareWindow::Sides sides;
    sides.leftRemoteName = deleteColonInString(leftRemote);
    sides.leftPath = leftPath;
    sides.rightRemoteName = deleteColonInString(rightRemote);
    sides.rightPath = rightPath;
    CompareWindow::open(target, sides);
}
