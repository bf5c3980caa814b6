/*
 * Turns the reasons why a file operation refused entries into text for the user. One function
 * gives the fixed message key of a reason, another the localised sentence with the entry's name
 * filled in. refusalText() runs the second over the refused entries of a result and joins the
 * sentences into one message. A new reason needs a case in both switches, or it yields an empty
 * text and drops out of that message.
 */
#include "core/files/file_operation_result.h"

#include "core/l10n/app_localizations.h"

#include <QStringList>

// Each listed reason has a key, including unchangedName, for which refusalMessage() returns no
// text.
QString refusalMessageKey(FileOperationRefusal refusal) {
    switch (refusal) {
    case FileOperationRefusal::rootEntry:
        return QStringLiteral("cannotChangeRootFolder");
    case FileOperationRefusal::intoItself:
        return QStringLiteral("cannotCopyFolderIntoItself");
    case FileOperationRefusal::alreadyThere:
        return QStringLiteral("entryAlreadyInFolder");
    case FileOperationRefusal::nameExists:
        return QStringLiteral("renameTargetExists");
    case FileOperationRefusal::unchangedName:
        return QStringLiteral("renameNameUnchanged");
    case FileOperationRefusal::invalidName:
        return QStringLiteral("invalidEntryName");
    case FileOperationRefusal::unsafeDownloadName:
        return QStringLiteral("unsafeDownloadName");
    case FileOperationRefusal::nameCheckFailed:
        return QStringLiteral("renameCheckFailed");
    case FileOperationRefusal::nameNotUtf8:
        return QStringLiteral("entryNameNotUtf8");
    case FileOperationRefusal::nameListedTwice:
        return QStringLiteral("entryNameListedTwice");
    case FileOperationRefusal::unnamedRoot:
        return QStringLiteral("wholeDiskNotCopied");
    }
    return {};
}

QString refusalMessage(FileOperationRefusal refusal, const QString &name) {
    // The texts are fetched on each call and not kept between calls.
    const AppLocalizations texts = AppLocalizations::of();
    switch (refusal) {
    case FileOperationRefusal::rootEntry:
        return texts.cannotChangeRootFolder();
    case FileOperationRefusal::intoItself:
        return texts.cannotCopyFolderIntoItself(name);
    case FileOperationRefusal::alreadyThere:
        return texts.entryAlreadyInFolder(name);
    case FileOperationRefusal::nameExists:
        return texts.renameTargetExists(name);
    case FileOperationRefusal::unchangedName:
        // Nothing happened that the user needs to hear about.
        return {};
    case FileOperationRefusal::invalidName:
        return texts.invalidEntryName(name);
    case FileOperationRefusal::unsafeDownloadName:
        return texts.unsafeDownloadName(name);
    case FileOperationRefusal::nameCheckFailed:
        return texts.renameCheckFailed(name);
    case FileOperationRefusal::nameNotUtf8:
        return texts.entryNameNotUtf8(name);
    case FileOperationRefusal::nameListedTwice:
        return texts.entryNameListedTwice(name);
    case FileOperationRefusal::unnamedRoot:
        return texts.wholeDiskNotCopied();
    }
    return {};
}

QString FileOperationResult::refusalText() const {
    QStringList lines;
    for (const RefusedEntry &entry : refused) {
        const QString line =
            refusalMessage(entry.reason, entry.item ? entry.item->Name : QString());
        // Some sentences carry no name, so several entries can produce the same one: three refused
        // with rootEntry add a single line. The order of first appearance is kept.
        if (!line.isEmpty() && !lines.contains(line)) {
            lines.append(line);
        }
    }
    QStringList kept;
    // The names gathered here share one sentence after the refusals, so kept entries "a" and "b"
    // are passed to it as "a, b".
    for (const FileItemPtr &item : keptToo)
        if (item)
            kept.append(item->Name);
    if (!kept.isEmpty())
        lines.append(
            AppLocalizations::of().deleteRefusedOthersKept(kept.join(QStringLiteral(", "))));
    // With nothing refused and nothing kept, the list is empty and so is the result.
    return lines.join(QLatin1Char('\n'));
}
