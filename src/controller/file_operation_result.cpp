/*
 * Turns the reasons for which entries of a file operation were refused into a message key or an
 * English sentence. refusalMessage() words one refusal with the entry's name in quotes, and
 * refusalText() runs it over the refused list and joins the results into one text. A refusal that
 * has no sentence yields an empty string, which the joining step drops.
 */
#include "controller/file_operation_result.h"

#include <QStringList>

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
    }
    return {};
}

QString refusalMessage(FileOperationRefusal refusal, const QString &name) {
    // Name and quotes go into %1 in a single arg() call, so a % sequence inside the name is not
    // expanded again.
    const QString quoted = QStringLiteral("\"") + name + QStringLiteral("\"");
    switch (refusal) {
    case FileOperationRefusal::rootEntry:
        return QStringLiteral("A root folder cannot be deleted, moved or renamed.");
    case FileOperationRefusal::intoItself:
        return QStringLiteral("The folder %1 cannot be copied or moved into itself.").arg(quoted);
    case FileOperationRefusal::alreadyThere:
        return QStringLiteral("%1 is already in this folder.").arg(quoted);
    case FileOperationRefusal::nameExists:
        return QStringLiteral("An entry named %1 already exists in this folder.").arg(quoted);
    // An unchanged name has a key above but no sentence, so it adds nothing to refusalText().
    case FileOperationRefusal::unchangedName:
        return {};
    case FileOperationRefusal::invalidName:
        return QStringLiteral("%1 is not a valid name.").arg(quoted);
    case FileOperationRefusal::unsafeDownloadName:
        return QStringLiteral("%1 cannot be downloaded: its name would leave the chosen folder.")
            .arg(quoted);
    case FileOperationRefusal::nameCheckFailed:
        return QStringLiteral("Could not check whether %1 is free.").arg(quoted);
    }
    return {};
}

QString FileOperationResult::refusalText() const {
    QStringList lines;
    for (const RefusedEntry &entry : refused) {
        // A refusal without an item is worded with an empty name.
        const QString line =
            refusalMessage(entry.reason, entry.item ? entry.item->Name : QString());
        // Equal lines appear once: two refused root entries give the same nameless sentence, while
        // two different existing names give two lines.
        if (!line.isEmpty() && !lines.contains(line)) {
            lines.append(line);
        }
    }
    return lines.join(QLatin1Char('\n'));
}
