#pragma once

#include <QString>
#include <QStringView>

// How names are matched across the two sides, as rclone matches them: Unicode normalisation
// (NFC) always, and case only where a side's remote says it is case-insensitive.
//
//     const QString key = CompareNameKey::of(name, foldCase);
class CompareNameKey {
public:
    // The form two names share when they name the same file; the name itself (no copy) when it
    // is already in that form.
    static QString of(const QString &name, bool foldCase);
    // Whether two names name the same file under these rules.
    static bool same(const QString &a, const QString &b, bool foldCase);
    // rclone's order of names in a folder: by code point, as Go compares UTF-8 texts.
    static bool lessInListingOrder(QStringView a, QStringView b);
};
