/*
 * Decides by comparing path texts alone, without asking a server. The cheap checks on target and
 * remote come first, then one unsuitable entry refuses the whole drop.
 */
#include "core/files/drop_acceptance.h"

namespace {

// The text before the last "/"; the parent of a top-level path ("/" or ".") is empty.
QString parentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    const QString parent = path.left(slash);
    return parent == QLatin1String(".") ? QString() : parent;
}

} // namespace

bool checkDropAcceptance(const QList<FileItemPtr> &items, const FileItemPtr &target) {
    if (!target || !target->IsDir)
        return false;
    if (target->Name == QLatin1String("..") || target->Name == QLatin1String("."))
        return false;
    if (items.isEmpty() || !items.first())
        return false;
    if (items.first()->Remote != target->Remote)
        return true;
    const QString &t = target->Path;
    const QString tp = parentOf(t);
    for (const FileItemPtr &item : items) {
        if (!item)
            continue;
        const QString p = parentOf(item->Path);
        if (item->Path == t || p == t)
            return false;
        // With target "a/b/c" (tp "a/b"), entry "a/x" has p "a" and is refused; with target "a/b"
        // (tp "a") it is accepted.
        if (p != tp && t.startsWith(p))
            return false;
    }
    return true;
}
