/*
 * Loads and saves the compare list's display switches and works out from them which rows are
 * visible. Visibility is written into the shared row objects: files are decided first by verdict
 * and error, and folders afterwards from the files that ended up shown.
 */
#include "core/compare/compare_display_toggles.h"

#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QSet>

namespace {

SettingsStore *storeOr(SettingsStore *store) {
    return store ? store : SettingsStore::instance();
}

// A row without a verdict has no switch of its own and keeps the visibility it had.
bool showsByType(const CompareDisplayToggles &toggles, FileComparisonType type, bool current) {
    switch (type) {
    case FileComparisonType::copyToRight:
        return toggles.isShowCopyToRight;
    case FileComparisonType::copyToLeft:
        return toggles.isShowCopyToLeft;
    case FileComparisonType::equal:
        return toggles.isShowEqual;
    case FileComparisonType::notEqual:
        return toggles.isShowNotEqual;
    case FileComparisonType::none:
        break;
    }
    return current;
}

// The folder that holds a path: everything before the last "/", or the empty text.
QString folderPartOf(const QString &path) {
    // "docs/a/x.txt" gives "docs/a"; both "x.txt" and "/x.txt" give the empty text, which stands
    // for the root.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    return path.left(slash);
}

} // namespace

CompareDisplayToggles CompareDisplayToggles::load(SettingsStore *store) {
    SettingsStore *settings = storeOr(store);
    const auto flag = [settings](const char *key) {
        // A switch that was never stored reads as off.
        return settings->getBool(QString::fromLatin1(key), false);
    };
    CompareDisplayToggles toggles;
    toggles.isShowCopyToRight = flag(PreferenceKeys::isShowCopyToRight);
    toggles.isShowDelete = flag(PreferenceKeys::isShowDelete);
    toggles.isShowCopyToLeft = flag(PreferenceKeys::isShowCopyToLeft);
    toggles.isShowEqual = flag(PreferenceKeys::isShowEqual);
    toggles.isShowNotEqual = flag(PreferenceKeys::isShowNotEqual);
    toggles.isShowError = flag(PreferenceKeys::isShowError);
    return toggles;
}

void CompareDisplayToggles::save(SettingsStore *store) const {
    SettingsStore *settings = storeOr(store);
    settings->setBool(QString::fromLatin1(PreferenceKeys::isShowCopyToRight), isShowCopyToRight);
    settings->setBool(QString::fromLatin1(PreferenceKeys::isShowDelete), isShowDelete);
    settings->setBool(QString::fromLatin1(PreferenceKeys::isShowCopyToLeft), isShowCopyToLeft);
    settings->setBool(QString::fromLatin1(PreferenceKeys::isShowEqual), isShowEqual);
    settings->setBool(QString::fromLatin1(PreferenceKeys::isShowNotEqual), isShowNotEqual);
    settings->setBool(QString::fromLatin1(PreferenceKeys::isShowError), isShowError);
}

bool CompareDisplayToggles::showsNewRow(const CompareItem &row) const {
    if (!anyOn())
        return true;
    return showsByType(*this, row.type, row.isVisible);
}

// The order of the passes matters: folder rows are judged by the files' new visibility, so files
// must be finished first.
void CompareDisplayToggles::apply(const QList<CompareItemPtr> &rows) const {
    if (!anyOn()) {
        for (const CompareItemPtr &row : rows)
            row->isVisible = true;
        return;
    }
    for (const CompareItemPtr &row : rows) {
        if (row->isDir)
            continue;
        // The error switch only adds rows. With it alone on, an equal row without an error is
        // hidden, while one whose copy failed is shown.
        row->isVisible =
            showsByType(*this, row->type, row->isVisible) || (row->hasError && isShowError);
    }
    QSet<QString> foldersWithShownFiles;
    for (const CompareItemPtr &row : rows) {
        if (row->isDir || !row->isVisible)
            continue;
        // Relies on each file row having at least one side; the right one is read only when the
        // left is absent.
        const QString &path = row->leftItem ? row->leftItem->Path : row->rightItem->Path;
        foldersWithShownFiles.insert(folderPartOf(path));
    }
    // Only the direct parent counts: a shown "docs/a/x.txt" shows "docs/a" but not "docs". Both
    // sides are tested because a file found only on the right contributed its right path.
    for (const CompareItemPtr &row : rows) {
        if (!row->isDir)
            continue;
        // An absent side matches nothing: a one-sided folder is not shown for files of the root.
        row->isVisible = (row->leftItem && foldersWithShownFiles.contains(row->leftItem->Path)) ||
                         (row->rightItem && foldersWithShownFiles.contains(row->rightItem->Path));
    }
}
