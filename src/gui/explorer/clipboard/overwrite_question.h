#pragma once

#include "core/model/file_item.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

class DialogOverlay;
class QWidget;

// Before a copy, move or upload lands on names the target folder already holds: for each of
// them, Replace, Skip or Cancel, with "Apply to all" for the ones that follow.
class OverwriteQuestion {
public:
    struct Answer {
        bool cancelled = false;
        // Names the user chose to leave alone.
        QSet<QString> skipped;
    };

    // `clashes` are the target's entries that carry an incoming name, in the order asked;
    // `targetName` names the target folder in the question.
    static QCoro::Task<Answer> ask(QPointer<QWidget> context, QList<FileItemPtr> clashes,
                                   QString targetName);

    // One question; closes with "replace", "skip" or "cancel" (a dismissal counts as cancel),
    // suffixed with "-all" when "Apply to all" was ticked.
    static DialogOverlay *open(QWidget *context, const FileItemPtr &clash,
                               const QString &targetName, int remaining);
};
