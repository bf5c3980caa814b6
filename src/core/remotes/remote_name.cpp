/*
 * Judges a typed remote name by tests in a fixed order, words the outcome, and compares names by
 * their trimmed form.
 */
#include "core/remotes/remote_name.h"

#include "core/l10n/app_localizations.h"

namespace RemoteName {

Problem problemOf(const QString &name) {
    // Must come first: front() and back() need a non-empty string. Only the first problem is
    // reported, so " -a" counts as blankAtEnd.
    if (name.isEmpty())
        return Problem::empty;
    if (name.front().isSpace() || name.back().isSpace())
        return Problem::blankAtEnd;
    if (name.startsWith(QLatin1Char('-')))
        return Problem::leadingDash;
    return Problem::none;
}

QString reason(Problem problem) {
    const AppLocalizations texts = AppLocalizations::of();
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::empty:
        return texts.thisFieldIsRequired();
    case Problem::blankAtEnd:
        return texts.remoteNameBlankAtEnd();
    case Problem::leadingDash:
        return texts.remoteNameLeadingDash();
    }
    return {};
}

QString asStored(const QString &name) {
    return name.trimmed();
}

bool isTaken(const QString &name, const QStringList &existingNames) {
    const QString stored = asStored(name);
    // Both sides are trimmed, so "mydav " matches "mydav"; case still counts.
    for (const QString &existing : existingNames)
        if (asStored(existing) == stored)
            return true;
    return false;
}

} // namespace RemoteName
