/*
 * Maps stored category names to localized texts by exact, case-sensitive comparison, so "music" is
 * not taken for "Music".
 */
#include "core/l10n/filter_category_names.h"

#include "core/l10n/app_localizations.h"

QString filterCategoryDisplayName(const QString &name) {
    const AppLocalizations texts = AppLocalizations::of();
    if (name == QLatin1String("Music"))
        return texts.filterCategoryMusic();
    if (name == QLatin1String("Video"))
        return texts.filterCategoryVideo();
    if (name == QLatin1String("Image"))
        return texts.filterCategoryImage();
    if (name == QLatin1String("Document"))
        return texts.filterCategoryDocument();
    if (name == QLatin1String("Others"))
        return texts.filterCategoryOthers();
    // An empty name also ends up here and comes back empty.
    return name;
}
