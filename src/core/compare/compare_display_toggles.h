#pragma once

#include "core/compare/compare_item.h"

#include <QList>

class SettingsStore;

// Which rows the compare list shows: one switch per verdict and one for rows whose copy or
// deletion failed. With every switch off, every row is shown. Stored in the preferences under
// plain keys of the same names; isShowDelete has no button and is only kept.
struct CompareDisplayToggles {
    bool isShowCopyToRight = false;
    bool isShowDelete = false;
    bool isShowCopyToLeft = false;
    bool isShowEqual = false;
    bool isShowNotEqual = false;
    bool isShowError = false;

    // store: the process's settings store when null.
    static CompareDisplayToggles load(SettingsStore *store = nullptr);
    void save(SettingsStore *store = nullptr) const;

    bool anyOn() const {
        return isShowCopyToRight || isShowCopyToLeft || isShowEqual || isShowNotEqual ||
               isShowError;
    }

    // A new row's visibility as a run adds it: by its verdict; folder rows stay shown.
    bool showsNewRow(const CompareItem &row) const;
    // Applies the switches to every row: files by their verdict (a failed row also by the error
    // switch), then each folder row shown exactly when a shown file lies directly in it.
    void apply(const QList<CompareItemPtr> &rows) const;

    bool operator==(const CompareDisplayToggles &) const = default;
};
